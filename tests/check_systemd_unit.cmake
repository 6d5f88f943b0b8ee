# The follower's systemd unit as the install writes it: it names the installed reader,
# runs as an account of its own with the hardening systemd-analyze security asks for, and
# passes systemd-analyze verify (as the template and as an instance). Called with
# -DBUILD_DIR=<logtrace build> -DWORK_DIR=<scratch directory>.
cmake_minimum_required(VERSION 3.21)
find_program(analyze systemd-analyze)
if(NOT analyze)
  message("SKIPPED: systemd-analyze is not installed (Debian's systemd package has it)")
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
set(unit ${prefix}/lib/systemd/system/logtrace-follow@.service)
file(READ ${unit} text)
if(NOT text MATCHES "\nExecStart=${prefix}/bin/logtrace-cat --follow ")
  message(FATAL_ERROR "the unit does not start the installed reader ${prefix}/bin/logtrace-cat")
endif()
foreach(line "User=%i" "NoNewPrivileges=yes" "ProtectSystem=strict" "StateDirectory=logtrace/%i"
             "LogsDirectory=logtrace/%i")
  if(NOT text MATCHES "\n${line}\n")
    message(FATAL_ERROR "the unit lacks ${line}")
  endif()
endforeach()
# Under ProtectSystem=strict the state and logs directories are the only writable ones.
if(text MATCHES "\nReadWritePaths=")
  message(FATAL_ERROR "the unit makes more writable than its state and spool")
endif()

# An instance too: the specifiers filled in as systemd fills them in.
file(COPY_FILE ${unit} ${WORK_DIR}/logtrace-follow@myservice.service)
foreach(file ${unit} ${WORK_DIR}/logtrace-follow@myservice.service)
  execute_process(COMMAND ${analyze} verify ${file} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify ${file} (${rc}):\n${out}")
  endif()
  # Exposure 0.0 (safe) to 10.0 (exposed): at most 0.9.
  execute_process(COMMAND ${analyze} security --offline=yes --threshold=9 ${file}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "systemd-analyze security ${file} (${rc}):\n${out}")
  endif()
  string(REGEX MATCH "Overall exposure level[^\n]*" level "${out}")
  message(STATUS "${level}")
endforeach()
