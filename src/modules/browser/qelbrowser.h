// The Browser module: web views that movies lay over their forms.
#pragma once

#include "core/module.h"

class qelBrowser {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
