#!/usr/bin/env bash
# Builds everything and runs every test: unit tests of the engines, processor and editor, and
# the host tests that load the built VST3 bundle. With --sanitize, does the same in a separate
# build with AddressSanitizer and UndefinedBehaviorSanitizer. With --tsan, does the same in a
# build with ThreadSanitizer (JUCE included) and then runs the thread stress program; any
# report fails the run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

build="$root/build"
flags=()
tsan=false
if [ "${1:-}" = "--sanitize" ]; then
    build="$root/build-sanitize"
    flags=(-DVANDRELL_SANITIZE=ON -DVANDRELL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp"
elif [ "${1:-}" = "--tsan" ]; then
    build="$root/build-tsan"
    flags=(-DVANDRELL_TSAN=ON -DVANDRELL_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    tsan=true
    # shellcheck source=scripts/tsan-env.sh
    . "$root/scripts/tsan-env.sh"
fi

"$root/scripts/build.sh" "$build" "${flags[@]}"

# Editor tests draw into images and may open windows: give them a display when there is none.
run=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    # -noreset: Xvfb would otherwise reset whenever its last client leaves, cutting off a test
    # that connects at that moment.
    run=(xvfb-run -a -s "-screen 0 1600x1200x24 -noreset")
fi

# The two editor-window host tests give the window and the audio wall-clock budgets (a click
# must land within half a second, two seconds of audio must draw the traces) that a
# ThreadSanitizer build, five to fifteen times slower, misses; the plain and the ASan/UBSan
# runs keep them.
exclude=()
if $tsan; then
    exclude=(-E '^EditorWindow\.')
fi

cd "$build"
"${run[@]}" ctest --output-on-failure -j "${VANDRELL_JOBS:-$(nproc)}" "${exclude[@]}"

if $tsan; then
    "$root/scripts/stress.sh" "$build"
fi
