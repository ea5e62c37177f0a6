# JUCE is Debian's juce-modules-source, used through a patched copy: at configure time the
# installed modules are copied into the build folder and the patches in cmake/juce-patches/
# (NNNN-what.patch, applied in name order with patch -p1) are applied to the copy. Configuring
# fails if one does not apply. The copy is made again whenever the patches change (a stamp holds
# their hashes); Debian's installed tree is only read.
#
# Sets JUCE_DIR to a copy of Debian's JUCE CMake package folder whose modules path points at
# the patched copy, so find_package(JUCE) and juce_add_plugin build from it, and
# VANDRELL_JUCE_MODULES_DIR to the patched modules folder.

set(VANDRELL_DEBIAN_JUCE_MODULES /usr/share/juce/modules)
file(GLOB VANDRELL_DEBIAN_JUCE_CONFIG_DIRS /usr/lib/*/cmake/JUCE-*)
if(NOT VANDRELL_DEBIAN_JUCE_CONFIG_DIRS OR NOT IS_DIRECTORY "${VANDRELL_DEBIAN_JUCE_MODULES}")
    message(FATAL_ERROR "Debian's JUCE is not installed (juce-modules-source, libjuce-dev): run scripts/install-deps.sh")
endif()
list(GET VANDRELL_DEBIAN_JUCE_CONFIG_DIRS 0 VANDRELL_DEBIAN_JUCE_CONFIG_DIR)
get_filename_component(VANDRELL_JUCE_CONFIG_NAME "${VANDRELL_DEBIAN_JUCE_CONFIG_DIR}" NAME)

find_program(VANDRELL_PATCH_PROGRAM patch)
if(NOT VANDRELL_PATCH_PROGRAM)
    message(FATAL_ERROR "The JUCE patches need the patch program (Debian package patch)")
endif()

set(VANDRELL_JUCE_PATCH_DIR "${CMAKE_CURRENT_LIST_DIR}/juce-patches")
file(GLOB VANDRELL_JUCE_PATCHES "${VANDRELL_JUCE_PATCH_DIR}/*.patch")
list(SORT VANDRELL_JUCE_PATCHES)

# Editing, adding or removing a patch configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${VANDRELL_JUCE_PATCH_DIR}" ${VANDRELL_JUCE_PATCHES} "${CMAKE_CURRENT_LIST_FILE}")

set(VANDRELL_JUCE_COPY "${CMAKE_BINARY_DIR}/juce-patched")
set(VANDRELL_JUCE_MODULES_DIR "${VANDRELL_JUCE_COPY}/modules")
set(VANDRELL_JUCE_STAMP "${VANDRELL_JUCE_COPY}/patches.stamp")

file(SHA256 "${CMAKE_CURRENT_LIST_FILE}" VANDRELL_JUCE_STAMP_TEXT)
string(APPEND VANDRELL_JUCE_STAMP_TEXT " ${VANDRELL_DEBIAN_JUCE_CONFIG_DIR}\n")
foreach(patch_file IN LISTS VANDRELL_JUCE_PATCHES)
    file(SHA256 "${patch_file}" patch_hash)
    get_filename_component(patch_name "${patch_file}" NAME)
    string(APPEND VANDRELL_JUCE_STAMP_TEXT "${patch_hash} ${patch_name}\n")
endforeach()

set(VANDRELL_JUCE_OLD_STAMP_TEXT "")
if(EXISTS "${VANDRELL_JUCE_STAMP}")
    file(READ "${VANDRELL_JUCE_STAMP}" VANDRELL_JUCE_OLD_STAMP_TEXT)
endif()

if(NOT VANDRELL_JUCE_OLD_STAMP_TEXT STREQUAL VANDRELL_JUCE_STAMP_TEXT)
    message(STATUS "Copying JUCE from ${VANDRELL_DEBIAN_JUCE_MODULES} and applying the patches")
    file(REMOVE_RECURSE "${VANDRELL_JUCE_COPY}")
    file(MAKE_DIRECTORY "${VANDRELL_JUCE_COPY}")
    # cp, not file(COPY): the copy's files must be newer than anything built from an earlier
    # copy, or a file that a removed patch had changed would come back older than its objects.
    execute_process(COMMAND cp -R "${VANDRELL_DEBIAN_JUCE_MODULES}" "${VANDRELL_JUCE_MODULES_DIR}"
                    RESULT_VARIABLE copy_result)
    if(NOT copy_result EQUAL 0)
        message(FATAL_ERROR "Cannot copy ${VANDRELL_DEBIAN_JUCE_MODULES} into ${VANDRELL_JUCE_COPY}")
    endif()
    file(COPY "${VANDRELL_DEBIAN_JUCE_CONFIG_DIR}" DESTINATION "${VANDRELL_JUCE_COPY}/cmake")

    foreach(patch_file IN LISTS VANDRELL_JUCE_PATCHES)
        get_filename_component(patch_name "${patch_file}" NAME)
        execute_process(
            COMMAND "${VANDRELL_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch
                    --reject-file=- --input "${patch_file}"
            WORKING_DIRECTORY "${VANDRELL_JUCE_MODULES_DIR}"
            RESULT_VARIABLE patch_result
            OUTPUT_VARIABLE patch_output
            ERROR_VARIABLE patch_output)
        if(NOT patch_result EQUAL 0)
            # No stamp: the next configure starts again from a fresh copy.
            message(FATAL_ERROR "JUCE patch ${patch_name} does not apply to ${VANDRELL_DEBIAN_JUCE_MODULES}:\n${patch_output}")
        endif()
        message(STATUS "Applied JUCE patch ${patch_name}")
    endforeach()

    # Debian's package file names the installed modules folder outright.
    set(config_file "${VANDRELL_JUCE_COPY}/cmake/${VANDRELL_JUCE_CONFIG_NAME}/JUCEConfig.cmake")
    file(READ "${config_file}" config_text)
    string(FIND "${config_text}" "${VANDRELL_DEBIAN_JUCE_MODULES}" modules_mention)
    if(modules_mention EQUAL -1)
        message(FATAL_ERROR "${VANDRELL_DEBIAN_JUCE_CONFIG_DIR}/JUCEConfig.cmake does not name ${VANDRELL_DEBIAN_JUCE_MODULES}: cannot point it at the patched copy")
    endif()
    string(REPLACE "${VANDRELL_DEBIAN_JUCE_MODULES}" "${VANDRELL_JUCE_MODULES_DIR}" config_text "${config_text}")
    file(WRITE "${config_file}" "${config_text}")

    file(WRITE "${VANDRELL_JUCE_STAMP}" "${VANDRELL_JUCE_STAMP_TEXT}")
endif()

# Forced: a build folder configured before the copy existed holds Debian's folder here.
set(JUCE_DIR "${VANDRELL_JUCE_COPY}/cmake/${VANDRELL_JUCE_CONFIG_NAME}" CACHE PATH "Folder holding JUCEConfig.cmake (the patched copy)" FORCE)
