// The Flash module: a movie reads and sets its own movie's variables, calls its functions and
// loads movies into its levels, through objects that carry no state.
#pragma once

#include "core/module.h"

class qelFlash {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
