/*
 * Starts wxWidgets on the X display, drives its events by hand and gives the window tests their
 * forms, records and plug-in. No main loop runs here: events move only while PumpUntil is running,
 * so a test acts and then pumps until the effect shows. EnsureGui has to succeed before a form is
 * made. What forms send is caught by EventRecorder through the global event sinks, and what the
 * host sends to a plug-in is caught by the Fake functions, which find their FakePlugin through the
 * instance's pdata or through FakePlugin::current.
 */
#include "guifixture.h"

#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "package/packageform.h"
#include "package/scramble.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtk/gtk.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace guitest {

namespace {
// wxWidgets needs an application object to start. This one makes no window, and returning true
// lets CallOnInit succeed.
class GuiApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
}  // namespace

bool EnsureGui() {
    // The static runs the start-up on the first call and keeps its result, so a failure is
    // remembered as well and not tried again.
    static const bool started = [] {
        if (!getenv("DISPLAY")) return false;
        // The last argument 0 keeps a value already set in the environment. Both variables must be
        // in place before wxEntryStart, since GTK reads them as it starts.
        setenv("GDK_BACKEND", "x11", 0);
        setenv("NO_AT_BRIDGE", "1", 0);  // no accessibility bus (and its allocations) in tests
        // Set before wxEntryStart, which then uses this object; no application macro in this file
        // supplies one.
        wxApp::SetInstance(new GuiApp);
        // Static, because the toolkit may keep pointers to the arguments after this function has
        // returned.
        static int argc = 1;
        static char name[] = "formtest";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv)) return false;
        if (!wxTheApp->CallOnInit()) return false;
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
        // A toolkit assertion is a test failure, never a dialog.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "wx assertion " << cond << " in " << func << " (" << file << ":" << line << "): " << msg;
        });
        return true;
    }();
    return started;
}

// The condition never holds, so the loop runs for the full time.
void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// The condition is tested before and after the events are handled, and the clock is read last. So
// even a timeout of 0 handles one round of events, and a condition met in the last round still
// counts. The deadline is not looked at while GTK's queue is being emptied.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->ProcessIdle();
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

namespace {
// Whether the root window names a running window manager (_NET_SUPPORTING_WM_CHECK). Read from
// the server each time: GDK keeps its own answer for 15 seconds, which would take a window
// manager still starting beside the first tests for none.
bool WindowManagerRuns() {
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    // The gdk_x11 calls below are valid only for an X11 display, so another GDK backend counts as
    // having no window manager.
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay)) return false;
    Display* display = gdk_x11_display_get_xdisplay(gdkDisplay);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Asks for one 32-bit item of type WINDOW. A missing property or one of another type also
    // returns Success, but with no items, hence the tests of format and count.
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data) == Success &&
                       data && format == 32 && count == 1;
    // Xlib allocates the buffer, and may do so even when the answer is rejected, so it is released
    // on both paths.
    if (data) XFree(data);
    return found;
}
}  // namespace

bool HaveWindowManager() {
    // The test script starts the window manager together with the display: give it a moment.
    static const bool running = PumpUntil(WindowManagerRuns, 5000);
    return running;
}

// The sinks capture this, so the recorder must stay where it was built. There is one global set of
// sinks: a second recorder takes over from the first, and the end of either one clears them.
EventRecorder::EventRecorder() {
    FormEventSinks sinks;
    sinks.appEvents = [this](const wxString& name, const wxString& data) {
        m_events.push_back("app " + std::string(name.utf8_str()) + " " + std::string(data.utf8_str()));
    };
    sinks.appEventsToForm = [this](int id, const wxString& name, const wxString& data) {
        m_events.push_back("form " + std::to_string(id) + " " + std::string(name.utf8_str()) + " " +
                           std::string(data.utf8_str()));
    };
    sinks.mainMenuEventsToForm = [this](int id, const wxString& name, const wxString& data) {
        m_events.push_back("menu " + std::to_string(id) + " " + std::string(name.utf8_str()) + " " +
                           std::string(data.utf8_str()));
    };
    // Reads the member at the time of the call, so a test can change exitHandler after the
    // recorder is installed.
    sinks.exitHandler = [this] { return exitHandler; };
    SetFormEventSinks(std::move(sinks));
}

EventRecorder::~EventRecorder() {
    SetFormEventSinks(FormEventSinks());
}

// Hands over the events so far and leaves the list empty, so the next call returns only newer
// ones.
std::vector<std::string> EventRecorder::Take() {
    std::vector<std::string> events;
    events.swap(m_events);
    return events;
}

// Empties the recorder too, as it goes through Take. "app" lines have no id, so their name starts
// after the first space; the others skip one more word. In "form 3 load x" the first space is at 4
// and the second at 6, so the name runs from 7 to 11: "load". A name with a space in it would be
// cut short.
std::vector<std::string> EventRecorder::TakeNames() {
    std::vector<std::string> names;
    for (const std::string& event : Take()) {
        const size_t first = event.find(' ');
        size_t start = first + 1;
        if (event.compare(0, 4, "app ") != 0) start = event.find(' ', first + 1) + 1;
        const size_t end = event.find(' ', start);
        names.push_back(event.substr(start, end - start));
    }
    return names;
}

std::unique_ptr<CPackageForm> MakeRecord(int kind, int width, int height, int swfVersion,
                                         const std::vector<unsigned char>& movie) {
    auto record = std::make_unique<CPackageForm>();
    record->m_sName = L"form";
    record->m_sTitle = L"Test form";
    record->m_nKind = kind;
    record->m_nWidth = width;
    record->m_nHeight = height;
    record->m_bVisible = true;
    record->m_nAlpha = 255;
    record->m_nFadeInterval = 1000;
    // A movie passed in wins over swfVersion; the version matters only when a stub has to be made.
    if (swfVersion > 0 || !movie.empty()) {
        std::vector<unsigned char> bytes = movie;
        // Twelve bytes: the signature of an uncompressed SWF, the version, a little-endian length
        // field of 30 and four bytes of filler. It has a header but no playable content.
        if (bytes.empty()) bytes = {'F', 'W', 'S', static_cast<unsigned char>(swfVersion), 30, 0, 0, 0, 1, 2, 3, 4};
        // PackSWF takes a path, so the bytes pass through a temporary file. mkstemp writes the
        // final name into this array, so it cannot be a string literal.
        char path[] = "/tmp/qelformswfXXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) {
            if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                std::perror("write");
            }
            close(fd);
            // The path is plain ASCII, so widening it byte by byte is correct.
            const std::string narrow(path);
            record->PackSWF(std::wstring(narrow.begin(), narrow.end()), false, "");
            unlink(path);
        }
    }
    return record;
}

void SetMask(CPackageForm& record, const wxImage& image) {
    wxMemoryOutputStream out;
    wxImage(image).SaveFile(out, wxBITMAP_TYPE_BMP);
    std::vector<unsigned char> file(out.GetSize());
    out.CopyTo(file.data(), file.size());
    // compressBound gives the worst case for the buffer; compress then overwrites packedLength
    // with the size really used. The scrambling and m_nMaskLength need that second value.
    uLongf packedLength = compressBound(file.size());
    auto packed = std::make_unique<unsigned char[]>(packedLength);
    compress(packed.get(), &packedLength, file.data(), file.size());
    // Runs on the compressed bytes, so a reader has to undo this step before it can inflate them.
    PackageScramble::Position(PackageScramble::Kind::Movie, packed.get(), packedLength);
    record.m_pMask = std::move(packed);
    record.m_nMaskLength = static_cast<int>(packedLength);
    record.m_nMaskUnpackedLength = static_cast<int>(file.size());
}

wxImage MaskImage(int width, int height, const wxRect& inside) {
    wxImage image(width, height, true);  // black
    image.SetRGB(inside, 255, 255, 255);
    return image;
}

VornFormOSX* MakeForm(CPackageForm& record, int id, long style) {
    // Only -1 asks for the default; 0 is a real style with no bits set and is passed on.
    if (style == -1) style = wxDEFAULT_FRAME_STYLE | wxCLIP_CHILDREN;
    createParams_t params;
    return new VornFormOSX(params, nullptr, &record, nullptr, id, "", wxDefaultPosition, wxDefaultSize, style,
                           "form");
}

void DestroyForm(VornFormOSX* form) {
    // Read before Destroy, because the form may be deleted while the loop runs. The wait then
    // looks up the id and never touches the pointer.
    const int id = form->GetId();
    form->Destroy();
    PumpUntil([id] { return CommandCentre::GetSingleton()->GetForm(id) == nullptr; });
}

// ---- The fake plug-in ----

FakePlugin* FakePlugin::current = nullptr;

namespace {

// Ties the new instance to the FakePlugin alive now; the callbacks that record something from npp
// cast pdata back to it. A FakePlugin must therefore exist before the host creates an instance.
NPError FakeNew(NPMIMEType, NPP npp, uint16_t, int16_t, char*[], char*[], NPSavedData*) {
    npp->pdata = FakePlugin::current;
    return 0;
}

NPError FakeDestroy(NPP npp, NPSavedData** save) {
    npp->pdata = nullptr;
    if (save) *save = nullptr;
    return 0;
}

NPError FakeSetWindow(NPP npp, NPWindow* window) {
    static_cast<FakePlugin*>(npp->pdata)->windows.push_back(*window);
    return 0;
}

NPError FakeNewStream(NPP npp, NPMIMEType, NPStream*, NPBool, uint16_t* type) {
    // A new stream starts from nothing, so streamed never mixes the bytes of two streams.
    static_cast<FakePlugin*>(npp->pdata)->streamed.clear();
    *type = 1;
    return 0;
}

NPError FakeDestroyStream(NPP, NPStream*, NPReason) {
    return 0;
}

int32_t FakeWriteReady(NPP, NPStream*) {
    // Offers 1,048,576 bytes at a time, so a host that respects this sends a larger movie in
    // several writes.
    return 1 << 20;
}

// Ignores the offset and appends, so the bytes are right only if the host writes them in order.
// Returning length says that all were taken.
int32_t FakeWrite(NPP npp, NPStream*, int32_t, int32_t length, void* buffer) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    auto& streamed = static_cast<FakePlugin*>(npp->pdata)->streamed;
    streamed.insert(streamed.end(), bytes, bytes + length);
    return length;
}

// Uses the stored length and not a terminator; a missing string or buffer gives an empty text.
std::string Text(const NPNSString* text) {
    return text && text->utf8 ? std::string(text->utf8, text->length) : std::string();
}

int16_t FakeEvent(NPP npp, void* data) {
    auto* plugin = static_cast<FakePlugin*>(npp->pdata);
    auto* event = static_cast<NPCocoaEvent*>(data);
    // A shallow copy: pointers inside it may be stale once the call ends, so the characters are
    // copied into texts right away.
    plugin->events.push_back(*event);
    if (event->type == NPCocoaEventTextInput) plugin->texts.push_back(Text(event->data.text.text));
    if (event->type == NPCocoaEventKeyDown) {
        plugin->texts.push_back("key " + Text(event->data.key.characters));
        return plugin->keyDownAnswer;
    }
    if (event->type == NPCocoaEventDrawRect && plugin->drawColour) {
        NPLinuxPixelBuffer* buffer = event->data.draw.context;
        // Clipping to the buffer keeps the loops inside its memory, whatever drawRect a test sets.
        const wxRect area = plugin->drawRect.Intersect(wxRect(0, 0, buffer->width, buffer->height));
        // GetBottom is the last row inside, so + 1 makes the bound exclusive: y = 10 with height
        // 20 paints rows 10 to 29. An empty area paints none.
        for (int y = area.y; y < area.GetBottom() + 1; ++y) {
            // The stride counts bytes, so the row offset is added before the cast to pixels.
            auto* row = reinterpret_cast<uint32_t*>(buffer->pixels + static_cast<size_t>(y) * buffer->stride);
            for (int x = area.x; x < area.GetRight() + 1; ++x) row[x] = plugin->drawColour;
        }
    }
    return 1;
}

// The call brings no instance, so the plug-in is found through current. Bounds are recorded as
// given, while the pixel count treats a negative side as 0.
void FakeSetBounds(NPLinuxLayer* layer, int32_t width, int32_t height) {
    FakePlugin* plugin = FakePlugin::current;
    plugin->layerBounds.emplace_back(width, height);
    plugin->layerPixels.assign(static_cast<size_t>(std::max(0, width)) * std::max(0, height), plugin->drawColour);
    layer->contents.width = width;
    layer->contents.height = height;
    layer->contents.stride = width * 4;
    // Set after the assign, which may move the vector's storage; an older pointer would then
    // dangle.
    layer->contents.pixels = reinterpret_cast<uint8_t*>(plugin->layerPixels.data());
}

// Any other variable, or a plug-in without coreAnimation, gets an error and leaves value
// untouched.
NPError FakeGetValue(NPP npp, NPPVariable variable, void* value) {
    auto* plugin = static_cast<FakePlugin*>(npp->pdata);
    if (variable == NPPVpluginCoreAnimationLayer && plugin->coreAnimation) {
        *static_cast<NPLinuxLayer**>(value) = &plugin->layer;
        return 0;
    }
    return 1;
}

}  // namespace

FakePlugin::FakePlugin() {
    current = this;
    // Entries not set below stay null. Only the plain C structs are cleared this way; the vectors
    // beside them must not be.
    std::memset(&funcs, 0, sizeof(funcs));
    funcs.size = sizeof(funcs);
    funcs.newp = FakeNew;
    funcs.destroy = FakeDestroy;
    funcs.setwindow = FakeSetWindow;
    funcs.newstream = FakeNewStream;
    funcs.destroystream = FakeDestroyStream;
    funcs.writeready = FakeWriteReady;
    funcs.write = FakeWrite;
    funcs.event = FakeEvent;
    funcs.getvalue = FakeGetValue;
    std::memset(&layer, 0, sizeof(layer));
    layer.structSize = sizeof(layer);
    layer.contents.structSize = sizeof(layer.contents);
    layer.contents.format = NPLinuxPixelFormatARGB32;
    layer.setBounds = FakeSetBounds;
}

FakePlugin::~FakePlugin() {
    current = nullptr;
}

std::vector<int> FakePlugin::eventTypes() const {
    std::vector<int> types;
    for (const NPCocoaEvent& event : events) types.push_back(event.type);
    return types;
}

}  // namespace guitest
