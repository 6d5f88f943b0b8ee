# Print's format check with one compiler: the host of tests/print_misuse.cpp compiles when
# it uses Print rightly and fails with the format library's diagnostic for each misuse.
# With -DLIBRARY=<shared library>, the wrapper host is built with the compiler too, linked
# against the library (built by another compiler), and run.
# Called with -DCXX=<compiler> -DSOURCE_DIR=<tree> -DFMT_INCLUDE=<dir> -DWORK_DIR=<dir>.
set(flags -std=c++20 -DFMT_HEADER_ONLY -I${SOURCE_DIR}/include -isystem ${FMT_INCLUDE})
foreach(misuse 0 1 2 3 4)
  execute_process(
    COMMAND ${CXX} ${flags} -fsyntax-only -DLOGTRACE_MISUSE=${misuse}
            ${SOURCE_DIR}/tests/print_misuse.cpp
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(misuse EQUAL 0)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${CXX}: the right use of Print does not compile:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    message(FATAL_ERROR "${CXX}: misuse ${misuse} of Print compiles")
  elseif(NOT out MATCHES "on_error|format_error|consteval")
    message(FATAL_ERROR "${CXX}: misuse ${misuse} fails, but not at the format check:\n${out}")
  endif()
endforeach()
message(STATUS "${CXX}: every misuse of Print is a compile error")

if(LIBRARY)
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR}/logs)
  get_filename_component(library_dir ${LIBRARY} DIRECTORY)
  execute_process(
    COMMAND ${CXX} ${flags} -O1 -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Werror
            ${SOURCE_DIR}/tests/wrapper_host.cpp -o ${WORK_DIR}/wrapper_host ${LIBRARY}
            -Wl,-rpath,${library_dir} -pthread
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CXX}: the wrapper host does not build:\n${out}")
  endif()
  execute_process(COMMAND ${WORK_DIR}/wrapper_host ${WORK_DIR}/logs/
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CXX}: the wrapper host fails:\n${out}")
  endif()
  message(STATUS "${CXX}: ${out}")
endif()
