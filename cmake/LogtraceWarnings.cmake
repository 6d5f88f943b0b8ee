# One warnings set for every target of the project; warnings are errors.
function(logtrace_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion
                           -Wsign-conversion -Wshadow -Wformat=2 -Werror)
  endif()
endfunction()
