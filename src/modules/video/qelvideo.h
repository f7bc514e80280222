// The Video module: a second, smaller command set over the QuickTime module's movie player,
// with a create that takes an id as soon as the view's rectangle is known, loading a new file
// into an existing view, and volume and duration as Doubles. Work runs on the main thread.
#pragma once

#include "core/module.h"
#include "core/moduleframe.h"
#include "modules/quicktime/quicktimecocoa.h"

class qelVideo {
public:
    static module_t* GetModule();
    static bool Initialise();
    // Forgets every player's view and movie (the pipelines stop, the views stay).
    static void Shutdown();

    static ObjectTable<QuickTimeCocoa> g_mVideo;
    static module_t g_module;
};
