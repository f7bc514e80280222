// The DX9 module's command table: constants, whatever the arguments.
#include "modules/dx9/qeldx9.h"

#include "core/moduleframe.h"

namespace {

qelVariant create(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }
qelVariant enable(const vorn4CallInfo_t*, int, qelVariant*) { return NewBool(false); }
qelVariant disable(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }
qelVariant enumerateModes(const vorn4CallInfo_t*, int, qelVariant*) { return qelVariantNewArray(); }

}  // namespace

module_t qelDX9::g_module = {qelDX9::Initialise, qelDX9::Shutdown, nullptr, 0};

module_t* qelDX9::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelDX9::Initialise() {
    ModuleAddCommand(g_module, "qel.DX9.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.DX9.enable", enable, ProxyCallback);
    ModuleAddCommand(g_module, "qel.DX9.disable", disable, ProxyCallback);
    ModuleAddCommand(g_module, "qel.DX9.enumerateModes", enumerateModes, ProxyCallback);
    return true;
}

void qelDX9::Shutdown() {
    ModuleClear(g_module);
}
