#!/usr/bin/env bash
# Cross-builds the Windows module, host tool, tests and benchmarks (scripts/build-windows.sh),
# then, under Wine without a display:
#   - runs the engine and processor test suites (tests that need a real window skip themselves),
#   - runs the component-state test on the Windows module (setState's answer, short stream
#     reads, private sections far beyond what the wrapper writes),
#   - runs the process-call test on the Windows module (long blocks, missing buses, refused calls),
#   - runs the factory, edit-controller and connection-point test on the Windows module,
#   - runs the Windows host tool's info, demo, save-state and load-state on the Windows module,
#     and load-state on the two hostile component states in tests/data,
#   - compares the Windows build with the Linux one in build/ (demo output, states both ways).
# With --bench, also runs the processBlock benchmark under Wine.
# Wine gets a private prefix in build-windows/wine. VANDRELL_JOBS sets the parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-windows"
linux_build="$root/build"
bench=0
[ "${1:-}" = "--bench" ] && bench=1

step() { printf '\n=== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

step "cross-build"
"$root/scripts/build-windows.sh" "$build"

export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts
unset DISPLAY                            # headless: nothing here opens a window
wine="$(command -v wine || command -v wine64)"

step "wine prefix"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1
fi
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
# One server for every run below (after wineboot's own has gone), ended when the script ends.
"$wineserver" -w
"$wineserver" -p 60
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

step "engine tests under Wine"
"$wine" "$build/tests/vandrell_engine_tests.exe" --gtest_brief=1

step "processor and editor tests under Wine"
"$wine" "$build/tests/vandrell_tests.exe" --gtest_brief=1

step "component state through the Windows module under Wine"
"$wine" "$build/tests/vandrell_component_tests.exe" --gtest_brief=1

step "process calls of careless hosts through the Windows module under Wine"
"$wine" "$build/tests/vandrell_process_tests.exe" --gtest_brief=1

step "factory, controller and connections of careless hosts through the Windows module under Wine"
"$wine" "$build/tests/vandrell_controller_tests.exe" --gtest_brief=1

bundle="$build/Vandrell_artefacts/Release/VST3/Vandrell.vst3"
host="$build/tools/vandrell-host.exe"
out="$build/host-checks"
rm -rf "$out" && mkdir -p "$out"
winpath() { echo "Z:$1"; }

step "host tool under Wine"
"$wine" "$host" info "$(winpath "$bundle")" | tr -d '\r' >"$out/info.txt"
head -n 12 "$out/info.txt"
for entry in GetPluginFactory InitDll ExitDll; do
    grep -q "$entry" "$out/info.txt" || { echo "info lists no $entry" >&2; exit 1; }
done
"$wine" "$host" demo "$(winpath "$bundle")" "$(winpath "$out/demo")"
"$wine" "$host" save-state "$(winpath "$bundle")" "$(winpath "$out/state.bin")" --set "Output Gain=-3"
"$wine" "$host" load-state "$(winpath "$bundle")" "$(winpath "$out/state.bin")" | tr -d '\r' >"$out/load-state.txt"
grep -qx "Output Gain=-3.0" "$out/load-state.txt" || { echo "the saved Output Gain did not come back" >&2; exit 1; }

step "hostile component states under Wine"
# A private section whose size word points far outside the data, and one that claims 2^31-1
# properties: refused at once, the plug-in's settings as they were.
for fixture in state-private-size.bin state-private-count.bin; do
    status=0
    timeout 60 "$wine" "$host" load-state "$(winpath "$bundle")" "$(winpath "$root/tests/data/$fixture")" \
        >"$out/$fixture.txt" 2>&1 || status=$?
    if [ "$status" -ne 1 ] || ! grep -q "nothing changed" "$out/$fixture.txt"; then
        echo "the Windows module did not refuse $fixture (exit $status):" >&2
        cat "$out/$fixture.txt" >&2
        exit 1
    fi
done

step "Windows build against the Linux build"
"$root/scripts/build.sh" "$linux_build" >/dev/null
VANDRELL_WINDOWS_HOST_TOOL="$host" VANDRELL_WINDOWS_BUNDLE="$bundle" VANDRELL_WINE="$wine" \
    "$linux_build/tests/vandrell_host_tests" --gtest_filter='WindowsBuild.*' --gtest_brief=1

if [ $bench -eq 1 ]; then
    step "processBlock benchmark under Wine"
    "$wine" "$build/bench/vandrell_bench.exe" --benchmark_filter=ProcessBlock
fi

step "done"
