# Cross toolchain for the Windows build: x86_64 MinGW-w64 with POSIX threads
# (so std::thread works), linked statically, so that the .exe imports only
# system DLLs. Libraries come from the prefix that
# scripts/windows/build-deps.sh fills; tests run under Wine.
#
# The prefix: -DIDX_WIN_PREFIX=..., else $IDX_WIN_PREFIX, else
# ${IDX_WIN_CACHE:-$HOME/.cache/idxcheck-win}/prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(IDX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${IDX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IDX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${IDX_MINGW_TRIPLE}-windres)

if(NOT IDX_WIN_PREFIX)
  if(DEFINED ENV{IDX_WIN_PREFIX})
    set(IDX_WIN_PREFIX "$ENV{IDX_WIN_PREFIX}")
  elseif(DEFINED ENV{IDX_WIN_CACHE})
    set(IDX_WIN_PREFIX "$ENV{IDX_WIN_CACHE}/prefix")
  else()
    set(IDX_WIN_PREFIX "$ENV{HOME}/.cache/idxcheck-win/prefix")
  endif()
endif()
set(IDX_WIN_PREFIX "${IDX_WIN_PREFIX}" CACHE PATH "Prefix holding the MinGW builds of the libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IDX_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${IDX_MINGW_TRIPLE} "${IDX_WIN_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The prefix holds static OpenSSL only; this also adds ws2_32 and crypt32.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Asio and test files with many cases exceed the default section limit of
# PE object files.
set(CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
# Address space layout randomisation (a relocatable image, anywhere in the
# 64-bit space) and no execution of data pages: binutils' defaults, said here
# so that they stay; scripts/package.sh --check reads them from the .exe.
# No link time in the PE header: the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--dynamicbase,--high-entropy-va,--nxcompat -Wl,--no-insert-timestamp")
# Release executables without their symbol table (about 2 MB of idxcheck.exe).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s")

# ctest runs the .exe files under Wine (Debian keeps wine64 in /usr/lib/wine).
find_program(IDX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(IDX_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${IDX_WINE64}")
endif()
