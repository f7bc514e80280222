// The Forms module: a movie works on any open form by its name (geometry, state, title,
// decorations, transparency, mask, status bar, dragging, drops and the form's movie).
#pragma once

#include "core/module.h"

class qelForms {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
