// The Clipboard module: clears the system clipboard, puts text on it, and posts the copy, cut
// and paste key chords (Control+C, X, V).
#pragma once

#include "core/module.h"

class qelClipboard {
public:
    static module_t* GetModule();
    static bool Initialise();
    static void Shutdown();

    static module_t g_module;
};
