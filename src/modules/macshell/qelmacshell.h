// The MacShell module: runs shell command lines for a movie and keeps their combined output and
// exit status; called asynchronously, a run reports "onComplete" or "onError". There is no object
// table: every command's id is read and ignored, and one event target serves the whole module.
#pragma once

#include "core/eventdispatcher.h"
#include "core/module.h"

#include <memory>
#include <mutex>

class qelMacShell {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
    // Filled by the first "qel.MacShell.create" and kept while the program runs.
    static std::shared_ptr<EventDispatcher> g_dispatcher;
    static std::mutex g_dispatcherMutex;
};
