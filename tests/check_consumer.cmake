# Builds and runs the consumer project against an installed copy of logtrace and against
# its source tree, with the library shared (the build given) and static (a build of its
# own with BUILD_SHARED_LIBS=OFF). In the source tree logtrace stays out of the host's
# way: the host's build makes neither the reader nor test-only targets, and its install
# holds the host's program only, unless the host asks for logtrace's (LOGTRACE_INSTALL).
# Called with -DBUILD_DIR=<logtrace build> -DSOURCE_DIR=<logtrace source>
# -DWORK_DIR=<scratch directory>.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()

# The host's install, and what its build made besides the host.
function(check_host_install build kind)
  set(host_prefix ${build}-prefix)
  run("the host's install (${kind})" ${CMAKE_COMMAND} --install ${build} --prefix ${host_prefix})
  file(GLOB_RECURSE installed RELATIVE ${host_prefix} ${host_prefix}/*)
  list(SORT installed)
  if(kind STREQUAL "shared")
    set(expected bin/consumer)  # logtrace's install rules are off
    if(NOT installed STREQUAL expected)
      message(FATAL_ERROR "the host's install holds more than the host: ${installed}")
    endif()
  else()
    # Asked for with LOGTRACE_INSTALL: the library and its package, but no reader.
    foreach(wanted "bin/consumer" "include/logtrace.h" "lib[^;]*/liblogtrace\\.a"
                   "lib[^;]*/cmake/logtrace/logtraceConfig.cmake" "lib[^;]*/pkgconfig/logtrace.pc")
      if(NOT installed MATCHES "(^|;)${wanted}(;|$)")
        message(FATAL_ERROR "LOGTRACE_INSTALL=ON did not install ${wanted}: ${installed}")
      endif()
    endforeach()
    if(installed MATCHES "logtrace-cat")
      message(FATAL_ERROR "the host's install holds the reader: ${installed}")
    endif()
  endif()
  file(GLOB_RECURSE made ${build}/*logtrace-cat ${build}/*logtrace_static* ${build}/*example*)
  if(made)
    message(FATAL_ERROR "the host's build made more than the library: ${made}")
  endif()
endfunction()

# The static library, built as a user who wants one would build it.
run("configuring a static logtrace" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/static-build
    -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DLOGTRACE_BUILD_TESTS=OFF
    -DLOGTRACE_BUILD_BENCH=OFF -DLOGTRACE_BUILD_EXAMPLES=OFF)
run("building a static logtrace" ${CMAKE_COMMAND} --build ${WORK_DIR}/static-build)

foreach(kind shared static)
  set(build ${BUILD_DIR})
  set(shared ON)
  if(kind STREQUAL "static")
    set(build ${WORK_DIR}/static-build)
    set(shared OFF)
  endif()
  set(prefix ${WORK_DIR}/${kind}/prefix)
  run("cmake --install (${kind})" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
  file(GLOB libraries ${prefix}/lib*/liblogtrace.*)
  if(kind STREQUAL "static" AND NOT libraries MATCHES "\\.a")
    message(FATAL_ERROR "the static build installed no static library: ${libraries}")
  endif()
  foreach(mode package subdirectory)
    set(args -DCMAKE_PREFIX_PATH=${prefix} -DBUILD_SHARED_LIBS=${shared})
    if(mode STREQUAL "subdirectory")
      list(APPEND args -DLOGTRACE_SOURCE_DIR=${SOURCE_DIR})
      if(kind STREQUAL "static")
        list(APPEND args -DLOGTRACE_INSTALL=ON)
      endif()
    endif()
    run("the consumer as a ${mode} (${kind}): configure" ${CMAKE_COMMAND}
        -S ${SOURCE_DIR}/tests/consumer -B ${WORK_DIR}/${kind}/${mode} ${args})
    run("the consumer as a ${mode} (${kind}): build" ${CMAKE_COMMAND} --build
        ${WORK_DIR}/${kind}/${mode})
    execute_process(COMMAND ${WORK_DIR}/${kind}/${mode}/consumer WORKING_DIRECTORY ${WORK_DIR}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "the consumer built as a ${mode} (${kind}) failed (${rc})")
    endif()
    if(mode STREQUAL "subdirectory")
      check_host_install(${WORK_DIR}/${kind}/${mode} ${kind})
    endif()
    message(STATUS "consumer through the ${mode} (${kind}): ok")
  endforeach()

  # Without CMake: the compiler with what pkg-config says (--static for the static one).
  file(GLOB pc_file ${prefix}/*/pkgconfig/logtrace.pc ${prefix}/*/*/pkgconfig/logtrace.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  set(pc_args --cflags --libs logtrace)
  if(kind STREQUAL "static")
    list(PREPEND pc_args --static)
  endif()
  execute_process(COMMAND pkg-config ${pc_args} OUTPUT_VARIABLE flags
                  RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config does not know logtrace (${pc_file})")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND pkg-config --variable=libdir logtrace OUTPUT_VARIABLE libdir
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  run("the consumer with pkg-config (${kind}): build" c++ ${SOURCE_DIR}/tests/consumer/main.cpp
      ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/${kind}/pkgconfig-consumer)
  if(kind STREQUAL "static")
    execute_process(COMMAND nm -D ${WORK_DIR}/${kind}/pkgconfig-consumer OUTPUT_VARIABLE dynamic)
    if(dynamic MATCHES "CSysLog")
      message(FATAL_ERROR "the static consumer takes the loggers from a shared library")
    endif()
  endif()
  run("the consumer with pkg-config (${kind})" ${WORK_DIR}/${kind}/pkgconfig-consumer)
  message(STATUS "consumer through pkg-config (${kind}): ok")
endforeach()
