// The COMPort module's command table.
#include "modules/comport/qelcomport.h"

#include <memory>

namespace {

qelVariant Create(const vorn4CallInfo_t* call, int argc, qelVariant*) {
    if (argc != 0 || !call) return NewInt(-1);
    return NewInt(qelComPort::g_mDispatcher.Add(std::make_shared<EventDispatcher>(call->formId, call->instanceId)));
}

qelVariant Zero(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }
qelVariant NoPorts(const vorn4CallInfo_t*, int, qelVariant*) { return NewString(""); }

}  // namespace

module_t qelComPort::g_module = {&qelComPort::Initialise, &qelComPort::Shutdown, nullptr, 0};
ObjectTable<EventDispatcher> qelComPort::g_mDispatcher;

module_t* qelComPort::GetModule() {
    if (!g_module.Initialise) g_module = {&Initialise, &Shutdown, nullptr, 0};
    return &g_module;
}

bool qelComPort::Initialise() {
    struct Entry {
        const char* name;
        command_fn command;
    };
    static const Entry kCommands[] = {
        {"qel.COMPort.create", Create},
        {"qel.COMPort.open", Zero},
        {"qel.COMPort.close", Zero},
        {"qel.COMPort.send", Zero},
        {"qel.COMPort.sendFileContents", Zero},
        {"qel.COMPort.sendHEXData", Zero},
        {"qel.COMPort.setBreak", Zero},
        {"qel.COMPort.setDTR", Zero},
        {"qel.COMPort.setRTS", Zero},
        {"qel.COMPort.setXON", Zero},
        {"qel.COMPort.setXOFF", Zero},
        {"qel.COMPort.unsetBreak", Zero},
        {"qel.COMPort.unsetDTR", Zero},
        {"qel.COMPort.unsetRTS", Zero},
        {"qel.COMPort.useThreshold", Zero},
        {"qel.COMPort.setEcho", Zero},
        {"qel.COMPort.get_ports", NoPorts},
        {"qel.COMPort.setrxBuffer", Zero},
        {"qel.COMPort.useLineMode", Zero},
    };
    for (const Entry& entry : kCommands) ModuleAddCommand(g_module, entry.name, entry.command, ProxyCallback);
    return true;
}

void qelComPort::Shutdown() {
    ModuleClear(g_module);
    g_mDispatcher.Clear();
}
