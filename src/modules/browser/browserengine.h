// The web engine behind the Browser commands, kept out of the runtime's start: WebKitGTK and wx's
// web view (about ninety shared libraries) load with the first browser a movie makes.
//
// The engine (BrowserCocoa and the print road) is built as the loadable object
// libqelwebview.so. The runtime finds it in its bundle's Contents/Frameworks, or in the build
// folder it was built in; a program that links the engine's objects itself uses those. The
// object is never unloaded: its browsers' classes live in it.
//
// The object takes the runtime's core (the event dispatcher, the message seam, the form
// operations) from the executable that loads it, which therefore exports its symbols.
#pragma once

class Browser;

// What the engine gives: plain functions, so that no C++ object crosses before the first browser.
struct BrowserEngine {
    // A browser of the form, unopened; owned by the caller.
    Browser* (*makeBrowser)(int formId, int instanceId);
    // Pages print through the toolkit's print dialog from now on (the runtime's choice; tests
    // record instead).
    void (*usePrintDialog)();
};

// The engine's entry, the one symbol the object is asked for.
extern "C" const BrowserEngine* qelBrowserEngine();

namespace BrowserEngineLoader {

// The object's file name: in the bundle's Contents/Frameworks, else where the build made it.
constexpr const char* kFileName = "libqelwebview.so";

// The engine, loaded at the first call from any thread; null, with the loader's reason in the
// system log, when it cannot be loaded (then no browser opens).
const BrowserEngine* Get();
// Asks for the print dialog: at once when the engine is loaded, else when it loads.
void UsePrintDialog();

}  // namespace BrowserEngineLoader
