// The DX9 module: a graphics facility this platform does not have. Its commands stay
// registered and answer constants, so that movies made for other platforms run.
#pragma once

#include "core/module.h"

class qelDX9 {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
