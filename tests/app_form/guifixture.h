// Support for the tests of real windows: the toolkit started with a display once per test
// program, an event loop run until a condition holds, a recorder of what forms send, form
// records made in memory, and a fake plug-in whose calls are recorded.
#pragma once

#include "app/vornformevents.h"
#include "platform/npapi/npapi.h"

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPackageForm;
class VornFormOSX;
class wxImage;

namespace guitest {

// Starts the GUI toolkit on $DISPLAY once; false (the test should skip) without a display.
bool EnsureGui();
// Runs the event loop (pending events, GTK's queue, idle work) for ms milliseconds, or until
// done() holds; returns done(). The bound only ends a test that hangs: on a loaded machine the
// window manager may take seconds.
void Pump(int ms);
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 30000);
// True when a window manager runs (maximise, minimise and activation need one).
bool HaveWindowManager();

// Records every event the forms send, as "form <id> <name> <data>", "app <name> <data>" and
// "menu <id> <name> <data>"; installed for its lifetime.
class EventRecorder {
public:
    EventRecorder();
    ~EventRecorder();
    std::vector<std::string> Take();
    // Only the names, in order.
    std::vector<std::string> TakeNames();
    bool exitHandler = false;

private:
    std::vector<std::string> m_events;
};

// A form record of kind (0 normal, 1 fade-in, 2 masked) of w x h client pixels, visible, with
// a movie of the given SWF version (none for version 0).
std::unique_ptr<CPackageForm> MakeRecord(int kind, int width, int height, int swfVersion = 10,
                                         const std::vector<unsigned char>& movie = {});
// Gives a record a mask image (stored as the package stores it: zlib, scrambled).
void SetMask(CPackageForm& record, const wxImage& image);
// A mask w x h, black except the rectangle inside, which is white.
wxImage MaskImage(int width, int height, const wxRect& inside);

// Makes a form as start-up does (default style: caption, borders, boxes).
VornFormOSX* MakeForm(CPackageForm& record, int id, long style = -1);
// Destroys a form and runs the loop until it has left the command centre's table.
void DestroyForm(VornFormOSX* form);

// A plug-in table whose functions record what the host hands them. One plug-in at a time.
struct FakePlugin {
    FakePlugin();
    ~FakePlugin();
    NPPluginFuncs funcs;
    std::vector<unsigned char> streamed;  // bytes written into the last stream
    std::vector<NPWindow> windows;        // SetWindow records
    std::vector<NPCocoaEvent> events;     // events (pointers in them are not kept)
    std::vector<std::string> texts;       // text-input and key characters, as UTF-8
    int16_t keyDownAnswer = 0;
    uint32_t drawColour = 0;              // ARGB the draw event paints (0: nothing)
    wxRect drawRect;                      // where it paints
    bool transparent = false;
    bool coreAnimation = false;           // offers a layer for NPPVpluginCoreAnimationLayer
    NPLinuxLayer layer;
    std::vector<uint32_t> layerPixels;
    std::vector<wxSize> layerBounds;      // setBounds calls
    std::vector<int> eventTypes() const;
    static FakePlugin* current;
};

}  // namespace guitest
