// The System module: facts about the machine, its user and its volumes, the user's special
// folders, the display's modes, the master volume, opening documents and running shell
// commands, and the families kept for movies written for other systems (registry, DirectX,
// VBScript), which answer constants.
#pragma once

#include "core/module.h"

class qelSystem {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    // Empties both object tables (the id counters go on) and puts back a display mode that a
    // movie changed.
    static void Shutdown();

    static module_t g_module;
};
