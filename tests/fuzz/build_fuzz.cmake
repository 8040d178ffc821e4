# Builds the engine's fuzz targets with clang.
#   -DROOT=<repository> -DBUILD=<build directory> -DCXX=<clang++> -DGENERATED=<main build's generated headers>
execute_process(COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/fuzz/project -B ${BUILD} -G Ninja
                        -DCMAKE_CXX_COMPILER=${CXX} -DTSDLX_ROOT=${ROOT} -DTSDLX_GENERATED=${GENERATED}
                        -DCMAKE_BUILD_TYPE=RelWithDebInfo
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz targets failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets failed")
endif()
