# JUCE is compiled once, into one static library that the plug-in, the tests, the
# benchmarks and the host tool all link.

add_library(vandrell_juce STATIC)

target_link_libraries(vandrell_juce
    PRIVATE
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_core
        juce::juce_data_structures
        juce::juce_dsp
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        fftw3f)

# Debian's JUCE uses the system libpng, libjpeg and zlib on every platform.
if(WIN32)
    # Cross-built static libraries (scripts/build-windows-deps.sh) and MinGW's zlib.
    find_path(VANDRELL_FFTW_INCLUDE fftw3.h REQUIRED)
    find_path(VANDRELL_PNG_INCLUDE png.h REQUIRED)
    find_path(VANDRELL_JPEG_INCLUDE jpeglib.h REQUIRED)
    find_library(VANDRELL_FFTW3F_LIBRARY NAMES libfftw3f.a REQUIRED)
    find_library(VANDRELL_PNG_LIBRARY NAMES libpng16.a libpng.a REQUIRED)
    find_library(VANDRELL_JPEG_LIBRARY NAMES libjpeg.a REQUIRED)
    find_library(VANDRELL_ZLIB_LIBRARY NAMES libz.a REQUIRED)
    get_filename_component(VANDRELL_FFTW_LIBRARY_DIR "${VANDRELL_FFTW3F_LIBRARY}" DIRECTORY)
    target_include_directories(vandrell_juce SYSTEM PUBLIC
        ${VANDRELL_FFTW_INCLUDE} ${VANDRELL_PNG_INCLUDE} ${VANDRELL_JPEG_INCLUDE})
    target_link_directories(vandrell_juce PUBLIC ${VANDRELL_FFTW_LIBRARY_DIR})
    target_link_libraries(vandrell_juce PUBLIC
        ${VANDRELL_PNG_LIBRARY} ${VANDRELL_JPEG_LIBRARY} ${VANDRELL_ZLIB_LIBRARY})
    # JUCE draws text through GDI with MinGW (its DirectWrite path needs MSVC).
    target_compile_definitions(vandrell_juce PUBLIC JUCE_USE_DIRECTWRITE=0)
    # expat is the static build: whatever includes expat.h must not ask for DLL imports.
    find_package(EXPAT QUIET)
    if(TARGET EXPAT::EXPAT)
        set_property(TARGET EXPAT::EXPAT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
    endif()
else()
    target_link_libraries(vandrell_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions(vandrell_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DSP_USE_STATIC_FFTW=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_VST3_CAN_REPLACE_VST2=0
    INTERFACE
        $<TARGET_PROPERTY:vandrell_juce,COMPILE_DEFINITIONS>)

target_include_directories(vandrell_juce
    INTERFACE
        $<TARGET_PROPERTY:vandrell_juce,INCLUDE_DIRECTORIES>)

set_target_properties(vandrell_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Warnings for the project's own code (JUCE's sources keep their own settings).
add_library(vandrell_warnings INTERFACE)
target_link_libraries(vandrell_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(vandrell_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-missing-field-initializers)


# Everything that ends up inside the plug-in's shared object is position independent
# and hides its symbols, like the JUCE library itself.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Linux: FFTW's single-precision library is rarely installed on a music machine, so the plug-in
# (and every program built here) links Debian's static archive, which is position independent,
# in place of libfftw3f.so. The module's link settings keep its symbols inside (CMakeLists.txt).
# expat stays shared: every desktop has libexpat.so.1 (fontconfig needs it), and Debian's static
# archive would raise the module's glibc floor to 2.36 (arc4random_buf).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_library(VANDRELL_FFTW3F_STATIC NAMES libfftw3f.a REQUIRED)
    add_library(fftw3f STATIC IMPORTED)
    set_target_properties(fftw3f PROPERTIES
        IMPORTED_LOCATION "${VANDRELL_FFTW3F_STATIC}"
        INTERFACE_LINK_LIBRARIES m)
endif()
