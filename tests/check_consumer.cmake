# Builds and runs the consumer project against an installed copy of logtrace and against
# its source tree. Called with -DBUILD_DIR=<logtrace build> -DSOURCE_DIR=<logtrace source>
# -DWORK_DIR=<scratch directory>.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
foreach(mode package subdirectory)
  set(args -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix)
  if(mode STREQUAL "subdirectory")
    set(args -DLOGTRACE_SOURCE_DIR=${SOURCE_DIR})
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/consumer
                          -B ${WORK_DIR}/${mode} ${args}
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(rc EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/${mode}
                    RESULT_VARIABLE rc OUTPUT_QUIET)
  endif()
  if(rc EQUAL 0)
    execute_process(COMMAND ${WORK_DIR}/${mode}/consumer WORKING_DIRECTORY ${WORK_DIR}
                    RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the consumer built as a ${mode} failed (${rc})")
  endif()
  message(STATUS "consumer through the ${mode}: ok")
endforeach()
