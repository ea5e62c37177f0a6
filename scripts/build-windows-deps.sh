#!/usr/bin/env bash
# Installs the MinGW-w64 cross compilers and Wine from Debian, then cross-builds the libraries
# the Windows build links (FFTW, libpng, libjpeg-turbo, expat, GoogleTest, Google Benchmark)
# from Debian's own source packages into a prefix outside the sources:
#   build-windows-deps/prefix   (or $VANDRELL_WINDOWS_DEPS/prefix)
# Each library is built once; a stamp file skips it on later runs.
# VANDRELL_JOBS sets the number of parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="${VANDRELL_WINDOWS_DEPS:-$root/build-windows-deps}"
prefix="$deps/prefix"
jobs="${VANDRELL_JOBS:-$(nproc)}"
host=x86_64-w64-mingw32
suite=bookworm
toolchain="$root/cmake/mingw-w64-x86_64.cmake"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# --- packages -------------------------------------------------------------------------------------
packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64
    dpkg-dev cmake ninja-build ccache make
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# apt-get source needs a deb-src entry for the suite the machine runs.
src_list=/etc/apt/sources.list.d/vandrell-deb-src.sources
need_update=0
if ! grep -rqs "deb-src" /etc/apt/sources.list /etc/apt/sources.list.d/; then
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' "$suite" \
        | $sudo tee "$src_list" >/dev/null
    need_update=1
fi

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
    $sudo apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

mkdir -p "$deps/src" "$prefix"

# Fetches Debian's source package $1 into $deps/src and prints the unpacked folder.
fetch() {
    local name="$1"
    local dir
    dir="$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -n 1)"
    if [ -z "$dir" ]; then
        (cd "$deps/src" && apt-get source -q "$name/$suite" >/dev/null)
        dir="$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -n 1)"
    fi
    [ -n "$dir" ] || { echo "apt-get source $name/$suite gave no folder" >&2; exit 1; }
    echo "$dir"
}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Runs a build step with its output in $deps/build/NAME.log, shown only when the step fails:
# quietly NAME command...
quietly() {
    local log="$deps/build/$1.log"
    shift
    mkdir -p "$deps/build"
    "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "failed: $* (log: $log)" >&2; exit 1; }
}

# Configures, builds and installs a CMake project for the target: cmake_build NAME SOURCE [flags...]
cmake_build() {
    local name="$1" source="$2"
    shift 2
    quietly "$name" cmake -S "$source" -B "$deps/build/$name" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DBUILD_SHARED_LIBS=OFF "${launcher[@]}" "$@"
    # Debian's expat patches test "#if XML_DTD == 1", as its autotools build defines it.
    [ -f "$deps/build/$name/expat_config.h" ] && sed -i 's/^#define XML_DTD *$/#define XML_DTD 1/' "$deps/build/$name/expat_config.h"
    quietly "$name" cmake --build "$deps/build/$name" -j "$jobs"
    quietly "$name" cmake --install "$deps/build/$name"
}

# Configures, builds and installs an autotools project for the target: configure_build NAME SOURCE [flags...]
configure_build() {
    local name="$1" source="$2"
    shift 2
    mkdir -p "$deps/build/$name"
    (cd "$deps/build/$name" &&
        quietly "$name" "$source/configure" --host=$host --prefix="$prefix" --enable-static --disable-shared \
            CC="$host-gcc-posix" "$@" &&
        quietly "$name" make -j "$jobs" &&
        quietly "$name" make install)
}

done_stamp() { [ -f "$prefix/.built-$1" ]; }
started=$SECONDS
mark_done() { touch "$prefix/.built-$1"; echo "built $1 for $host ($((SECONDS - started)) s)"; started=$SECONDS; }

export VANDRELL_WINDOWS_DEPS="$deps"

# --- FFTW (single precision, SIMD kernels) ----------------------------------------------------------
if ! done_stamp fftw3f; then
    src="$(fetch fftw3 fftw3)"
    configure_build fftw3f "$src" --enable-float --enable-sse2 --enable-avx --disable-fortran --disable-doc \
        --with-our-malloc CFLAGS="-O3"
    mark_done fftw3f
fi

# --- libpng ---------------------------------------------------------------------------------------
if ! done_stamp libpng; then
    src="$(fetch libpng1.6 libpng1.6)"
    cmake_build libpng "$src" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    mark_done libpng
fi

# --- libjpeg-turbo --------------------------------------------------------------------------------
if ! done_stamp libjpeg; then
    src="$(fetch libjpeg-turbo libjpeg-turbo)"
    cmake_build libjpeg "$src" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
        -DWITH_JAVA=OFF -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DCMAKE_INSTALL_DEFAULT_LIBDIR=lib
    # JUCE includes jpeglib.h inside a namespace (with JPEG_INTERNALS, which needs jpegint.h
    # beside the other headers) and names that namespace's `boolean`: declare the type there
    # even when <windows.h> has already declared its own (the same unsigned char) globally.
    cp "$src/jpegint.h" "$prefix/include/"
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
        "$prefix/include/jconfig.h"
    grep -qx "typedef unsigned char boolean;" "$prefix/include/jconfig.h" \
        || { echo "jconfig.h: unexpected declaration of boolean" >&2; exit 1; }
    mark_done libjpeg
fi

# --- expat (static: users define XML_STATIC) ------------------------------------------------------
if ! done_stamp expat; then
    src="$(fetch expat expat)"
    cmake_build expat "$src/expat" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF
    mark_done expat
fi

# --- GoogleTest -----------------------------------------------------------------------------------
if ! done_stamp googletest; then
    src="$(fetch googletest googletest)"
    cmake_build googletest "$src" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_force_shared_crt=OFF
    mark_done googletest
fi

# --- Google Benchmark -----------------------------------------------------------------------------
if ! done_stamp benchmark; then
    src="$(fetch benchmark benchmark)"
    # Debian's patches take the version from the caller instead of from git tags.
    cmake_build benchmark "$src" -DGIT_VERSION="${src##*-}" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
        -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
    mark_done benchmark
fi

echo "Windows dependencies ready in $prefix"
