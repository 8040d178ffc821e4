# Runs one fuzz target for a bounded time over a scratch corpus and the seed corpus kept in
# the repository; any crash, sanitizer report, leak or timeout fails the run.
#   -DROOT=<repository> -DBUILD=<fuzz build directory> -DTARGET=<target> -DSECONDS=<n>
set(scratch ${BUILD}/corpus/${TARGET})
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch} ${BUILD}/findings)
execute_process(COMMAND ${BUILD}/${TARGET} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
                        -print_final_stats=1 -artifact_prefix=${BUILD}/findings/${TARGET}-
                        ${scratch} ${ROOT}/tests/fuzz/corpus/${TARGET}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${TARGET} found a fault (exit ${rc}); the input is under ${BUILD}/findings")
endif()
