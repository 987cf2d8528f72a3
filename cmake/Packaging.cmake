# Install rules and the Debian package.
#
#   cmake --install BUILD --prefix DIR   bin/idxcheck, bin/idxcheck-gate (the CI gate, a
#                                        POSIX sh script), share/man/man1/idxcheck.1 and
#                                        idxcheck-gate.1,
#                                        share/doc/idxcheck/{README.md,LICENSE,copyright}
#   cpack -G DEB (from BUILD)            idxcheck_<version>_<arch>.deb, installing into /usr
#
# scripts/package.sh drives both, and adds the Windows zip.
include(GNUInstallDirs)

install(TARGETS idxcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(NOT WIN32)
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/idxcheck-gate DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/docs/idxcheck.1 ${PROJECT_SOURCE_DIR}/docs/idxcheck-gate.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  # Debian looks for the licence in the package's doc directory, under the name copyright.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE idx_license_text)
  string(REGEX REPLACE "\n\n" "\n.\n" idx_license_body "${idx_license_text}")
  string(REGEX REPLACE "\n([^\n])" "\n \\1" idx_license_body "${idx_license_body}")
  file(WRITE ${PROJECT_BINARY_DIR}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: idxcheck\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 The idxcheck developers\n"
       "License: Expat\n"
       " ${idx_license_body}")
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME idxcheck)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The idxcheck developers")
set(CPACK_PACKAGE_CONTACT "The idxcheck developers <idxcheck@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "check the secondary indexes of a MySQL schema against a reference list")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/dist/;/\\\\.git/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description (the summary above is the short one); an empty line is
# written as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "idxcheck keeps the secondary indexes of the MySQL schema qan_fat in line with
a reference list kept in index.yml. The export command reads the live layout
from INFORMATION_SCHEMA.STATISTICS and writes it to index.yml, moving an
older file aside; the check command prints each index of the reference that
the server lacks or whose column list differs.
.
It speaks the MySQL client/server protocol itself (TCP and local sockets,
TLS, the native, caching_sha2 and sha256 password methods) and takes its
connection string from app.yml in the working directory.")

include(CPack)
