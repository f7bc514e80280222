// The COMPort module: keeps the names of serial-port communication, which this platform does not
// offer to movies. "create" makes an event target that nothing ever reports through; every other
// command answers a constant and no port is opened.
#pragma once

#include "core/eventdispatcher.h"
#include "core/module.h"
#include "core/moduleframe.h"

class qelComPort {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
    static ObjectTable<EventDispatcher> g_mDispatcher;
};

// The name the built-in module list uses.
using qelCOMPort = qelComPort;
