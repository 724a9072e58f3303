# Runs the layering check on a small tree and compares what it reports with what it must
# report: each include that reaches up, and none of those that are allowed.
execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${FIXTURE_DIR} -P "${CHECK_SCRIPT}"
    RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE ignored)
string(REGEX MATCHALL "layering: [^\n]*" reported "${output}")
list(SORT reported)
set(expected
    "layering: core/worker/handle.cpp includes job.h of core/jobs"
    "layering: platform/lib/lib.cpp includes handle.h of core/worker"
    "layering: workers/plugin/plugin.cpp includes creator.h of gui"
    "layering: workers/plugin/plugin.cpp includes job.h of core/jobs"
    "layering: workers/thumbnail/thumbworker.cpp includes job.h of core/jobs")
if(result EQUAL 0 OR NOT reported STREQUAL expected)
    message(FATAL_ERROR "The check reported (exit ${result}):\n${output}\nexpected:\n${expected}")
endif()
