# Runs PROGRAM with ARGS (separated by '|') and passes when it refuses them as a bad
# command line: exit status 2, one line on stderr, nothing on stdout.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "\n" newlines "${err}")
list(LENGTH newlines lines)
if(NOT status STREQUAL "2" OR NOT lines EQUAL 1 OR NOT out STREQUAL "")
  message(FATAL_ERROR "${ARGS}: exit status ${status}, stderr:\n${err}stdout:\n${out}")
endif()
message(STATUS "${ARGS}: ${err}")
