// The QuickTime module: a movie player placed in the calling form, with playback, sound,
// position and geometry commands. Every command's work runs on the main thread.
#pragma once

#include "core/module.h"
#include "core/moduleframe.h"
#include "modules/quicktime/quicktime.h"

class qelQuickTime {
public:
    static module_t* GetModule();
    static bool Initialise();
    // Forgets every player's view and movie (the pipelines stop, the views stay), then empties
    // the table.
    static void Shutdown();

    static ObjectTable<QuickTime> g_mQuickTime;
    static module_t g_module;
};
