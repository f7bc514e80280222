// The Zip module: packs folders into zip archives and unpacks them.
#pragma once

#include "core/module.h"

class qelZip {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
