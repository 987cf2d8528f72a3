# What the Debian packages need of the Linux build (not Windows):
#
#   IDX_DEB_ARCH        the Debian architecture that the build is for (amd64,
#                       arm64: from the compiler's multiarch triplet), the .deb's
#                       Architecture; empty where dpkg-architecture is missing
#   IDX_DEB_BUILDFLAGS  ON: compile and link with Debian's flags for that
#                       architecture, as dpkg-buildflags gives them with every
#                       hardening feature (PIE, RELRO and BIND_NOW,
#                       _FORTIFY_SOURCE=2, the strong stack protector, format
#                       checks). The packaged builds use it (scripts/package.sh,
#                       scripts/arm64/build.sh). Without -g: the package ships
#                       stripped, with no debug-symbol package beside it. The
#                       build type's own flags come after them (Release: -O3
#                       -DNDEBUG), and so do the file prefix maps of
#                       CMakeLists.txt, which win over dpkg's.
option(IDX_DEB_BUILDFLAGS "Compile and link with Debian's hardening flags (dpkg-buildflags)" OFF)

set(IDX_DEB_ARCH "")
find_program(IDX_DPKG_ARCHITECTURE dpkg-architecture)
if(IDX_DPKG_ARCHITECTURE AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(COMMAND ${IDX_DPKG_ARCHITECTURE} -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE IDX_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

if(IDX_DEB_BUILDFLAGS)
  find_program(IDX_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  if(NOT IDX_DEB_ARCH)
    message(FATAL_ERROR "IDX_DEB_BUILDFLAGS: the Debian architecture of ${CMAKE_LIBRARY_ARCHITECTURE} is unknown")
  endif()
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${IDX_DEB_ARCH} DEB_BUILD_MAINT_OPTIONS=hardening=+all
              DEB_CXXFLAGS_MAINT_STRIP=-g ${IDX_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE idx_deb_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(PREPEND CMAKE_CXX_FLAGS "${idx_deb_CPPFLAGS} ${idx_deb_CXXFLAGS} ")
  string(PREPEND CMAKE_EXE_LINKER_FLAGS "${idx_deb_LDFLAGS} ")
  message(STATUS "Debian's flags (${IDX_DEB_ARCH}): ${idx_deb_CPPFLAGS} ${idx_deb_CXXFLAGS} | ${idx_deb_LDFLAGS}")
endif()
