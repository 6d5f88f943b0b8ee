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

# Without CMake: the compiler with what pkg-config says.
file(GLOB pc_file ${WORK_DIR}/prefix/*/pkgconfig/logtrace.pc ${WORK_DIR}/prefix/*/*/pkgconfig/logtrace.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND pkg-config --cflags --libs logtrace OUTPUT_VARIABLE flags
                RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know logtrace (${pc_file})")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
execute_process(COMMAND c++ ${SOURCE_DIR}/tests/consumer/main.cpp ${flags}
                        -o ${WORK_DIR}/pkgconfig-consumer RESULT_VARIABLE rc)
if(rc EQUAL 0)
  execute_process(COMMAND pkg-config --variable=libdir logtrace OUTPUT_VARIABLE libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ENV{LD_LIBRARY_PATH} ${libdir})
  execute_process(COMMAND ${WORK_DIR}/pkgconfig-consumer WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE rc)
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer built with pkg-config failed (${rc})")
endif()
message(STATUS "consumer through pkg-config: ok")
