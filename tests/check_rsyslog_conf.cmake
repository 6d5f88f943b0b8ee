# Each shipped rsyslog file passes rsyslogd's own check (rsyslogd -N1) as it is meant to be
# used: one labelled a drop-in ("A drop-in: put it into /etc/rsyslog.d/") included by a main
# configuration that sets the work directory, and by Debian's rsyslog.conf where there is
# one; any other on its own. Called with -DSOURCE_DIR=<logtrace source>
# -DWORK_DIR=<scratch directory>.
cmake_minimum_required(VERSION 3.21)
find_program(rsyslogd rsyslogd PATHS /usr/sbin /sbin)
if(NOT rsyslogd)
  message("SKIPPED: rsyslogd is not installed")
  return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/work)

# rsyslogd -N1 on a configuration: status 0 and no word but its version and its end.
function(check what conf)
  execute_process(COMMAND ${rsyslogd} -N1 -f ${conf} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "rsyslogd: version [^\n]*config validation run[^\n]*\n" "" rest "${out}")
  string(REGEX REPLACE "rsyslogd: End of config validation run. Bye.\n" "" rest "${rest}")
  if(NOT rc EQUAL 0 OR NOT rest STREQUAL "")
    message(FATAL_ERROR "rsyslogd -N1 on ${what} (${rc}):\n${out}")
  endif()
  message(STATUS "rsyslogd -N1: ${what}: ok")
endfunction()

file(GLOB confs ${SOURCE_DIR}/tools/rsyslog/*.conf)
if(NOT confs)
  message(FATAL_ERROR "no configuration in ${SOURCE_DIR}/tools/rsyslog")
endif()
foreach(conf ${confs})
  get_filename_component(name ${conf} NAME_WE)
  file(READ ${conf} text)
  if(NOT text MATCHES "# A drop-in: put it into /etc/rsyslog.d/")
    check(${name} ${conf})
    continue()
  endif()
  file(WRITE ${WORK_DIR}/${name}-main.conf
       "global(workDirectory=\"${WORK_DIR}/work\")\ninclude(file=\"${conf}\")\n")
  check("${name} as a drop-in" ${WORK_DIR}/${name}-main.conf)
  if(EXISTS /etc/rsyslog.conf)
    file(READ /etc/rsyslog.conf debian)
    string(REGEX REPLACE "\n[$]IncludeConfig [^\n]*" "\n$IncludeConfig ${conf}" debian "${debian}")
    if(NOT debian MATCHES "IncludeConfig ${conf}")
      message(FATAL_ERROR "/etc/rsyslog.conf includes no drop-in directory")
    endif()
    file(WRITE ${WORK_DIR}/${name}-system.conf "${debian}")
    check("${name} under /etc/rsyslog.conf" ${WORK_DIR}/${name}-system.conf)
  endif()
endforeach()
