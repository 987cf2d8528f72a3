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
