// The Network module: connectivity and address queries ("qel.Network"), the TCP file server and
// client ("qel.Network.TCP.FileServer") and UDP datagrams ("qel.Network.UDP.Socket").
#pragma once

#include "core/module.h"

class qelNetwork {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
