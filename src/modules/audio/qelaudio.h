// The Audio module: records sound from the default input into AAC files (M4A), with one
// recorder for the whole application.
#pragma once

#include "core/module.h"
#include "modules/audio/caudioapi.h"

class qelAudio {
public:
    static module_t* GetModule();
    static bool Initialise();
    // Completes a running recording, then clears the module record.
    static void Shutdown();

    static CAudioAPI g_audio;
    static module_t g_module;
};
