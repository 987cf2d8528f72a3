# The build stamp: the commit that the sources were taken from, with
# "+changes" appended when the checkout differs from it (changed tracked
# files, or files that git does not ignore), or "unknown" outside a git
# checkout. Run as a script:
#
#   cmake -DSOURCE_DIR=DIR -P BuildStamp.cmake
#       prints the stamp of the checkout in DIR (scripts/package.sh);
#   cmake -DSOURCE_DIR=DIR -DOUTPUT=FILE -DVERSION=X.Y.Z -P BuildStamp.cmake
#       writes FILE, a header for the resource script (src/idxcheck.rc), and
#       leaves it alone when it already holds that stamp, so that only a
#       changed stamp rebuilds.
find_program(IDX_GIT git)
set(stamp unknown)
if(IDX_GIT)
  execute_process(COMMAND ${IDX_GIT} -C ${SOURCE_DIR} rev-parse --verify HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND commit)
    execute_process(COMMAND ${IDX_GIT} -C ${SOURCE_DIR} status --porcelain
                    OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
    set(stamp ${commit})
    if(failed OR changes)
      string(APPEND stamp "+changes")
    endif()
  endif()
endif()

if(NOT OUTPUT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${stamp}")
  return()
endif()

string(REPLACE "." ";" parts "${VERSION}")
list(APPEND parts 0 0 0)
list(SUBLIST parts 0 3 parts)
list(JOIN parts "," numbers)
set(content "// Written by cmake/BuildStamp.cmake.
#define IDX_VERSION_NUMBERS ${numbers},0
#define IDX_VERSION_TEXT \"${VERSION}\"
#define IDX_SOURCE_COMMIT \"idxcheck source commit ${stamp}\"
")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
