#!/usr/bin/env bash
# Builds the fuzzers with clang and libFuzzer and runs them one after the other, sharing
# the total time given as $1 in seconds (default 300) equally:
#   vandrell_state_fuzzer          raw chunk bytes into setStateInformation
#   vandrell_state_tree_fuzzer     well-formed state documents built from the bytes
#   vandrell_wrapper_state_fuzzer  raw component state bytes into the VST3 wrapper's setState,
#                                  its private section included
#   vandrell_controller_value_fuzzer  values and text into the VST3 edit controller's
#                                  setParamNormalized and getParamValueByString
#   vandrell_process_fuzzer        the VST3 wrapper's process calls (block lengths, buses and
#                                  channels, parameter points, process contexts) and the calls
#                                  a host makes between them
# An input that takes longer than VANDRELL_FUZZ_TIMEOUT seconds (default 5), or asks for more
# memory than VANDRELL_FUZZ_MEMORY_MB (default 2048, for the whole process; a single
# allocation may take a quarter of it), fails the run like a crash; the input is saved under
# build-fuzz/artifacts/. The corpora grow under build-fuzz/corpus/, outside the repository; the
# checked-in seeds start them.
# VANDRELL_JOBS sets the number of parallel build jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
total="${1:-300}"
timeout="${VANDRELL_FUZZ_TIMEOUT:-5}"
memory="${VANDRELL_FUZZ_MEMORY_MB:-2048}"
build="$root/build-fuzz"
targets=(vandrell_state_fuzzer vandrell_state_tree_fuzzer vandrell_wrapper_state_fuzzer vandrell_controller_value_fuzzer
         vandrell_process_fuzzer)

case "$total" in
    ''|*[!0-9]*) echo "fuzz.sh: the total time must be a whole number of seconds" >&2; exit 2 ;;
esac
case "$memory" in
    ''|*[!0-9]*|0) echo "fuzz.sh: VANDRELL_FUZZ_MEMORY_MB must be a whole number of megabytes above 0" >&2; exit 2 ;;
esac
seconds=$(( total / ${#targets[@]} ))
[ "$seconds" -ge 1 ] || seconds=1

# Paths under the repository are hashed relative to it, so a fresh clone reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Only the fuzzers: the instrumented code is linked into executables, never into the plug-in.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DVANDRELL_BUILD_FUZZERS=ON -DVANDRELL_BUILD_TESTS=OFF -DVANDRELL_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target "${targets[@]}" -j "${VANDRELL_JOBS:-$(nproc)}"

export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp"

mkdir -p "$build/artifacts"
summary=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    seeds=()
    options=()
    [ "$target" = vandrell_state_fuzzer ] && seeds=("$root/tests/fuzz/seeds")
    if [ "$target" = vandrell_process_fuzzer ]; then
        seeds=("$root/tests/fuzz/process-seeds")
        # Eight calls take at most a few hundred bytes each: inputs of any length up to 1 KiB
        # from the start, where libFuzzer's length control would spend the run on a few calls.
        options=(-len_control=0 -max_len=1024)
    fi
    if [ "$target" = vandrell_wrapper_state_fuzzer ]; then
        seeds=("$root/tests/fuzz/wrapper-seeds")
        # Inputs of any length up to -max_len from the start: libFuzzer's length control would
        # keep them near the largest seed for as long as coverage grows, short of the private
        # section's 4 KiB bound and what lies beyond it.
        options=(-len_control=0)
    fi

    log="$build/$target.log"
    echo "== $target: $seconds s, timeout $timeout s per input, memory limit $memory MB"
    status=0
    "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" -max_len=65536 -detect_leaks=0 \
        -rss_limit_mb="$memory" -malloc_limit_mb="$(( memory / 4 > 0 ? memory / 4 : 1 ))" \
        -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "${options[@]}" \
        "$corpus" "${seeds[@]}" 2>&1 | tee "$log" | grep -v '^#[0-9]' || status=${PIPESTATUS[0]}

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    summary+=("$target: ${runs:-?} inputs, ${rate:-?} inputs/s, exit $status")
    if [ "$status" -ne 0 ]; then
        printf '%s\n' "${summary[@]}"
        echo "fuzz.sh: $target failed; the input is in $build/artifacts/" >&2
        exit "$status"
    fi
done
printf '%s\n' "${summary[@]}"
