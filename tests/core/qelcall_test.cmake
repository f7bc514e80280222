# Runs qelcall on a few lines and compares what it prints.
function(check input expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${input}" COMMAND ${QELCALL} --quiet 50
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 30)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "qelcall exited with ${rc} for ${input}")
  endif()
  if(NOT out STREQUAL "${expected}")
    message(FATAL_ERROR "qelcall printed\n${out}\nfor ${input}, expected\n${expected}")
  endif()
endfunction()
check("[\"qel.nosuch\"]" "message Message: Error: Couldn't resolve command 'qel.nosuch()'!\nreply-default\n")
check("[]" "reply-empty\n")

# --until waits for an event that never comes only as long as the time-out.
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "[]" COMMAND ${QELCALL} --until onNever --timeout 300
                OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 30)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "reply-empty\n")
  message(FATAL_ERROR "qelcall --until printed\n${out}\n(exit ${rc})")
endif()
