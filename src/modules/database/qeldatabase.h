// The Database module: MySQL client connections and SQLite database files.
#pragma once

#include "core/module.h"

class qelDatabase {
public:
    // The module record; refilled after a shut-down so that the module can start again.
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
