# qv_set_warnings(target): the project's warning level on one of its own targets.
function(qv_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
