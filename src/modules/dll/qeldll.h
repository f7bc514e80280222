// The DLL module: keeps the names of native library calls, which this platform does not offer to
// movies. Every command answers a constant; no library is loaded.
#pragma once

#include "core/module.h"

class qelDll {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};

// The name the built-in module list uses.
using qelDLL = qelDll;
