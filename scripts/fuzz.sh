#!/usr/bin/env bash
# Builds the state-chunk fuzzer with clang and libFuzzer and runs it for a while
# (default 60 seconds; pass another number of seconds as $1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$root/build-fuzz"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# Only the fuzzer: the instrumented code is linked into an executable, never into the plug-in.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
    -DVANDRELL_BUILD_FUZZERS=ON -DVANDRELL_BUILD_TESTS=OFF -DVANDRELL_BUILD_BENCHMARKS=OFF
cmake --build "$build" --target vandrell_state_fuzzer -j "$(nproc)"

corpus="$build/state-corpus"
mkdir -p "$corpus"
cp "$root"/tests/fuzz/seeds/* "$corpus"/ 2>/dev/null || true

export ASAN_OPTIONS="detect_leaks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan.supp"
"$build/tests/fuzz/vandrell_state_fuzzer" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 "$corpus"
