# Finds the libraries idxcheck is built on: OpenSSL, libyaml, standalone Asio,
# date/tz (not on Windows, where zone names come from a compiled-in list) and
# the thread library.

find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)

# libyaml: a CMake package config where one exists (vcpkg, our cross prefix),
# else the plain library and header.
find_package(yaml CONFIG QUIET)
if(TARGET yaml)
  add_library(idx::yaml ALIAS yaml)
else()
  find_path(YAML_INCLUDE_DIR yaml.h REQUIRED)
  find_library(YAML_LIBRARY NAMES yaml libyaml yaml-0.1 REQUIRED)
  add_library(idx_yaml INTERFACE)
  target_include_directories(idx_yaml INTERFACE ${YAML_INCLUDE_DIR})
  target_link_libraries(idx_yaml INTERFACE ${YAML_LIBRARY})
  if(WIN32)
    target_compile_definitions(idx_yaml INTERFACE YAML_DECLARE_STATIC)
  endif()
  add_library(idx::yaml ALIAS idx_yaml)
endif()

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(idx_asio INTERFACE)
target_include_directories(idx_asio INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(idx_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(idx_asio INTERFACE Threads::Threads)
if(WIN32)
  target_compile_definitions(idx_asio INTERFACE _WIN32_WINNT=0x0A00)
  target_link_libraries(idx_asio INTERFACE ws2_32 mswsock)
endif()
add_library(idx::asio ALIAS idx_asio)

if(NOT WIN32)
  find_package(date CONFIG REQUIRED)
endif()

# Windows has no IANA zone database: the zone names are compiled in, from the
# Zone and Link lines of the tzdata source files (the cross build's prefix
# holds them in share/tzdata; elsewhere, e.g. with Visual Studio, an unpacked
# tzdata release of the IANA time zone database: -DIDX_TZDATA_DIR=... or the
# environment variable of that name).
if(WIN32)
  find_path(IDX_TZDATA_DIR NAMES backward HINTS ENV IDX_TZDATA_DIR PATHS /share/tzdata
            DOC "Directory holding the tzdata source files (africa, ..., backward)")
  if(NOT IDX_TZDATA_DIR OR NOT EXISTS "${IDX_TZDATA_DIR}/northamerica")
    message(FATAL_ERROR "tzdata source files not found: set IDX_TZDATA_DIR to a directory holding "
                        "an unpacked tzdata release of the IANA time zone database (africa, ..., backward)")
  endif()
  set(idx_zone_names_cpp "${CMAKE_BINARY_DIR}/generated/zone_names.cpp")
  set(idx_tzdata_inputs)
  foreach(file africa antarctica asia australasia europe northamerica southamerica etcetera
               backward factory)
    list(APPEND idx_tzdata_inputs "${IDX_TZDATA_DIR}/${file}")
  endforeach()
  add_custom_command(
    OUTPUT "${idx_zone_names_cpp}"
    COMMAND "${CMAKE_COMMAND}" "-DTZDATA_DIR=${IDX_TZDATA_DIR}" "-DOUTPUT=${idx_zone_names_cpp}"
            -P "${PROJECT_SOURCE_DIR}/cmake/ZoneNames.cmake"
    DEPENDS "${PROJECT_SOURCE_DIR}/cmake/ZoneNames.cmake" ${idx_tzdata_inputs}
    COMMENT "Generating the list of zone names from tzdata"
    VERBATIM)
  add_library(idx_zone_names STATIC "${idx_zone_names_cpp}")
  target_include_directories(idx_zone_names PRIVATE "${PROJECT_SOURCE_DIR}/src")
endif()
