// The RealMedia module: the command family of an embedded RealMedia player, which this platform
// does not have. Every command answers with a constant.
#pragma once

#include "core/module.h"
#include "modules/mediaplayer/inertcommands.h"

#include <cstddef>

class qelRealMedia {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    // The commands in registration order, with their answers.
    static const inert::Command kCommands[];
    static const size_t kCommandCount;

    static module_t g_module;
};
