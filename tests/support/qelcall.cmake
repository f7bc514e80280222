# The runner of the qelcall transcript tests: each test script (run as cmake -DQELCALL=<qelcall>
# ... -P script.cmake) includes this file and keeps only its own cases. qelcall reads one call
# array a line and prints a line for each reply, event and message; a case gives the calls and
# the exact text it must print.
#
#   qelcall_output(<var> <calls> [<qelcall option>...])
#       runs qelcall with the options on the calls, one call a line (a ";" in a call stays in
#       it; the last line's newline may be left out), and sets <var> to what it printed; an exit
#       status other than 0 fails the test, naming the calls.
#   qelcall_expect(<actual> <expected>)
#       fails the test with both texts unless they are the same.
#   qelcall_check(<calls> <expected> [<qelcall option>...])
#       the two together: what qelcall prints for the calls must be <expected>.
#   qelcall_check_apart(<calls> <expected> [<qelcall option>...])
#       the same for the asynchronous road, with the replies and the events compared apart: each
#       keeps its order (the events of one thread), but a command that runs ahead of the lines
#       still being read can have its event printed between later replies.
#
# QELCALL may be a command line (e.g. cmake -E env ... qelcall); the options in QELCALL_OPTIONS,
# when the script sets it, go before those of each run. Every run
# is bounded by QELCALL_TIMEOUT seconds (120 unless the script sets it): the bound only ends a
# qelcall that hangs.
if(NOT DEFINED QELCALL_TIMEOUT)
  set(QELCALL_TIMEOUT 120)
endif()

function(qelcall_output out_var calls)
  string(REGEX REPLACE "\n$" "" lines "${calls}")  # echo ends the last line
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${lines}" COMMAND ${QELCALL} ${QELCALL_OPTIONS} ${ARGN}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT ${QELCALL_TIMEOUT})
  if(NOT rc EQUAL 0)
    set(options ${QELCALL_OPTIONS} ${ARGN})
    list(JOIN options " " options)
    message(FATAL_ERROR "qelcall ${options} exited with ${rc} for\n${calls}\nafter printing\n${out}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

function(qelcall_expect actual expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "qelcall printed\n${actual}\nexpected\n${expected}")
  endif()
endfunction()

function(qelcall_check calls expected)
  qelcall_output(out "${calls}" ${ARGN})
  if(NOT out STREQUAL expected)
    set(options ${QELCALL_OPTIONS} ${ARGN})
    list(JOIN options " " options)
    message(FATAL_ERROR "qelcall ${options} printed\n${out}\nfor\n${calls}\nexpected\n${expected}")
  endif()
endfunction()

function(qelcall_replies_then_events text result)
  string(REGEX MATCHALL "reply[^\n]*\n" replies "${text}")
  string(REGEX MATCHALL "event[^\n]*\n" events "${text}")
  string(REGEX MATCHALL "[^\n]*\n" lines "${text}")
  list(LENGTH lines all)
  list(LENGTH replies nr)
  list(LENGTH events ne)
  math(EXPR other "${all} - ${nr} - ${ne}")
  string(CONCAT joined ${replies} ${events} "other lines: ${other}\n")
  set(${result} "${joined}" PARENT_SCOPE)
endfunction()

function(qelcall_check_apart calls expected)
  qelcall_output(out "${calls}" ${ARGN})
  qelcall_replies_then_events("${out}" out)
  qelcall_replies_then_events("${expected}" expected)
  qelcall_expect("${out}" "${expected}")
endfunction()
