# Fails unless every symbol the shared library exports belongs to a logger class.
# Called with -DLIBRARY=<file> -DWINDOWS=<bool>.
if(WINDOWS)
  execute_process(COMMAND x86_64-w64-mingw32-objdump -p ${LIBRARY}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(.*)" table "${dump}")
  set(table "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")  # up to the first blank line
  string(REGEX MATCHALL "[^ \t\n\\]]+\n" names "${table}\n")
else()
  execute_process(COMMAND nm -D --defined-only --format=just-symbols ${LIBRARY}
                  OUTPUT_VARIABLE table RESULT_VARIABLE rc)
  string(REGEX MATCHALL "[^\n]+" names "${table}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read the exports of ${LIBRARY}")
endif()
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} exports nothing")
endif()
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  if(NOT name MATCHES "CSysLog")
    message(FATAL_ERROR "${LIBRARY} exports ${name}, which is no logger member")
  endif()
endforeach()
message(STATUS "${count} exports, all logger members")
