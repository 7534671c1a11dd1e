# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu
# (sysroot /usr/aarch64-linux-gnu):
#   cmake -S . -B build/aarch64 -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Its programs run on x86-64 under qemu-user: qemu-aarch64 -L /usr/aarch64-linux-gnu,
# which is also CMAKE_CROSSCOMPILING_EMULATOR when qemu is installed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUAYSTONE_AARCH64_TRIPLE aarch64-linux-gnu)
set(QUAYSTONE_AARCH64_SYSROOT /usr/${QUAYSTONE_AARCH64_TRIPLE})
find_program(QUAYSTONE_AARCH64_CXX NAMES ${QUAYSTONE_AARCH64_TRIPLE}-g++ REQUIRED)
find_program(QUAYSTONE_AARCH64_CC NAMES ${QUAYSTONE_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER "${QUAYSTONE_AARCH64_CXX}")
if(QUAYSTONE_AARCH64_CC)
    set(CMAKE_C_COMPILER "${QUAYSTONE_AARCH64_CC}")
endif()

set(CMAKE_FIND_ROOT_PATH "${QUAYSTONE_AARCH64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)   # host tools: Python, the generator
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The arithmetic of the x86-64 build: GCC contracts a * b + c into one fused
# multiply-add (fmadd) on aarch64 unless told not to. The top-level flags say
# so too; this keeps any project built with this file from contracting.
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off")

find_program(QUAYSTONE_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static)
if(QUAYSTONE_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${QUAYSTONE_QEMU_AARCH64};-L;${QUAYSTONE_AARCH64_SYSROOT}")
endif()
