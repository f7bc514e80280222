#include "modules/application/inertfamilies.h"

#include "core/moduleframe.h"

#include <atomic>

namespace inertfamilies {
namespace {

// The one Screensaver of the process; its operations have no effect on this platform.
class Screensaver {
public:
    static Screensaver& GetSingleton() {
        static Screensaver screensaver;
        return screensaver;
    }
    void keyPressExits(bool) {}
    void mouseMoveExits(bool) {}
};

std::atomic<int> g_IdScreensaver{0};

qelVariant MakesNothing(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }
qelVariant NoEffect(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }

qelVariant screensaverCreate(const vorn4CallInfo_t*, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_IdScreensaver++);
}

qelVariant keyPressExits(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (argc == 2 && argv) Screensaver::GetSingleton().keyPressExits(ArgBool(argv[1]));
    return NewInt(0);
}

qelVariant mouseMoveExits(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (argc == 2 && argv) Screensaver::GetSingleton().mouseMoveExits(ArgBool(argv[1]));
    return NewInt(0);
}

const char* const kKioskCommands[] = {
    "qel.Application.Kiosk.disableAltEsc",        "qel.Application.Kiosk.disableAltF4",
    "qel.Application.Kiosk.disableAltTab",        "qel.Application.Kiosk.disableAppKey",
    "qel.Application.Kiosk.disableCtrlAltDel",    "qel.Application.Kiosk.disableCtrlEsc",
    "qel.Application.Kiosk.disableRMouseButton",  "qel.Application.Kiosk.disableWindowsDesktop",
    "qel.Application.Kiosk.disableWindowsStartButton", "qel.Application.Kiosk.disableWindowsTaskbar",
    "qel.Application.Kiosk.disableWinKey",        "qel.Application.Kiosk.enableAltEsc",
    "qel.Application.Kiosk.enableAltF4",          "qel.Application.Kiosk.enableAltTab",
    "qel.Application.Kiosk.enableAppKey",         "qel.Application.Kiosk.enableCtrlAltDel",
    "qel.Application.Kiosk.enableCtrlEsc",        "qel.Application.Kiosk.enableRMouseButton",
    "qel.Application.Kiosk.enableWindowsDesktop", "qel.Application.Kiosk.enableWindowsStartButton",
    "qel.Application.Kiosk.enableWindowsTaskbar", "qel.Application.Kiosk.enableWinKey",
    "qel.Application.Kiosk.installLoginScreen",   "qel.Application.Kiosk.uninstallLoginScreen",
};

}  // namespace

void Register(module_t& module) {
    ModuleAddCommand(module, "qel.Application.Kiosk.create", MakesNothing, ProxyCallback);
    for (const char* name : kKioskCommands) ModuleAddCommand(module, name, NoEffect, ProxyCallback);
    ModuleAddCommand(module, "qel.Application.Timer.create", MakesNothing, ProxyCallback);
    ModuleAddCommand(module, "qel.Application.Timer.start", NoEffect, ProxyCallback);
    ModuleAddCommand(module, "qel.Application.Timer.stop", NoEffect, ProxyCallback);
    ModuleAddCommand(module, "qel.Application.Timer.stopAll", NoEffect, ProxyCallback);
    ModuleAddCommand(module, "qel.Application.Screensaver.create", screensaverCreate, ProxyCallback);
    ModuleAddCommand(module, "qel.Application.Screensaver.keyPressExits", keyPressExits, ProxyCallback);
    ModuleAddCommand(module, "qel.Application.Screensaver.mouseMoveExits", mouseMoveExits, ProxyCallback);
}

}  // namespace inertfamilies
