# Cross toolchain for the arm64 build on Debian (amd64): the cross compiler of
# crossbuild-essential-arm64, the libraries of Debian's arm64 packages
# installed beside the native ones (multiarch: libssl-dev:arm64 and the
# others, in /usr/lib/aarch64-linux-gnu), the programs of the build machine.
# Tests run under qemu-user (qemu-user-static). scripts/arm64/build.sh uses
# it; scripts/install-deps.sh installs the packages.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(IDX_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${IDX_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${IDX_CROSS_TRIPLE}-g++)

# The cross compiler's own root, and / for the multiarch directories of the
# arm64 packages (lib/aarch64-linux-gnu, include/aarch64-linux-gnu, which
# CMake searches for this CMAKE_LIBRARY_ARCHITECTURE); the architecture-free
# headers (asio.hpp, date/tz.h, yaml.h) lie in /usr/include for every
# architecture.
set(CMAKE_LIBRARY_ARCHITECTURE ${IDX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${IDX_CROSS_TRIPLE} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (which FindOpenSSL asks for hints) reads the arm64 packages'
# files, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${IDX_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# ctest (and the listing of the test cases) runs the arm64 executables under
# qemu-user. Their root is / (-L /): the dynamic loader and libc then both
# come from the arm64 packages of this machine (libc6:arm64, which the
# libraries above pull in), as on an arm64 Debian. Not the cross compiler's
# root /usr/aarch64-linux-gnu: its loader is from another build of glibc
# (libc6-arm64-cross, not updated with Debian's point releases) while the
# libraries are still looked up in /usr/lib/aarch64-linux-gnu, so that the
# loader and libc.so.6 of two builds meet; they disagree on the layout of the
# loader's private data (the list of cached thread stacks lies 8 bytes apart),
# and the first pthread_create walks a list that never ends.
find_program(IDX_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64 NO_CMAKE_FIND_ROOT_PATH)
if(IDX_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${IDX_QEMU_AARCH64};-L;/")
endif()
