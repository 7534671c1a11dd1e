# Cross build of the 64-bit Windows library with mingw-w64 (Debian package
# g++-mingw-w64-x86-64):
#   cmake -S . -B build/windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUAYSTONE_MINGW_TRIPLE x86_64-w64-mingw32)
# The win32 thread model: the posix one would tie the runtime to winpthread.
find_program(QUAYSTONE_MINGW_CXX NAMES ${QUAYSTONE_MINGW_TRIPLE}-g++-win32 ${QUAYSTONE_MINGW_TRIPLE}-g++
             REQUIRED)
find_program(QUAYSTONE_MINGW_CC NAMES ${QUAYSTONE_MINGW_TRIPLE}-gcc-win32 ${QUAYSTONE_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER "${QUAYSTONE_MINGW_CXX}")
if(QUAYSTONE_MINGW_CC)
    set(CMAKE_C_COMPILER "${QUAYSTONE_MINGW_CC}")
endif()
find_program(CMAKE_RC_COMPILER NAMES ${QUAYSTONE_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUAYSTONE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # host tools: Python, the generator
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles in SSE2 registers, as on Linux x86-64; the top-level flags add
# -ffp-contract=off for every target.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The C and C++ runtime support is linked in, so the binaries need nothing
# beyond what every Windows has. No link time stamp, and a fixed preferred
# image base rather than one hashed from the output path, so two builds give
# the same bytes wherever they run (the DLL stays relocatable).
set(QUAYSTONE_MINGW_LINK_FLAGS "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QUAYSTONE_MINGW_LINK_FLAGS} -Wl,--disable-auto-image-base")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QUAYSTONE_MINGW_LINK_FLAGS} -Wl,--disable-auto-image-base")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QUAYSTONE_MINGW_LINK_FLAGS}")
