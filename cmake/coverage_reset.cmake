# Removes the gcov counts (*.gcda) below DIRECTORY, so that the next report
# shows the next test run alone.
file(GLOB_RECURSE _counts ${DIRECTORY}/*.gcda)
if(_counts)
  file(REMOVE ${_counts})
endif()
