# The Browser commands through qelcall: its form has no window, so a create that passes its
# rectangle gives an id and an unopened browser, whose getters give the neutral results.
set(input [=[
["qel.Browser.create", "10", "20", "w", "200", "about:blank", true]
["qel.Browser.create", "10", "20", "300", "200", "about:blank"]
["qel.Browser.create", "10", "20", "300", "200", "about:blank", true]
["qel.Browser.get_x", 1]
["qel.Browser.get_visible", 1]
["qel.Browser.get_url", 7]
["qel.Browser.get_favorites", 1]
["qel.Browser.goto", 1]
["qel.Browser.goto", 1, "javascript:alert(1)"]
["qel.Browser.close", 1]
["qel.Browser.get_title", 1]
]=])
set(expected "reply -1
reply -1
reply 1
reply 0
reply false
reply \"\"
reply [ ]
reply 0
reply 0
reply 0
reply \"\"
")
file(WRITE ${WORK}/input.txt "${input}")
execute_process(COMMAND ${QELCALL} --quiet 50 INPUT_FILE ${WORK}/input.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qelcall exited with ${rc}:\n${out}")
endif()
if(NOT out STREQUAL "${expected}")
  message(FATAL_ERROR "qelcall printed\n${out}\nexpected\n${expected}")
endif()
