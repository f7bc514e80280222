// The Encryption module: Blowfish for texts and files under a key of the movie's own.
#pragma once

#include "core/module.h"

class qelEncryption {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
