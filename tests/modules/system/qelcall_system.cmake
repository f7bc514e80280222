# The System commands' answers through qelcall without a display: ids, facts, neutral answers for
# unknown ids and wrong counts, a shell command's output, and the constant families.
#   cmake -DQELCALL=... -P qelcall_system.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../support/qelcall.cmake)
set(QELCALL ${CMAKE_COMMAND} -E env --unset=DISPLAY ${QELCALL})
set(QELCALL_OPTIONS --quiet 50)
set(QELCALL_TIMEOUT 60)

qelcall_check([=[
["qel.System.create"]
["qel.System.create", "x", 2]
["qel.System.Paths.create"]
["qel.System.get_computerCompany", 0]
["qel.System.get_computerCompany", 9]
["qel.System.get_CPUSpeed", 9]
["qel.System.getHDSerial", 0, "C:"]
["qel.System.getHDSerial", 0]
["qel.System.getFreeSpace", 0, "1a"]
["qel.System.getVolumeName", 0, 0]
["qel.System.getWaveVolume", 0]
["qel.System.getWindowList", 0, 1]
["qel.System.logOff", 0, "ask", ""]
["qel.System.execStdOut", 0, "printf 'a\\nb\\n'"]
["qel.System.execStdOut", 0, "true"]
["qel.System.Paths.get_windows", 0]
["qel.System.Paths.get_sandbox", 0, 1]
["qel.System.Registry.create", 1, 2, 3, 4, 5]
["qel.System.Registry.loadBoolean"]
["qel.System.Registry.getKeyNames"]
["qel.System.VBScript.execute", "MsgBox 1"]
["qel.System.getResolution", 0]
["qel.System.setResolution", 0, 1280, 1024, 24, 0]
["qel.System.get_screenWidth", 0]
]=] [=[
reply 0
reply 1
reply 0
reply "Apple"
reply ""
reply -1
reply "0"
reply ""
reply 0
reply ""
reply -1
reply [ ]
reply 0
reply "a\nb\n"
reply ""
reply ""
reply ""
reply -1
reply ""
reply [ ]
reply ""
reply [ ]
reply ""
reply -1
]=])
