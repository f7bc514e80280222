// The HTTP module: HTTP(S) downloads into a file or a text, in the background, with progress.
#pragma once

#include "core/module.h"

class qelHTTP {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();
    static module_t g_module;
};
