// The FTP module: FTP sessions for movies, with transfers in the background.
#pragma once

#include "core/module.h"

class qelFTP {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();
    static module_t g_module;
};
