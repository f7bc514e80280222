// The Input module: the mouse pointer (position, moves, synthetic clicks, cursor hiding) and
// the joystick family, which answers with constants.
#pragma once

#include "core/module.h"

class qelInput {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};

// Joystick events of a form: none reach a form on this platform.
class qelJoystick {
public:
    static void OnEvent() {}
};
