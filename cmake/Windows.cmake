# The 64-bit Windows library: this same tree cross-built with mingw-w64 into
# <build>/win64 (fmi1/Quaystone.dll and the Windows test master), then checked
# from here: its export and import tables, and the test master run under wine.
#
# Sets QUAYSTONE_WIN64_FMI1_DLL, QUAYSTONE_WIN64_FMI2_DLL,
# QUAYSTONE_WIN64_FMI3_DLL and QUAYSTONE_WIN64_VESSEL_DLL (the DLLs' paths,
# for packaging/) and the target quaystone_win64 that builds them. Without mingw-w64 none is defined.

find_program(QUAYSTONE_WIN64_CXX NAMES x86_64-w64-mingw32-g++-win32 x86_64-w64-mingw32-g++)
find_program(QUAYSTONE_WIN64_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
if(NOT QUAYSTONE_WIN64_CXX OR NOT QUAYSTONE_WIN64_OBJDUMP)
    message(STATUS "mingw-w64 not found: building no Windows library "
                   "(install g++-mingw-w64-x86-64, or run scripts/bootstrap.sh)")
    return()
endif()

include(ExternalProject)

set(QUAYSTONE_WIN64_DIR "${CMAKE_BINARY_DIR}/win64")
# Each FMI version's DLL in its own folder, as in the native build.
set(QUAYSTONE_WIN64_FMI1_DLL "${QUAYSTONE_WIN64_DIR}/fmi1/Quaystone.dll")
set(QUAYSTONE_WIN64_FMI2_DLL "${QUAYSTONE_WIN64_DIR}/fmi2/Quaystone.dll")
set(QUAYSTONE_WIN64_FMI3_DLL "${QUAYSTONE_WIN64_DIR}/fmi3/Quaystone.dll")
set(QUAYSTONE_WIN64_VESSEL_DLL "${QUAYSTONE_WIN64_DIR}/vessel2/QuaystoneVessel.dll")
set(QUAYSTONE_WIN64_VESSEL_CHECK "${QUAYSTONE_WIN64_DIR}/tests/windows/quaystone_vessel_fmu_check.exe")
set(QUAYSTONE_WIN64_MASTER "${QUAYSTONE_WIN64_DIR}/tests/windows/quaystone_windows_master.exe")
set(QUAYSTONE_WIN64_STATE_DRIVER "${QUAYSTONE_WIN64_DIR}/tests/windows/quaystone_fmi2_state_driver.exe")
set(QUAYSTONE_WIN64_FMI3_MASTER
    "${QUAYSTONE_WIN64_DIR}/tests/fmi3/quaystone_fmi3_platform_master.exe")
# The test programs only when there are tests to run them.
set(win64_targets quaystone_fmi1 quaystone_fmi2 quaystone_fmi3 quaystone_vessel2)
set(win64_products "${QUAYSTONE_WIN64_FMI1_DLL}" "${QUAYSTONE_WIN64_FMI2_DLL}"
                   "${QUAYSTONE_WIN64_FMI3_DLL}" "${QUAYSTONE_WIN64_VESSEL_DLL}")
if(QUAYSTONE_BUILD_TESTS)
    list(APPEND win64_targets quaystone_windows_master quaystone_fmi2_state_driver
         quaystone_fmi3_platform_master quaystone_vessel_fmu_check)
    list(APPEND win64_products "${QUAYSTONE_WIN64_MASTER}" "${QUAYSTONE_WIN64_STATE_DRIVER}"
         "${QUAYSTONE_WIN64_FMI3_MASTER}" "${QUAYSTONE_WIN64_VESSEL_CHECK}")
endif()
set(win64_build_type "${CMAKE_BUILD_TYPE}")
if(NOT win64_build_type)
    set(win64_build_type Release)
endif()

# BUILD_ALWAYS: the sub-build's own ninja decides what changed in the shared
# sources; the DLL keeps its time stamp when nothing did, so the FMU is not
# repacked for nothing.
ExternalProject_Add(quaystone_win64
    SOURCE_DIR "${CMAKE_SOURCE_DIR}"
    BINARY_DIR "${QUAYSTONE_WIN64_DIR}"
    # Stamps inside the sub-build: deleting win64 rebuilds it from scratch.
    STAMP_DIR "${QUAYSTONE_WIN64_DIR}/external/stamp"
    TMP_DIR "${QUAYSTONE_WIN64_DIR}/external/tmp"
    CMAKE_GENERATOR "${CMAKE_GENERATOR}"
    CMAKE_CACHE_ARGS
        "-DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake"
        "-DCMAKE_BUILD_TYPE:STRING=${win64_build_type}"
        "-DQUAYSTONE_BUILD_TESTS:BOOL=OFF"
        "-DQUAYSTONE_BUILD_BENCHMARKS:BOOL=OFF"
        "-DQUAYSTONE_WINDOWS_TESTS:BOOL=${QUAYSTONE_BUILD_TESTS}"
        "-DQUAYSTONE_PLATFORM_MASTER:BOOL=${QUAYSTONE_BUILD_TESTS}"
        "-DQUAYSTONE_VENV:PATH=${QUAYSTONE_VENV}"
        "-DPython3_EXECUTABLE:FILEPATH=${Python3_EXECUTABLE}"
    BUILD_COMMAND "${CMAKE_COMMAND}" --build "${QUAYSTONE_WIN64_DIR}" --target ${win64_targets}
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${win64_products}
    INSTALL_COMMAND "")

if(NOT QUAYSTONE_BUILD_TESTS)
    return()
endif()

# The DLL's tables: exactly the 25 exported functions, and no import from a
# DLL that a plain Windows lacks (the mingw runtime is linked in).
add_test(NAME windows_dll_tables
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/windows/check_pe_tables.py"
                 --objdump "${QUAYSTONE_WIN64_OBJDUMP}" "${QUAYSTONE_WIN64_FMI1_DLL}")
add_test(NAME windows_fmi2_dll_tables
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/windows/check_pe_tables.py"
                 --objdump "${QUAYSTONE_WIN64_OBJDUMP}" --fmi 2 "${QUAYSTONE_WIN64_FMI2_DLL}")
add_test(NAME windows_fmi3_dll_tables
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/windows/check_pe_tables.py"
                 --objdump "${QUAYSTONE_WIN64_OBJDUMP}" --fmi 3
                 --export-map "${CMAKE_SOURCE_DIR}/src/fmi/fmi3/exports.map" "${QUAYSTONE_WIN64_FMI3_DLL}")
add_test(NAME windows_vessel_dll_tables
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/windows/check_pe_tables.py"
                 --objdump "${QUAYSTONE_WIN64_OBJDUMP}" --fmi 2 "${QUAYSTONE_WIN64_VESSEL_DLL}")
set_tests_properties(windows_dll_tables windows_fmi2_dll_tables windows_fmi3_dll_tables
                     windows_vessel_dll_tables PROPERTIES LABELS "windows;vessel")

find_program(QUAYSTONE_WINE NAMES wine64 wine HINTS /usr/lib/wine)
if(NOT QUAYSTONE_WINE)
    message(STATUS "wine64 not found: the Windows test master will not run "
                   "(install wine64, or run scripts/bootstrap.sh)")
    return()
endif()

# The recorded observer scenarios, unpacked for the test master.
set(win64_fixture_archive "${CMAKE_SOURCE_DIR}/tests/reference/observer_fixture.tar.xz")
set(win64_fixture_dir "${CMAKE_BINARY_DIR}/windows/fixture")
file(REMOVE_RECURSE "${win64_fixture_dir}")
file(ARCHIVE_EXTRACT INPUT "${win64_fixture_archive}" DESTINATION "${win64_fixture_dir}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${win64_fixture_archive}")

# Wine sees the host file system as drive Z:.
add_test(NAME windows_master_wine
         COMMAND "${QUAYSTONE_WINE}" "${QUAYSTONE_WIN64_MASTER}"
                 "Z:${QUAYSTONE_WIN64_FMI1_DLL}" "Z:${win64_fixture_dir}")
# A wine prefix of our own inside the build tree; console programs need no
# display, and no Mono or Gecko installer is offered.
set_tests_properties(windows_master_wine PROPERTIES
    LABELS windows
    TIMEOUT 600
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# An FMU state serialised on Linux restores under Windows and the other way
# round, and both platforms write the same bytes for the same state.
add_test(NAME windows_fmi2_state_exchange
         COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/windows/state_exchange.py"
                 --wine "${QUAYSTONE_WINE}"
                 --linux "$<TARGET_FILE:fmi2_state_driver>" "$<TARGET_FILE:quaystone_fmi2>"
                 --windows "${QUAYSTONE_WIN64_STATE_DRIVER}" "Z:${QUAYSTONE_WIN64_FMI2_DLL}"
                 --work "${CMAKE_BINARY_DIR}/windows/state_exchange")
set_tests_properties(windows_fmi2_state_exchange PROPERTIES
    LABELS windows
    TIMEOUT 600
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")

# The FMI 3.0 platform master on the FMI 3.0 DLL; the FMU state of the native
# run must read and continue the same here. One wine prefix for all of them,
# so they take turns.
add_test(NAME windows_fmi3_master_wine
         COMMAND "${QUAYSTONE_WINE}" "${QUAYSTONE_WIN64_FMI3_MASTER}"
                 "Z:${QUAYSTONE_WIN64_FMI3_DLL}" "Z:${win64_fixture_dir}"
                 --check-state "Z:${CMAKE_BINARY_DIR}/tests/fmi3/reference_state.bin")
set_tests_properties(windows_fmi3_master_wine PROPERTIES
    LABELS windows
    TIMEOUT 600
    FIXTURES_REQUIRED fmi3_reference_state
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
# The vessel FMU's DLL through its FMI 2.0 functions: every run of the
# vessel's digests, as the core gives them on every platform.
add_test(NAME windows_vessel_fmu_wine
         COMMAND "${QUAYSTONE_WINE}" "${QUAYSTONE_WIN64_VESSEL_CHECK}"
                 "Z:${QUAYSTONE_WIN64_VESSEL_DLL}" "Z:${CMAKE_SOURCE_DIR}/tests/vessel/digests.txt")
set_tests_properties(windows_vessel_fmu_wine PROPERTIES
    LABELS "windows;vessel"
    TIMEOUT 600
    ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix;WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
set_tests_properties(windows_master_wine windows_fmi2_state_exchange windows_fmi3_master_wine
                     windows_vessel_fmu_wine PROPERTIES RESOURCE_LOCK wine_prefix)
