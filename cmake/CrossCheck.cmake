# A check program cross-built for another platform: the small project in
# SOURCE (tests/trig/cross or tests/vessel/cross, over src/trig/ and src/vessel/) configured with one of the
# toolchain files of cmake/ into <build>/NAME, in Release, with the extra
# cache arguments given after PRODUCT; PRODUCT is the program the tests run
# under wine or qemu. The sub-build's own ninja decides what changed.
include(ExternalProject)

function(quaystone_cross_check name source toolchain product)
    ExternalProject_Add(${name}
        SOURCE_DIR "${source}"
        PREFIX "${CMAKE_BINARY_DIR}/${name}/external"
        BINARY_DIR "${CMAKE_BINARY_DIR}/${name}"
        STAMP_DIR "${CMAKE_BINARY_DIR}/${name}/external/stamp"
        TMP_DIR "${CMAKE_BINARY_DIR}/${name}/external/tmp"
        CMAKE_GENERATOR "${CMAKE_GENERATOR}"
        CMAKE_CACHE_ARGS
            "-DCMAKE_TOOLCHAIN_FILE:FILEPATH=${CMAKE_SOURCE_DIR}/cmake/${toolchain}"
            "-DCMAKE_BUILD_TYPE:STRING=Release"
            ${ARGN}
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS "${CMAKE_BINARY_DIR}/${name}/${product}"
        INSTALL_COMMAND "")
endfunction()
