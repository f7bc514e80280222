// The DLL module's command table. The commands read no arguments: a library named by a movie
// would run native code of the movie's choosing.
#include "modules/dll/qeldll.h"

#include "core/moduleframe.h"

namespace {

qelVariant MinusOne(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }
qelVariant Zero(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }

}  // namespace

module_t qelDll::g_module = {&qelDll::Initialise, &qelDll::Shutdown, nullptr, 0};

module_t* qelDll::GetModule() {
    if (!g_module.Initialise) g_module = {&Initialise, &Shutdown, nullptr, 0};
    return &g_module;
}

bool qelDll::Initialise() {
    struct Entry {
        const char* name;
        command_fn command;
    };
    static const Entry kCommands[] = {
        {"qel.DLL.create", MinusOne}, {"qel.DLL.addParameter", MinusOne}, {"qel.DLL.call", Zero},
        {"qel.DLL.clear", Zero},      {"qel.DLL.close", Zero},
    };
    for (const Entry& entry : kCommands) ModuleAddCommand(g_module, entry.name, entry.command, ProxyCallback);
    return true;
}

void qelDll::Shutdown() { ModuleClear(g_module); }
