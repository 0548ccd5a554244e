# Line coverage with gcc's gcov instrumentation, reported by gcovr
# (scripts/setup coverage installs it). Every object of the build is
# instrumented; the report covers the project's shipped code: the provider
# (src/fscanner, without the helpers only tests link), the host stand-ins,
# fscan and the headers a host includes.
#   coverage_reset   removes the counts of earlier runs (the coverage build preset runs it)
#   coverage_report  writes <build>/report/index.html (line by line), summary.txt (per file)
#                    and provider.txt (src/fscanner alone) from the counts
# Counters updated atomically: the tests run queries on many threads, and
# counts that race come out wrong (negative), which gcovr refuses.
add_compile_options(--coverage -fprofile-update=atomic)
add_link_options(--coverage)

find_program(FSCANNER_GCOVR gcovr)
# The gcov of the compiler's own version reads its counts.
string(REGEX MATCH "^[0-9]+" _major "${CMAKE_CXX_COMPILER_VERSION}")
find_program(FSCANNER_GCOV NAMES gcov-${_major} gcov)

set(_report ${CMAKE_BINARY_DIR}/report)
add_custom_target(coverage_reset
  COMMAND ${CMAKE_COMMAND} -DDIRECTORY=${CMAKE_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/coverage_reset.cmake
  COMMENT "Removing the coverage counts of earlier runs"
  VERBATIM)
if(NOT FSCANNER_GCOVR)
  add_custom_target(coverage_report
    COMMAND ${CMAKE_COMMAND} -E echo "gcovr not found: scripts/setup coverage installs it"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  return()
endif()
set(_source ${PROJECT_SOURCE_DIR})
add_custom_target(coverage_report
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_report}
  COMMAND ${FSCANNER_GCOVR} --root ${_source} --object-directory ${CMAKE_BINARY_DIR}
          --gcov-executable ${FSCANNER_GCOV} -j 4
          --filter ${_source}/src/ --filter ${_source}/tools/ --filter ${_source}/include/
          --exclude ${_source}/src/fscanner/platform/testsupport/
          --json ${_report}/coverage.json ${CMAKE_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E echo "src, tools/fscan and include (${_report}/summary.txt):"
  COMMAND ${FSCANNER_GCOVR} --root ${_source} --add-tracefile ${_report}/coverage.json
          --html-details ${_report}/index.html --txt ${_report}/summary.txt --print-summary
  COMMAND ${CMAKE_COMMAND} -E echo "src/fscanner (${_report}/provider.txt):"
  COMMAND ${FSCANNER_GCOVR} --root ${_source} --add-tracefile ${_report}/coverage.json
          --filter ${_source}/src/fscanner/ --txt ${_report}/provider.txt --print-summary
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Writing the coverage report into ${_report}"
  VERBATIM)
