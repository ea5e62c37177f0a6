#!/usr/bin/env bash
# Cross-builds Vandrell for 64-bit Windows with MinGW-w64 into build-windows/ (or the folder
# given as $1, with extra CMake flags after it), after building the Windows libraries it links
# (scripts/build-windows-deps.sh, which skips what is already built).
# The module lands in build-windows/Vandrell_artefacts/Release/VST3/Vandrell.vst3.
# VANDRELL_JOBS sets the number of parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-windows}"
shift || true

"$root/scripts/build-windows-deps.sh"

# Paths under the repository are hashed relative to it, so a fresh clone reuses the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" "${launcher[@]}" "$@"
cmake --build "$build" -j "${VANDRELL_JOBS:-$(nproc)}"
