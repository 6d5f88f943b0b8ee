# Fails unless every symbol the shared library exports belongs to a logger class or is
# one of the C interface's functions, and unless every one of those is there: their
# names never change within a major version.
# Called with -DLIBRARY=<file> -DWINDOWS=<bool>.
if(WINDOWS)
  execute_process(COMMAND x86_64-w64-mingw32-objdump -p ${LIBRARY}
                  OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(.*)" table "${dump}")
  set(table "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")  # up to the first blank line
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
  set(names "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" entry "${entry}")
    list(APPEND names "${entry}")
  endforeach()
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
set(c_interface
  logtrace_version
  logtrace_plain_new logtrace_plain_free logtrace_plain_set_log_mark
  logtrace_plain_set_log_file_path logtrace_plain_set_log_max_size
  logtrace_plain_set_max_log_size_in_mb logtrace_plain_set_retention
  logtrace_plain_remove_old_files logtrace_plain_set_durable logtrace_plain_log logtrace_plain_vlog
  logtrace_plain_set_compression logtrace_plain_set_compression_delay
  logtrace_plain_compress_old_files logtrace_plain_set_min_free_space
  logtrace_ext_new logtrace_ext_free logtrace_ext_instance logtrace_ext_set_log_mark
  logtrace_ext_set_log_file_path logtrace_ext_set_log_max_size logtrace_ext_set_retention
  logtrace_ext_remove_old_files logtrace_ext_set_durable logtrace_ext_enable logtrace_ext_set_level
  logtrace_ext_get_level logtrace_ext_log logtrace_ext_vlog
  logtrace_ext_set_compression logtrace_ext_set_compression_delay logtrace_ext_compress_old_files
  logtrace_ext_set_min_free_space
  logtrace_plain_set_write_context logtrace_plain_set_line_escape logtrace_plain_log_text
  logtrace_ext_set_write_context logtrace_ext_set_line_escape logtrace_ext_log_text
  logtrace_context_push logtrace_context_pop logtrace_context_capture logtrace_context_restore)
set(stripped "")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  list(APPEND stripped "${name}")
  list(FIND c_interface "${name}" known)
  if(NOT name MATCHES "CSysLog" AND known EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} exports ${name}, which is no logger member")
  endif()
endforeach()
foreach(name IN LISTS c_interface)
  list(FIND stripped "${name}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not export ${name} of the C interface")
  endif()
endforeach()
message(STATUS "${count} exports: logger members and the C interface")
