# Builds the fuzz target with clang and runs it for a bounded time over a scratch copy of the
# seed corpus; any crash, sanitizer report or leak fails the run.
#   -DROOT=<repository> -DBUILD=<scratch build directory> -DCXX=<clang++> -DSECONDS=<n>
execute_process(COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/standin/dlxapi/fuzz/project -B ${BUILD} -G Ninja
                        -DCMAKE_CXX_COMPILER=${CXX} -DTSDLX_ROOT=${ROOT} -DCMAKE_BUILD_TYPE=RelWithDebInfo
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz target failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz target failed")
endif()
file(REMOVE_RECURSE ${BUILD}/corpus)
file(MAKE_DIRECTORY ${BUILD}/corpus)
execute_process(COMMAND ${BUILD}/fuzz_reader -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
                        -print_final_stats=1 -artifact_prefix=${BUILD}/ ${BUILD}/corpus ${ROOT}/tests/standin/dlxapi/fuzz/corpus
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the fuzz run found a fault (exit ${rc}); the input is under ${BUILD}")
endif()
