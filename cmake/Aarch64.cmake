# The 64-bit ARM Linux library of the FMI 3.0 FMU: this same tree
# cross-built with Debian's aarch64 GCC (cmake/aarch64-linux-gnu.cmake, the
# same arithmetic flags) into <build>/aarch64, then checked from here: its
# export table and the libraries it needs, and the FMI 3.0 platform master run
# on it under qemu-user when qemu is installed.
#
# Sets QUAYSTONE_AARCH64_FMI3_LIBRARY (the library's path, for packaging/) and
# the target quaystone_aarch64 that builds it. Without the cross compiler
# neither is defined.

find_program(QUAYSTONE_AARCH64_GXX NAMES aarch64-linux-gnu-g++)
find_program(QUAYSTONE_AARCH64_NM NAMES aarch64-linux-gnu-nm)
find_program(QUAYSTONE_AARCH64_OBJDUMP NAMES aarch64-linux-gnu-objdump)
if(NOT QUAYSTONE_AARCH64_GXX OR NOT QUAYSTONE_AARCH64_NM OR NOT QUAYSTONE_AARCH64_OBJDUMP)
    message(STATUS "aarch64-linux-gnu-g++ not found: building no aarch64 library "
                   "(install g++-aarch64-linux-gnu, or run scripts/bootstrap.sh)")
    return()
endif()

include(ExternalProject)

set(QUAYSTONE_AARCH64_DIR "${CMAKE_BINARY_DIR}/aarch64")
set(QUAYSTONE_AARCH64_FMI3_LIBRARY "${QUAYSTONE_AARCH64_DIR}/fmi3/Quaystone.so")
set(QUAYSTONE_AARCH64_MASTER "${QUAYSTONE_AARCH64_DIR}/tests/fmi3/quaystone_fmi3_platform_master")
set(aarch64_targets quaystone_fmi3)
set(aarch64_products "${QUAYSTONE_AARCH64_FMI3_LIBRARY}")
if(QUAYSTONE_BUILD_TESTS)
    list(APPEND aarch64_targets quaystone_fmi3_platform_master)
    list(APPEND aarch64_products "${QUAYSTONE_AARCH64_MASTER}")
endif()
set(aarch64_build_type "${CMAKE_BUILD_TYPE}")
if(NOT aarch64_build_type)
    set(aarch64_build_type Release)
endif()

# As for Windows: the sub-build's own ninja decides what changed.
ExternalProject_Add(quaystone_aarch64
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${QUAYSTONE_AARCH64_DIR}"
    STAMP_DIR "${QUAYSTONE_AARCH64_DIR}/external/stamp"
    TMP_DIR "${QUAYSTONE_AARCH64_DIR}/external/tmp"
    CMAKE_GENERATOR "${CMAKE_GENERATOR}"
    CMAKE_CACHE_ARGS
        "-DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_SOURCE_DIR}/cmake/aarch64-linux-gnu.cmake"
        "-DCMAKE_BUILD_TYPE:STRING=${aarch64_build_type}"
        "-DQUAYSTONE_BUILD_TESTS:BOOL=OFF"
        "-DQUAYSTONE_BUILD_BENCHMARKS:BOOL=OFF"
        "-DQUAYSTONE_PLATFORM_MASTER:BOOL=${QUAYSTONE_BUILD_TESTS}"
        "-DQUAYSTONE_VENV:PATH=${QUAYSTONE_VENV}"
        "-DPython3_EXECUTABLE:FILEPATH=${Python3_EXECUTABLE}"
    BUILD_COMMAND "${CMAKE_COMMAND}" --build "${QUAYSTONE_AARCH64_DIR}" --target ${aarch64_targets}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${aarch64_products}
    INSTALL_COMMAND "")

if(NOT QUAYSTONE_BUILD_TESTS)
    return()
endif()

# Exactly the 75 FMI 3.0 functions; only the C library and libm needed,
# nothing from a glibc newer than 2.17 (the first with aarch64).
add_test(NAME aarch64_fmi3_export_table
         COMMAND "${CMAKE_COMMAND}" -DNM=${QUAYSTONE_AARCH64_NM}
                 -DLIBRARY=${QUAYSTONE_AARCH64_FMI3_LIBRARY}
                 "-DEXPORT_MAP=${CMAKE_SOURCE_DIR}/src/fmi/fmi3/exports.map"
                 -P "${CMAKE_SOURCE_DIR}/tests/exports/check_exports.cmake")
add_test(NAME aarch64_fmi3_libraries
         COMMAND "${CMAKE_COMMAND}" -DOBJDUMP=${QUAYSTONE_AARCH64_OBJDUMP}
                 -DLIBRARY=${QUAYSTONE_AARCH64_FMI3_LIBRARY} -DNEWEST=2.17
                 "-DALLOWED=libc.so.6;libm.so.6"
                 -P "${CMAKE_SOURCE_DIR}/tests/exports/check_glibc.cmake")
set_tests_properties(aarch64_fmi3_export_table aarch64_fmi3_libraries PROPERTIES LABELS aarch64)

find_program(QUAYSTONE_QEMU_AARCH64_HOST NAMES qemu-aarch64 qemu-aarch64-static)
if(NOT QUAYSTONE_QEMU_AARCH64_HOST)
    message(STATUS "qemu-aarch64 not found: the aarch64 platform master will not run "
                   "(install qemu-user, or run scripts/bootstrap.sh)")
    return()
endif()

# The recorded scenarios and the FMU state of the native run, on the aarch64
# library under qemu-user with Debian's aarch64 C library.
add_test(NAME aarch64_fmi3_master_qemu
         COMMAND "${QUAYSTONE_QEMU_AARCH64_HOST}" -L /usr/aarch64-linux-gnu
                 "${QUAYSTONE_AARCH64_MASTER}" "${QUAYSTONE_AARCH64_FMI3_LIBRARY}"
                 "${CMAKE_BINARY_DIR}/tests/observer/fixture"
                 --check-state "${CMAKE_BINARY_DIR}/tests/fmi3/reference_state.bin")
set_tests_properties(aarch64_fmi3_master_qemu PROPERTIES
    LABELS aarch64 TIMEOUT 600 FIXTURES_REQUIRED fmi3_reference_state)
