# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (GCC, posix threads: std::thread).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake ...
# Libraries are searched in the MinGW sysroot and in the prefix scripts/build-windows-deps.sh
# fills (build-windows-deps/prefix, or $VANDRELL_WINDOWS_DEPS/prefix).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANDRELL_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANDRELL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANDRELL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VANDRELL_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VANDRELL_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VANDRELL_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(DEFINED ENV{VANDRELL_WINDOWS_DEPS})
    set(VANDRELL_WINDOWS_PREFIX "$ENV{VANDRELL_WINDOWS_DEPS}/prefix")
else()
    get_filename_component(VANDRELL_WINDOWS_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../build-windows-deps/prefix" ABSOLUTE)
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VANDRELL_MINGW_TRIPLE} "${VANDRELL_WINDOWS_PREFIX}")
# pkg-config (used by some Find modules) sees the target's libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${VANDRELL_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and anything else that runs a built program goes through Wine.
find_program(VANDRELL_WINE NAMES wine wine64)
if(VANDRELL_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${VANDRELL_WINE}")
endif()
