# The Application module's command table through qelcall, without a window or a package: its
# answers in order.
#   cmake -DQELCALL=... -P qelcall_application.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../support/qelcall.cmake)
set(QELCALL_TIMEOUT 60)

qelcall_check([=[
["qel.Application.create"]
["qel.Application.create",1]
["qel.Application.create"]
["qel.Application.setEnvVar",0,"QEL_T","x y"]
["qel.Application.getEnvVar",0,"QEL_T"]
["qel.Application.getEnvVar",0,"QEL_NO_SUCH"]
["qel.Application.getEnvVar",0]
["qel.Application.get_isMinimized"]
["qel.Application.getFormNames",0]
["qel.Application.set_ieversion",0,11]
["qel.Application.init",1,2]
["qel.Application.delay",0,-5]
["qel.Application.Screensaver.create"]
["qel.Application.Screensaver.create"]
["qel.Application.Screensaver.create"]
["qel.Application.Kiosk.create"]
["qel.Application.Timer.create",1]
["qel.Application.exit",0,"Quit","Really quit?"]
]=] [=[
reply 0
reply -1
reply 1
reply 0
reply "x y"
reply null
reply ""
reply true
reply [ "qelcall" ]
reply false
reply 0
reply 0
reply 0
reply 1
reply 2
reply -1
reply -1
message Quit: Really quit?
reply 0
]=])
