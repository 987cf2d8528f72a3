# Install rules and the Debian package.
#
#   cmake --install BUILD --prefix DIR   bin/idxcheck, bin/idxcheck-gate (the CI gate),
#                                        share/man/man1/idxcheck.1.gz and idxcheck-gate.1.gz,
#                                        share/doc/idxcheck/{README.md.gz,changelog.gz,copyright}
#                                        (on Windows: bin/idxcheck.exe, bin/idxcheck-gate.exe,
#                                        share/doc/idxcheck/{README.md,LICENSE})
#   cpack -G DEB (from BUILD)            idxcheck_<version>_<arch>.deb, installing into /usr
#
# The .deb is laid out as Debian's own tools would lay it out: the programs
# stripped, also of its .comment and .note sections; the manual pages and the
# documentation compressed with gzip -9n (no name, no time: the same bytes
# from every build); the licence in copyright, in Debian's machine-readable
# format; the changelog of packaging/changelog, whose first entry must name
# this version. A new manual page is any docs/NAME.1; a new program a name in
# idx_programs here (and a line in the file list that scripts/package.sh
# --check compares with the .deb's).
#
# scripts/package.sh drives it, and adds the Windows zip.
include(GNUInstallDirs)

# Directories made by the installation, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)

# The programs: the command and the CI gate, built from the same libraries.
set(idx_programs idxcheck idxcheck-gate)
install(TARGETS ${idx_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  # cmake --install --strip and CPack strip the programs; Debian also drops
  # the compiler's version notes (.comment) and the .note section.
  foreach(program IN LISTS idx_programs)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                        COMMAND_ERROR_IS_FATAL ANY)
      endif()")
  endforeach()

  # The changelog's first line, "idxcheck (VERSION) DISTRIBUTION; urgency=...".
  set(idx_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${idx_changelog})
  file(STRINGS ${idx_changelog} idx_changelog_head LIMIT_COUNT 1)
  string(REPLACE "." "\\." idx_version_pattern "${PROJECT_VERSION}")
  if(NOT idx_changelog_head MATCHES "^idxcheck \\(${idx_version_pattern}\\) ")
    message(FATAL_ERROR "packaging/changelog begins with \"${idx_changelog_head}\": "
                        "its first entry must be that of idxcheck (${PROJECT_VERSION})")
  endif()

  # Debian looks for the licence in the package's doc directory, under the
  # name copyright: the notice and the licence's text of LICENSE ("MIT
  # License", the copyright line, then the text), the text's empty lines as
  # " .".
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE idx_license_text)
  if(NOT idx_license_text MATCHES "^MIT License\n\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE: not the MIT licence's notice and text")
  endif()
  set(idx_copyright_holders "${CMAKE_MATCH_1}")
  string(REPLACE "\n\n" "\n.\n" idx_license_body "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "\n" "\n " idx_license_body "${idx_license_body}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright
       CONTENT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: idxcheck

Files: *
Copyright: @idx_copyright_holders@
License: Expat

License: Expat
 @idx_license_body@
" @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # Compressed copies, made at build time: each "SOURCE DESTINATION" pair.
  find_program(IDX_GZIP gzip REQUIRED)
  set(idx_compressed)
  file(GLOB idx_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.1)
  foreach(page IN LISTS idx_man_pages)
    list(APPEND idx_compressed "${page}" ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  list(APPEND idx_compressed ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_INSTALL_DOCDIR}
       ${idx_changelog} ${CMAKE_INSTALL_DOCDIR})
  set(idx_compressed_outputs)
  while(idx_compressed)
    list(POP_FRONT idx_compressed source destination)
    get_filename_component(name ${source} NAME)
    set(copy ${PROJECT_BINARY_DIR}/compressed/${destination}/${name})
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${IDX_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND idx_compressed_outputs ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${destination})
  endwhile()
  add_custom_target(idx_compressed_docs ALL DEPENDS ${idx_compressed_outputs})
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
if(IDX_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${IDX_DEB_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps works out Depends; for a cross build, run cpack with
# DEB_HOST_ARCH set to the package's architecture (scripts/package.sh does).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The long description (the summary above is the short one); an empty line is
# written as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "idxcheck keeps the secondary indexes of the MySQL schema qan_fat in line with
a reference list kept in index.yml. The export command reads the live layout
from INFORMATION_SCHEMA.STATISTICS and writes it to index.yml, moving an
older file aside; the check command prints each index of the reference that
the server lacks or whose column list differs. idxcheck-gate, the CI gate,
tells from one snapshot whether the live layout is still that of index.yml:
exit status 0 in line, 1 on drift, 2 when it could not tell.
.
It speaks the MySQL client/server protocol itself (TCP and local sockets,
TLS, the native, caching_sha2 and sha256 password methods) and takes its
connection string from app.yml in the working directory.")

include(CPack)
