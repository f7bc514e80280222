# Through qelcall: the replies of MacShell, Process, COMPort and DLL commands, synchronous and
# asynchronous, line for line.
#   cmake -DQELCALL=... -P qelcall_replies.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../support/qelcall.cmake)
set(QELCALL_TIMEOUT 60)

qelcall_check([=[
["qel.MacShell.create"]
["qel.MacShell.exec", 0, "echo hello"]
["qel.MacShell.output", 0]
["qel.MacShell.exitCode", 0]
["qel.MacShell.exec", 0, "echo oops >&2; exit 3"]
["qel.MacShell.output", 0]
["qel.MacShell.exitCode", 0]
["qel.MacShell.exec", 0, ""]
["qel.MacShell.output", 0]
["qel.MacShell.isRunning", 0]
["qel.MacShell.exec", 0]
["qel.Process.create", "/no/such/program", "", ""]
["qel.Process.create", "/bin/true", "", "/no/such/folder"]
["qel.Process.create", "/bin/true", ""]
["qel.Process.isOpen", 1]
["qel.Process.kill", 1]
["qel.COMPort.create"]
["qel.COMPort.create", 5]
["qel.COMPort.create"]
["qel.COMPort.send", 99, "x"]
["qel.COMPort.get_ports"]
["qel.DLL.create", "libm.so.6"]
["qel.DLL.call", 0, "cos"]
]=] [=[
reply -1
reply 0
reply "hello\n"
reply "0"
reply 0
reply "oops\n"
reply "3"
reply 0
reply ""
reply false
reply 0
reply -1
reply -1
reply -1
reply false
reply false
reply 0
reply -1
reply 1
reply 0
reply ""
reply -1
reply 0
]=] --quiet 50)

qelcall_check_apart([=[
["qel.MacShell.create"]
["qel.MacShell.exec", 0, "true"]
["qel.MacShell.exec", 0, ""]
]=] [=[
reply-default
reply-default
reply-default
event onComplete 4 { }
event onError 4 { }
]=] --async --instance-id 4 --quiet 300)

# A command of 2048 bytes fails whole: "onError"; one of 2047 runs.
string(REPEAT "x" 2042 fill)
qelcall_check_apart("[\"qel.MacShell.create\"]
[\"qel.MacShell.exec\", 0, \"echo ${fill}\"]
[\"qel.MacShell.exec\", 0, \"echo ${fill}x\"]
" "reply-default
reply-default
reply-default
event onComplete 2 { }
event onError 2 { }
" --async --instance-id 2 --quiet 300)

# Before any create, a run reports nothing; the events of later runs go to the first creator.
qelcall_check([=[
["qel.MacShell.exec", 0, "true"]
]=] [=[
reply-default
]=] --async --instance-id 4 --quiet 300)
