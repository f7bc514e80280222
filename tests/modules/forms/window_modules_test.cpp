// The Forms, Menu, Flash and DX9 commands against real form windows under the test display:
// what the X server holds after each Forms command (run from the main thread and from another
// thread, as the asynchronous road runs it), the menu bar a movie builds and the clicks on it,
// and bad input over every command.
#include <gtest/gtest.h>

#include "guifixture.h"

#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "flashhost/flashhost.h"
#include "modules/dx9/qeldx9.h"
#include "modules/flash/qelflash.h"
#include "modules/forms/qelforms.h"
#include "modules/menu/menubar.h"
#include "modules/menu/qelmenu.h"
#include "package/packageform.h"
#include "platform/window/windowsystem.h"
#include "support/testsupport.h"

#include <wx/filename.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

using guitest::EventRecorder;
using guitest::FakePlugin;
using testsupport::CallJson;
using testsupport::JsonValue;

namespace {

GtkWidget* Widget(wxWindow* window) { return static_cast<GtkWidget*>(window->GetHandle()); }

// The toolkit and the read-backs below share this one connection, so a query is handled after the
// requests the toolkit has already issued on it.
Display* XDisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The decoded reply text ("" for the default reply).
std::string Decode(const std::string& reply) {
    // Numbers and booleans pass through as they stand, which is why the tests compare with texts
    // such as "0" or "false".
    if (!testsupport::IsStringReply(reply)) return reply;
    return testsupport::DecodeReply(reply);
}

// One call as a movie of formId makes it: on the main thread (the synchronous road), or from
// another thread while the main loop runs (the asynchronous command thread).
std::string Call(int formId, const std::string& json, bool fromThread = false, int instanceId = 0) {
    CommandCentre* centre = CommandCentre::GetSingleton();
    if (!fromThread) return Decode(centre->DispatchCommandUtf8(false, formId, instanceId, json));
    // The worker writes to these two locals by reference, so the function must not return before
    // the join.
    std::string reply;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        reply = centre->DispatchCommandUtf8(true, formId, instanceId, json);
        // Set after the reply is stored, so a true flag means the reply is complete.
        done = true;
    });
    // Joining straight away would stop the main loop for as long as the command runs. If the wait
    // runs out, the join below still holds until the worker ends, so the reply is not read while
    // it is being written.
    guitest::PumpUntil([&] { return done.load(); }, 30000);
    worker.join();
    return Decode(reply);
}

// The X window's top-left corner on the root, and its size.
struct XGeometry {
    // The zeros stand when the window cannot be queried. A test that waits for a given size or
    // place then goes on waiting.
    int x = 0, y = 0, width = 0, height = 0;
};
XGeometry Geometry(wxWindow* window) {
    XGeometry g;
    Display* display = XDisplay();
    const Window w = windowsystem::XWindowOf(Widget(window));
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a)) return g;
    Window child;
    // The attributes give a position relative to the parent window, which under a reparenting
    // window manager is the frame. Translating the point 0,0 to the root gives the place on the
    // screen instead.
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    return g;
}

// Reads the title back from the X server, not from the toolkit's own copy. A window without a name
// gives an empty string.
std::string XTitle(wxWindow* window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(XDisplay(), windowsystem::XWindowOf(Widget(window)), &name) && name) {
        title = name;
        // Xlib allocates the name and leaves it to the caller to free, so it is copied into the
        // string first.
        XFree(name);
    }
    return title;
}

// Looks for the atom by name in the state list read from the window. Changes made by a window
// manager arrive later, so callers poll this while the loop runs.
bool HasState(wxWindow* window, const std::string& atom) {
    const auto states = windowsystem::ReadNetWmState(Widget(window));
    return std::find(states.begin(), states.end(), atom) != states.end();
}

// False both when the hints cannot be read and when the bit is off.
bool Decorated(wxWindow* window, unsigned decoration) {
    windowsystem::MotifHints hints;
    return windowsystem::ReadMotifHints(Widget(window), hints) && (hints.decorations & decoration) != 0;
}

// The result of the read is not passed on, so callers assert the number of rectangles before they
// index into them.
std::vector<windowsystem::ShapeRect> Shape(wxWindow* window) {
    std::vector<windowsystem::ShapeRect> rects;
    windowsystem::ReadShapeRectangles(Widget(window), rects);
    return rects;
}

// Registers the commands of the four modules once, before the first test runs. Later state such as
// menu item ids therefore carries over from test to test within one process.
class ModulesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        CommandCentre* centre = CommandCentre::GetSingleton();
        for (module_t* module : {qelForms::GetModule(), qelMenu::GetModule(), qelFlash::GetModule(), qelDX9::GetModule()}) {
            module->Initialise();
            centre->RegisterCommands(*module);
        }
    }
};
// The initialiser runs before main, early enough for the test run to pick the environment up.
// GoogleTest takes ownership and deletes the object, so it must not be freed here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ModulesEnvironment);

// Puts the fake plug-in's functions, hand-driven fade ticks and a chained menu sink in place for
// one test. Forms made through Make are destroyed afterwards, and they still see the fake
// functions while that happens.
class WindowModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip leaves this method at once, but TearDown still runs, with savedFuncs not filled
        // in.
        if (!guitest::EnsureGui()) GTEST_SKIP() << "no display";
        savedFuncs = FlashHost::GetSingleton()->m_pluginFuncs;
        FlashHost::GetSingleton()->m_pluginFuncs = plugin.funcs;
        // A fading form's own timer would set its alpha between a command and the read-back.
        VornFormOSX::DriveFadeTicksByHand(true);
        // Menu clicks go through the module's dispatcher, and are recorded.
        FormEventSinks sinks = GetFormEventSinks();
        // Copied by value because the member is overwritten on the next line. The new sink needs
        // the former one to pass events on, and calling through the member would make it call
        // itself.
        auto record = sinks.mainMenuEventsToForm;
        sinks.mainMenuEventsToForm = [record](int id, const wxString& name, const wxString& data) {
            // The module handles the click before it is recorded, so a recorded event means the
            // dispatcher has already run.
            qelMenu::DispatchMainMenuEventsToForm(id, name, data);
            record(id, name, data);
        };
        SetFormEventSinks(std::move(sinks));
    }
    void TearDown() override {
        VornFormOSX::DriveFadeTicksByHand(false);
        // Some tests destroy forms themselves and their ids stay in the list. The lookup then
        // gives no form of this type and the id is passed over.
        for (int id : ids)
            if (auto* form = dynamic_cast<VornFormOSX*>(CommandCentre::GetSingleton()->GetForm(id)))
                guitest::DestroyForm(form);
        // After a skipped SetUp nothing was saved, so writing savedFuncs back would put
        // indeterminate pointers into the host.
        if (guitest::EnsureGui()) FlashHost::GetSingleton()->m_pluginFuncs = savedFuncs;
    }
    // Creates a form and returns once it is on screen, so that a test can read X state straight
    // away. The default style of -1 is handed on as it is.
    VornFormOSX* Make(CPackageForm& record, int id, long style = -1) {
        VornFormOSX* form = guitest::MakeForm(record, id, style);
        ids.push_back(id);
        // A form that starts hidden meets the condition at once; otherwise the wait would run to
        // its limit for a window that is not going to be mapped.
        guitest::PumpUntil([form] { return !form->IsShown() || windowsystem::IsMappedOnScreen(Widget(form)); });
        guitest::Pump(30);
        return form;
    }
    // The name set here is what the Forms commands take as their first argument. It is separate
    // from the window title, which reads "Test form" on a new form whatever its name.
    std::unique_ptr<CPackageForm> Record(const wchar_t* name, int kind = 0, int width = 200, int height = 150) {
        auto record = guitest::MakeRecord(kind, width, height);
        record->m_sName = name;
        return record;
    }
    // Taking the events empties the recorder, so events of other kinds are dropped here and a
    // second call sees just what came in between. The test for position 0 picks events that begin
    // with "menu ".
    std::vector<std::string> MenuEvents() {
        std::vector<std::string> found;
        for (const std::string& event : events.Take())
            if (event.rfind("menu ", 0) == 0) found.push_back(event);
        return found;
    }

    FakePlugin plugin;
    NPPluginFuncs savedFuncs;
    EventRecorder events;
    // Ids in order of creation, including those of forms that a test destroys before TearDown.
    std::vector<int> ids;
};

// ---- Menu ids first: a fresh run starts at the first id above the toolkit's standard ids ----

TEST_F(WindowModulesTest, ItemIdsStartAboveTheStandardIdsAndRunOnAcrossFormsAndObjects) {
    // The toolkit's standard ids end at 5999. The counter is shared by the whole process, so this
    // holds only while no earlier test has inserted an item; the test has to stay the first one
    // that does.
    EXPECT_EQ(menubar::PeekNextId(), 6000);
    auto r1 = Record(L"menuA"), r2 = Record(L"menuB");
    VornFormOSX* a = Make(*r1, 41);
    VornFormOSX* b = Make(*r2, 42);
    const int objA = std::stoi(Call(41, R"(["qel.Menu.Main.create"])"));
    const int objB = std::stoi(Call(42, R"(["qel.Menu.Main.create"])"));
    ASSERT_NE(objA, objB);
    // One argument too many gives -1 instead of an object id.
    EXPECT_EQ(Call(41, R"(["qel.Menu.Main.create",1])"), "-1");
    EXPECT_EQ(Call(41, CallJson("qel.Menu.Main.insertHeader", {objA, "File"})), "0");
    EXPECT_EQ(Call(42, CallJson("qel.Menu.Main.insertHeader", {objB, "File"})), "0");
    // A header the bar lacks uses up no id.
    Call(41, CallJson("qel.Menu.Main.insertItem", {objA, "Nope", "Lost"}));
    EXPECT_EQ(menubar::PeekNextId(), 6000);
    Call(41, CallJson("qel.Menu.Main.insertItem", {objA, "File", "First"}));
    Call(42, CallJson("qel.Menu.Main.insertItem", {objB, "File", "Second"}));
    // The two bars draw from one counter: the item on form 41 takes 6000 and the next one, on form
    // 42, takes 6001.
    EXPECT_EQ(a->GetMenuBar()->GetMenu(0)->FindItem("First"), 6000);
    EXPECT_EQ(b->GetMenuBar()->GetMenu(0)->FindItem("Second"), 6001);
    EXPECT_EQ(b->GetMenuBar()->GetMenu(0)->FindItem("Lost"), wxNOT_FOUND);

    // An object made by form 41 and used from form 42's movie edits form 42's bar.
    Call(42, CallJson("qel.Menu.Main.insertHeader", {objA, "Edit"}));
    // The bar is chosen by the form id of the call, here 42, and not by the form that created the
    // object. Form 41 keeps its single header.
    EXPECT_EQ(a->GetMenuBar()->GetMenuCount(), 1u);
    EXPECT_EQ(b->GetMenuBar()->GetMenuCount(), 2u);
    // An id that names no object changes nothing.
    Call(42, R"(["qel.Menu.Main.insertHeader",99,"Ghost"])");
    EXPECT_EQ(b->GetMenuBar()->FindMenu("Ghost"), wxNOT_FOUND);
}

// Builds two headers with the same visible text and two items with the same visible text, so that
// each lookup has a first and a second candidate. Positions and counts then show which one was
// taken.
TEST_F(WindowModulesTest, HeadersAndItemsAreFoundByTheirFirstMatchAndMissingOnesChangeNothing) {
    auto r = Record(L"menuC");
    VornFormOSX* form = Make(*r, 43);
    const int obj = std::stoi(Call(43, R"(["qel.Menu.Main.create"])"));
    auto call = [&](const std::string& command, std::initializer_list<JsonValue> values) {
        return Call(43, CallJson("qel.Menu.Main." + command, values));
    };
    call("insertHeader", {obj, "&File"});
    call("insertHeader", {obj, "File"});
    call("insertHeader", {obj, ""});  // refused by the toolkit: nothing
    wxMenuBar* bar = form->GetMenuBar();
    // The two File headers are there and the empty one is not. The rest of the test indexes into
    // both, so a wrong count ends it here.
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    call("insertItem", {obj, "File", "&Open\tCtrl+O"});
    call("insertDivider", {obj, "File"});
    call("insertItem", {obj, "File", "Open"});
    // Position 0 is the first Open, 1 the divider and 2 the second Open. All three went to the
    // first header, and the second stayed empty.
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 3u);
    EXPECT_EQ(bar->GetMenu(1)->GetMenuItemCount(), 0u);

    // "Open" finds the first, mnemonic and accelerator aside.
    call("itemEnabled", {obj, "File", "Open", false});
    EXPECT_FALSE(bar->GetMenu(0)->FindItemByPosition(0)->IsEnabled());
    EXPECT_TRUE(bar->GetMenu(0)->FindItemByPosition(2)->IsEnabled());

    call("removeItem", {obj, "File", "Missing"});
    call("removeHeader", {obj, "Missing"});
    EXPECT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 3u);
    call("removeItem", {obj, "File", "Open"});
    // Of Open, divider, Open the first entry is gone, which leaves the divider at position 0 and
    // the second Open at 1.
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 2u);
    EXPECT_TRUE(bar->GetMenu(0)->FindItemByPosition(0)->IsSeparator());
    call("removeHeader", {obj, "File"});
    ASSERT_EQ(bar->GetMenuCount(), 1u);
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 0u);  // the second "File" is left
    // No effect on this platform.
    EXPECT_EQ(call("itemVisible", {obj, "File", "x", false}), "0");
    EXPECT_EQ(call("set_menuType", {obj, "x"}), "0");
}

// Marks two of three plain items and checks that identity, label, order and enabled state survive.
// It then clicks the marked item to show that the mark follows the movie's commands and not the
// user's clicks.
TEST_F(WindowModulesTest, ACheckedPlainItemShowsItsMarkInPlaceAndAClickKeepsTheMovieMark) {
    auto r = Record(L"menuD");
    VornFormOSX* form = Make(*r, 44);
    const int obj = std::stoi(Call(44, R"(["qel.Menu.Main.create"])"));
    auto call = [&](const std::string& command, std::initializer_list<JsonValue> values) {
        return Call(44, CallJson("qel.Menu.Main." + command, values));
    };
    call("insertHeader", {obj, "View"});
    for (const char* label : {"Open", "Grid", "Rulers"}) call("insertItem", {obj, "View", label});
    wxMenu* menu = form->GetMenuBar()->GetMenu(0);
    // Noted while the item is still plain, to compare with the id after it has become checkable.
    const int gridId = menu->FindItem("Grid");
    // Disabled before it is marked, so that the later check shows the change to a checkable item
    // keeps the disabled state.
    call("itemEnabled", {obj, "View", "Rulers", false});
    call("itemChecked", {obj, "View", "Grid", false});  // a plain item: nothing visible
    EXPECT_FALSE(menu->FindItemByPosition(1)->IsCheckable());
    call("itemChecked", {obj, "View", "Grid", true});
    call("itemChecked", {obj, "View", "Rulers", true});
    // Looked up by position after the mark was set. A pointer taken beforehand could refer to an
    // item that was replaced when it became checkable.
    wxMenuItem* grid = menu->FindItemByPosition(1);
    ASSERT_EQ(grid->GetId(), gridId);
    EXPECT_EQ(grid->GetItemLabel(), "Grid");
    EXPECT_TRUE(grid->IsCheckable());
    EXPECT_TRUE(grid->IsChecked());
    EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(grid->GetMenuItem())));
    wxMenuItem* rulers = menu->FindItemByPosition(2);
    EXPECT_TRUE(rulers->IsChecked());
    EXPECT_FALSE(rulers->IsEnabled());
    EXPECT_EQ(menu->GetMenuItemCount(), 3u);

    // What a click does: the toolkit toggles the mark and sends one command; the movie's mark
    // is back before the click is reported.
    for (int click = 0; click < 2; ++click) {
        // Drops what was recorded so far, so the comparison below covers this click alone and
        // would also catch a second report of it.
        events.Take();
        gtk_menu_item_activate(GTK_MENU_ITEM(grid->GetMenuItem()));
        guitest::Pump(50);
        EXPECT_EQ(MenuEvents(), (std::vector<std::string>{"menu 44 onMenuClick { \"name\": \"Grid\" }"}));
        EXPECT_TRUE(grid->IsChecked());
        EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(grid->GetMenuItem())));
    }

    // Taking the mark away leaves the item checkable; it does not turn back into a plain one. The
    // click that follows must not switch the mark on either.
    call("itemChecked", {obj, "View", "Grid", false});
    EXPECT_FALSE(grid->IsChecked());
    EXPECT_TRUE(grid->IsCheckable());
    gtk_menu_item_activate(GTK_MENU_ITEM(grid->GetMenuItem()));
    guitest::Pump(50);
    EXPECT_FALSE(grid->IsChecked());
}

// The window has to grow and shrink by the bar, so that the 200 by 150 area of the movie stays the
// same. The height is compared before the first header, with one, with two, and after the last is
// removed.
TEST_F(WindowModulesTest, TheMovieAreaKeepsItsSizeWhenTheFirstHeaderComesAndTheLastGoes) {
    auto r = Record(L"menuE");
    VornFormOSX* form = Make(*r, 45);
    ASSERT_EQ(form->GetClientSize(), wxSize(200, 150));
    const int windowHeight = Geometry(form).height;  // the bar and the client area
    const int obj = std::stoi(Call(45, R"(["qel.Menu.Main.create"])"));
    Call(45, CallJson("qel.Menu.Main.insertHeader", {obj, "File"}));
    // The lambda waits until the bar has been laid out and then reads its height. Read at once,
    // the size could be the one from before layout.
    const int barHeight = [&] {
        guitest::PumpUntil([&] { return form->GetMenuBar()->GetSize().y > 10; });
        return form->GetMenuBar()->GetSize().y;
    }();
    // The window height comes from the X server and the other two sizes from the toolkit. They can
    // settle at different moments, so the wait asks for all of them together.
    EXPECT_TRUE(guitest::PumpUntil([&] {
        return Geometry(form).height > windowHeight && form->GetClientSize() == wxSize(200, 150) &&
               form->GetNSView()->GetSize() == wxSize(200, 150);
    })) << Geometry(form).height << " " << form->GetClientSize().y;
    const int withBar = Geometry(form).height;
    EXPECT_GE(withBar, 150 + barHeight);
    Call(45, CallJson("qel.Menu.Main.insertHeader", {obj, "Edit"}));
    // No change is expected, so there is no condition to wait for. The loop just runs for a while,
    // to let an unwanted resize show itself.
    guitest::Pump(200);
    EXPECT_EQ(Geometry(form).height, withBar);
    EXPECT_EQ(form->GetClientSize(), wxSize(200, 150));
    // The bar still has File after this call; the next one empties it, and the window shrinks.
    Call(45, CallJson("qel.Menu.Main.removeHeader", {obj, "Edit"}));
    Call(45, CallJson("qel.Menu.Main.removeHeader", {obj, "File"}));
    EXPECT_TRUE(guitest::PumpUntil([&] {
        return Geometry(form).height < withBar && form->GetClientSize() == wxSize(200, 150) &&
               form->GetNSView()->GetSize() == wxSize(200, 150);
    })) << Geometry(form).height << " " << form->GetClientSize().y;
    // The sizes are checked again after more events, because a late resize could undo the state
    // the wait had just seen.
    guitest::Pump(200);
    EXPECT_EQ(form->GetClientSize(), wxSize(200, 150));
    // Equal to the height at the start, so adding and removing the bar leaves no rest behind.
    EXPECT_EQ(Geometry(form).height, windowHeight);
}

TEST_F(WindowModulesTest, TheItemThatWouldHaveHadTheExitIdRaisesItsClickAndTheFormStaysOpen) {
    auto r = Record(L"menuF");
    VornFormOSX* form = Make(*r, 46);
    const int obj = std::stoi(Call(46, R"(["qel.Menu.Main.create"])"));
    Call(46, CallJson("qel.Menu.Main.insertHeader", {obj, "Long"}));
    for (int i = 1; i <= 1100; ++i)
        Call(46, CallJson("qel.Menu.Main.insertItem", {obj, "Long", "Item " + std::to_string(i)}));
    wxMenu* menu = form->GetMenuBar()->GetMenu(0);
    ASSERT_EQ(menu->GetMenuItemCount(), 1100u);
    // Positions count from 0 and the labels from 1, so position 1006 holds "Item 1007", the name
    // expected in the event below.
    wxMenuItem* item = menu->FindItemByPosition(1006);
    EXPECT_NE(item->GetId(), VornFormOSX::kMenuExit);
    events.Take();
    gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
    guitest::Pump(100);
    EXPECT_EQ(MenuEvents(), (std::vector<std::string>{"menu 46 onMenuClick { \"name\": \"Item 1007\" }"}));
    // A click taken as the exit command would close the form, so it must still be registered and
    // shown.
    EXPECT_NE(CommandCentre::GetSingleton()->GetForm(46), nullptr);
    EXPECT_TRUE(form->IsShown());
}

// Counts the toolkit's warnings and criticals while it lives.
class ToolkitWarnings {
public:
    ToolkitWarnings() {
        // One handler goes in for each domain, in the order of kDomains. The destructor relies on
        // that order to pair handler i with domain i.
        for (const char* domain : kDomains)
            m_handlers.push_back(g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL),
                                                   &ToolkitWarnings::Count, &m_count));
    }
    // The handlers hold the address of m_count, so they have to be gone before the object is.
    ~ToolkitWarnings() {
        for (size_t i = 0; i < m_handlers.size(); ++i) g_log_remove_handler(kDomains[i], m_handlers[i]);
    }
    int count() const { return m_count; }

private:
    // Static because GLib takes a plain function; the counter reaches it through the user data
    // pointer. The text goes to stderr so that a failed count can be explained.
    static void Count(const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
        ++*static_cast<std::atomic<int>*>(count);
        fprintf(stderr, "toolkit warning: %s\n", message);
    }
    static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject"};
    std::vector<guint> m_handlers;
    // Atomic because messages can be logged on whichever thread calls the toolkit, and half of the
    // table below runs its commands from a worker.
    std::atomic<int> m_count{0};
};

// ---- Forms: one table of command -> what the X server holds, from both roads ----

TEST_F(WindowModulesTest, FormsCommandsReachTheWindowFromBothRoads) {
    const bool wm = guitest::HaveWindowManager();
    // The same table runs twice, with ids 50 to 53 from the main thread and 60 to 63 from the
    // worker. The warning counter lives for one pass, so each pass starts from zero.
    for (const bool fromThread : {false, true}) {
        SCOPED_TRACE(fromThread ? "from another thread" : "on the main thread");
        ToolkitWarnings warnings;
        const int base = fromThread ? 60 : 50;
        auto r = Record(L"table"), twin = Record(L"table");
        VornFormOSX* form = Make(*r, base);
        VornFormOSX* other = Make(*twin, base + 1);  // same name, higher id: never touched
        auto masked = Record(L"masked", 2, 120, 80);
        // The first mask covers the whole 120 by 80 window, so the smaller masks set later make a
        // visible difference.
        guitest::SetMask(*masked, guitest::MaskImage(120, 80, wxRect(0, 0, 120, 80)));
        VornFormOSX* shaped = Make(*masked, base + 2, wxBORDER_NONE | wxFRAME_SHAPED);
        auto fading = Record(L"fading", 1);
        Make(*fading, base + 3);  // reached by its name only
        form->Move(100, 50);
        other->Move(400, 300);
        // The toolkit reports the frame's corner, while the X window can sit inside the
        // decorations. The ranges allow an offset of up to 9 across and 39 down.
        ASSERT_TRUE(guitest::PumpUntil([&] {
            const XGeometry g = Geometry(form);
            return form->GetPosition() == wxPoint(100, 50) && g.x >= 100 && g.x < 110 && g.y >= 50 && g.y < 90;
        }));
        // The call creates an empty file and returns its name. Adding the extension names a second
        // file, so two files have to be removed at the end.
        const wxString maskPath = wxFileName::CreateTempFileName("qelmask") + ".bmp";
        const std::string mask(maskPath.utf8_str());
        ASSERT_TRUE(guitest::MaskImage(120, 80, wxRect(10, 20, 30, 40)).SaveFile(maskPath, wxBITMAP_TYPE_BMP));
        // The caller is form 99, which this test does not create, so the commands find their
        // target by name and not by the calling form.
        auto call = [&](const std::string& json) { return Call(99, json, fromThread); };

        // Geometry.
        const XGeometry before = Geometry(form);
        EXPECT_EQ(call(R"(["qel.Forms.set_x","table",10])"), "0");
        // The form goes from 100 to 10, so its X window moves by 90 to the left. Comparing with
        // the earlier place cancels out the width of the decoration.
        ASSERT_TRUE(guitest::PumpUntil([&] { return Geometry(form).x == before.x - 90; })) << Geometry(form).x;
        EXPECT_EQ(Geometry(form).y, before.y);
        EXPECT_TRUE(guitest::PumpUntil([&] { return call(R"(["qel.Forms.get_x","table"])") == "10"; }));
        EXPECT_EQ(call(R"(["qel.Forms.get_y","table"])"), "50");
        const std::string width = call(R"(["qel.Forms.get_width","table"])");
        const std::string height = call(R"(["qel.Forms.get_height","table"])");
        EXPECT_EQ(width, std::to_string(form->GetSize().x));
        call(R"(["qel.Forms.set_width","table",300])");
        // The command sets the outer width, decorations included, and the X window takes the
        // difference. With a reported width of 210 and an X window of 200, it would become 200 +
        // 300 - 210 = 290.
        EXPECT_TRUE(guitest::PumpUntil([&] { return Geometry(form).width == before.width + 300 - std::stoi(width); }));
        EXPECT_EQ(call(R"(["qel.Forms.get_height","table"])"), height);
        EXPECT_EQ(call(R"(["qel.Forms.get_width","table"])"), "300");
        EXPECT_EQ(other->GetPosition(), wxPoint(400, 300));

        // Title, decorations, status bar.
        call(R"(["qel.Forms.set_title","table","Side!"])");
        EXPECT_TRUE(guitest::PumpUntil([&] { return XTitle(form) == "Side!"; })) << XTitle(form);
        EXPECT_EQ(call(R"(["qel.Forms.get_title","table"])"), "\"Side!\"");
        // The name stays as it was after the title change, so later commands still reach the form
        // as "table".
        EXPECT_EQ(call(R"(["qel.Forms.get_name","table"])"), "\"table\"");
        call(R"(["qel.Forms.hideCaption","table",true])");
        EXPECT_FALSE(Decorated(form, windowsystem::kDecorTitle));
        call(R"(["qel.Forms.hideCaption","table",false])");
        EXPECT_TRUE(Decorated(form, windowsystem::kDecorTitle));
        call(R"(["qel.Forms.set_showMaxBtn","table",false])");
        EXPECT_FALSE(Decorated(form, windowsystem::kDecorMaximize));
        call(R"(["qel.Forms.set_showMinBtn","table",false])");
        EXPECT_FALSE(Decorated(form, windowsystem::kDecorMinimize));
        call(R"(["qel.Forms.set_showMinBtn","table",true])");
        EXPECT_TRUE(Decorated(form, windowsystem::kDecorMinimize));
        call(R"(["qel.Forms.set_showSysBtn","table",false])");
        windowsystem::MotifHints hints;
        ASSERT_TRUE(windowsystem::ReadMotifHints(Widget(form), hints));
        // The system button is checked through the window's allowed functions, while the other
        // buttons are checked through its decorations.
        EXPECT_FALSE(hints.functions & windowsystem::kFuncClose);
        call(R"(["qel.Forms.setStatusBarText","table","early"])");
        // Text sent before there is a status bar does not create one, and it is not what the bar
        // shows later.
        EXPECT_EQ(form->GetStatusBar(), nullptr);
        call(R"(["qel.Forms.showStatusBar","table"])");
        call(R"(["qel.Forms.setStatusBarText","table","ready"])");
        ASSERT_NE(form->GetStatusBar(), nullptr);
        EXPECT_TRUE(form->GetStatusBar()->IsShown());
        EXPECT_EQ(form->GetStatusBar()->GetStatusText(0), "ready");
        call(R"(["qel.Forms.hideStatusBar","table"])");
        call(R"(["qel.Forms.setStatusBarText","table","late"])");
        // Hiding keeps the bar object, which goes on taking text while it is out of sight.
        EXPECT_FALSE(form->GetStatusBar()->IsShown());
        EXPECT_EQ(form->GetStatusBar()->GetStatusText(0), "late");
        EXPECT_EQ(other->GetTitle(), "Test form");
        EXPECT_EQ(other->GetStatusBar(), nullptr);

        // Transparency and masks, where the form's kind has them.
        call(R"(["qel.Forms.set_alpha","fading",300])");
        // Just the low byte of the value is kept: 300 - 256 = 44.
        EXPECT_EQ(call(R"(["qel.Forms.get_alpha","fading"])"), "44");
        call(R"(["qel.Forms.set_alpha","table",300])");
        // This form's kind has no transparency, so it stays fully opaque.
        EXPECT_EQ(call(R"(["qel.Forms.get_alpha","table"])"), "255");
        call(CallJson("qel.Forms.showMask", {"table", mask}));
        ASSERT_EQ(Shape(form).size(), 1u);  // not a shaped form: unchanged
        EXPECT_GE(Shape(form)[0].width, Geometry(form).width);
        call(CallJson("qel.Forms.showMask", {"masked", mask}));
        auto rects = Shape(shaped);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].x, 10);
        EXPECT_EQ(rects[0].width, 30);
        call(CallJson("qel.Forms.addMask", {"masked", 5, 6, mask}));
        rects = Shape(shaped);
        // The mask's own corner at 10,20 is shifted by 5,6 to 15,26. A single rectangle is left,
        // so the new mask is not simply united with the one before.
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_EQ(rects[0].x, 15);
        EXPECT_EQ(rects[0].y, 26);
        call(R"(["qel.Forms.hideMask","masked"])");
        rects = Shape(shaped);
        ASSERT_EQ(rects.size(), 1u);
        EXPECT_GE(rects[0].width, 120);

        // Visibility.
        call(R"(["qel.Forms.hide","table"])");
        EXPECT_EQ(call(R"(["qel.Forms.get_visible","table"])"), "false");
        // The command's answer changes at once, but unmapping goes through the X server, so this
        // check has to wait.
        EXPECT_TRUE(guitest::PumpUntil([&] { return !windowsystem::IsMappedOnScreen(Widget(form)); }));
        call(R"(["qel.Forms.set_visible","table",true])");
        EXPECT_EQ(call(R"(["qel.Forms.get_visible","table"])"), "true");
        EXPECT_TRUE(guitest::PumpUntil([&] { return windowsystem::IsMappedOnScreen(Widget(form)); }));
        EXPECT_EQ(call(R"(["qel.Forms.get_windowState","table"])"), "\"nor\"");

        // Window states, which the window manager carries out.
        if (wm) {
            // Minimising a maximised window and restoring it leads back to "max", not to "nor".
            // That is why a second restore follows before the full screen check.
            call(R"(["qel.Forms.maximize","table"])");
            EXPECT_TRUE(guitest::PumpUntil([&] { return HasState(form, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
            EXPECT_TRUE(guitest::PumpUntil([&] { return call(R"(["qel.Forms.get_windowState","table"])") == "\"max\""; }));
            call(R"(["qel.Forms.minimize","table"])");
            EXPECT_TRUE(guitest::PumpUntil([&] { return HasState(form, "_NET_WM_STATE_HIDDEN"); }));
            EXPECT_TRUE(guitest::PumpUntil([&] { return call(R"(["qel.Forms.get_windowState","table"])") == "\"min\""; }));
            call(R"(["qel.Forms.restore","table"])");
            EXPECT_TRUE(guitest::PumpUntil([&] { return !HasState(form, "_NET_WM_STATE_HIDDEN"); }));
            EXPECT_TRUE(guitest::PumpUntil([&] { return call(R"(["qel.Forms.get_windowState","table"])") == "\"max\""; }));
            call(R"(["qel.Forms.restore","table"])");
            EXPECT_TRUE(guitest::PumpUntil([&] { return !HasState(form, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
            call(R"(["qel.Forms.showFullScreen","table",true])");
            EXPECT_TRUE(guitest::PumpUntil([&] { return HasState(form, "_NET_WM_STATE_FULLSCREEN"); }));
            call(R"(["qel.Forms.showFullScreen","table",false])");
            EXPECT_TRUE(guitest::PumpUntil([&] { return !HasState(form, "_NET_WM_STATE_FULLSCREEN"); }));
            EXPECT_TRUE(guitest::PumpUntil([&] { return call(R"(["qel.Forms.get_windowState","table"])") == "\"nor\""; }));
            EXPECT_FALSE(HasState(other, "_NET_WM_STATE_HIDDEN"));
        }

        // Dragging, drops, constraints, shaking; the close of a secondary form with the exit
        // handler on only hides it and sends nothing of its own.
        call(R"(["qel.Forms.startDrag","table"])");
        call(R"(["qel.Forms.stopDrag","table"])");
        call(R"(["qel.Forms.dndEnable","table"])");
        call(R"(["qel.Forms.dndDisable","table"])");
        call(R"(["qel.Forms.constraints","table",800,600,100,100])");
        // The first two numbers are the largest width and height.
        EXPECT_EQ(form->GetMaxSize(), wxSize(800, 600));
        EXPECT_EQ(call(R"(["qel.Forms.shake","table",1])"), "0");
        EXPECT_EQ(call(R"(["qel.Forms.showInScreen","table",1])"), "0");
        events.exitHandler = true;
        events.Take();
        EXPECT_EQ(call(R"(["qel.Forms.close","table"])"), "0");
        EXPECT_TRUE(guitest::PumpUntil([&] { return !form->IsShown(); }));
        // The form is hidden but still registered, so it can still be found by its id.
        EXPECT_NE(CommandCentre::GetSingleton()->GetForm(base), nullptr);
        events.exitHandler = false;

        // Unmatched names, a name in another case and wrong counts: the neutral results.
        for (const char* json : {R"(["qel.Forms.get_width","TABLE"])", R"(["qel.Forms.get_width","table",1])",
                                 R"(["qel.Forms.get_x"])", R"(["qel.Forms.get_alpha","nobody"])"})
            EXPECT_EQ(call(json), "0") << json;
        // Commands that return text answer with an empty JSON string, where the numeric ones above
        // answer with 0.
        for (const char* json : {R"(["qel.Forms.get_title","Table"])", R"(["qel.Forms.get_name","table",2])",
                                 R"(["qel.Forms.callFunction2","nobody","<invoke/>"])",
                                 R"(["qel.Forms.get_windowState"])"})
            EXPECT_EQ(call(json), "\"\"") << json;
        EXPECT_EQ(call(R"(["qel.Forms.get_visible","nobody"])"), "false");
        EXPECT_EQ(call(R"(["qel.Forms.set_title","table"])"), "0");
        EXPECT_EQ(call(R"(["qel.Forms.create","x",1])"), "-1");
        EXPECT_EQ(call(R"(["qel.Forms.get_isCreated"])"), "true");
        EXPECT_EQ(call(R"(["qel.Forms.showModal"])"), "0");
        wxRemoveFile(maskPath);
        wxRemoveFile(maskPath.BeforeLast('.'));
        // The next pass uses the same names, and a name goes to the lowest id. Forms left over
        // from 50 on would answer in place of those from 60 on.
        for (int id = base; id <= base + 3; ++id)
            if (auto* f = dynamic_cast<VornFormOSX*>(CommandCentre::GetSingleton()->GetForm(id))) guitest::DestroyForm(f);
        // Read after the forms are destroyed, so warnings raised while they are taken down count
        // as well.
        EXPECT_EQ(warnings.count(), 0);
    }
}

// Calls the listed commands with one argument too few and one too many, then checks that the form
// kept its place, size, title and decorations. A new Forms command belongs in the table with its
// count and neutral result.
TEST_F(WindowModulesTest, AFormsCommandWithACountOneOffGivesItsNeutralResultAndTouchesNothing) {
    auto r = Record(L"counted");
    VornFormOSX* form = Make(*r, 70);
    form->Move(120, 90);
    guitest::PumpUntil([&] { return form->GetPosition() == wxPoint(120, 90); });
    const wxSize size = form->GetSize();
    // Command, its argument count (the name included), its neutral result.
    const struct {
        const char* name;
        int count;
        const char* neutral;
    } commands[] = {
        {"addMask", 4, "0"}, {"callFunction", 4, "0"}, {"callFunction2", 2, "\"\""}, {"close", 1, "0"},
        {"constraints", 5, "0"}, {"dndDisable", 1, "0"}, {"dndEnable", 1, "0"}, {"goToFrame", 2, "0"},
        {"goToLabel", 2, "0"}, {"hide", 1, "0"}, {"hideCaption", 2, "0"}, {"hideMask", 1, "0"},
        {"hideStatusBar", 1, "0"}, {"maximize", 1, "0"}, {"minimize", 1, "0"}, {"restore", 1, "0"},
        {"setFocus", 1, "0"}, {"setStatusBarText", 2, "0"}, {"shake", 2, "0"}, {"show", 1, "0"},
        {"showFullScreen", 2, "0"}, {"showInScreen", 2, "0"}, {"showMask", 2, "0"}, {"showStatusBar", 1, "0"},
        {"startDrag", 1, "0"}, {"stopDrag", 1, "0"}, {"get_alpha", 1, "0"}, {"set_alpha", 2, "0"},
        {"get_height", 1, "0"}, {"set_height", 2, "0"}, {"get_name", 1, "\"\""}, {"set_showMaxBtn", 2, "0"},
        {"set_showMinBtn", 2, "0"}, {"set_showSysBtn", 2, "0"}, {"get_title", 1, "\"\""}, {"set_title", 2, "0"},
        {"get_visible", 1, "false"}, {"set_visible", 2, "0"}, {"get_width", 1, "0"}, {"set_width", 2, "0"},
        {"get_windowState", 1, "\"\""}, {"get_x", 1, "0"}, {"set_x", 2, "0"}, {"get_y", 1, "0"}, {"set_y", 2, "0"},
    };
    // Arguments that would change the form if they were taken: false flags, small numbers.
    auto arguments = [](int count) {
        // For a count of 4 this gives "counted", false, 3, false; a count of 0 gives an empty
        // list. The name is a real one, so a wrong count is what turns the call away.
        std::vector<JsonValue> values;
        for (int i = 0; i < count; ++i)
            values.push_back(i == 0 ? JsonValue("counted") : i % 2 ? JsonValue(false) : JsonValue(3));
        return values;
    };
    for (const auto& command : commands) {
        for (const int count : {command.count - 1, command.count + 1}) {
            const std::string json = CallJson(std::string("qel.Forms.") + command.name, arguments(count));
            EXPECT_EQ(Call(70, json), command.neutral) << json;
        }
    }
    // Lets delayed effects of a command reach the window before its state is compared.
    guitest::Pump(100);
    EXPECT_NE(CommandCentre::GetSingleton()->GetForm(70), nullptr);
    EXPECT_TRUE(form->IsShown());
    EXPECT_EQ(form->GetPosition(), wxPoint(120, 90));
    EXPECT_EQ(form->GetSize(), size);
    EXPECT_EQ(form->GetTitle(), "Test form");
    EXPECT_EQ(form->GetStatusBar(), nullptr);
    EXPECT_TRUE(Decorated(form, windowsystem::kDecorTitle));
    EXPECT_EQ(Call(70, R"(["qel.Forms.get_width","counted"])"), std::to_string(size.x));  // the right count answers
}

// ---- Flash ----

TEST_F(WindowModulesTest, FlashObjectsNameTheCallerAndAFormClosedMeanwhileGivesTheNeutralResult) {
    // Form 47 does not exist yet, so creating a Flash object does not depend on the caller's
    // window.
    EXPECT_EQ(Call(47, R"(["qel.Flash.create",1])"), "-1");
    const int id = std::stoi(Call(47, R"(["qel.Flash.create"])"));
    EXPECT_EQ(Call(47, "[\"qel.Flash.create\"]"), std::to_string(id + 1));
    auto r = Record(L"flash");
    VornFormOSX* form = Make(*r, 47);
    EXPECT_EQ(Call(47, R"(["qel.Flash.getVar",12345,"x"])"), "\"\"");
    EXPECT_EQ(Call(47, CallJson("qel.Flash.getVar", {id, "x"})), "\"\"");  // the fake plug-in has none
    EXPECT_EQ(Call(47, CallJson("qel.Flash.loadMovie", {id, 2147483647, "a.swf"})), "0");
    guitest::DestroyForm(form);
    // The object still exists but the form of the caller is gone. Both calls come from the worker
    // thread, as a command still under way when its form closes would.
    EXPECT_EQ(Call(47, CallJson("qel.Flash.setVar", {id, "a", "b"}), true), "0");
    EXPECT_EQ(Call(47, CallJson("qel.Flash.getVar", {id, "a"}), true), "\"\"");
    EXPECT_EQ(Call(47, R"(["qel.DX9.enable",1,"x",[]])"), "false");
    EXPECT_EQ(Call(47, R"(["qel.DX9.enumerateModes",1])"), "[ ]");
}

// ---- Bad input over every command of the four modules ----

TEST_F(WindowModulesTest, BadInputNeverCrashes) {
    auto r = Record(L"bad");
    Make(*r, 48);
    auto masked = Record(L"bad2", 2, 120, 80);
    Make(*masked, 49, wxBORDER_NONE | wxFRAME_SHAPED);
    const std::string huge(100000, 'x');
    // Every form command's first argument is the name; the menu and flash ones take an object id.
    const JsonValue null = JsonValue::Raw("null"), object = JsonValue::Raw("{}"), array = JsonValue::Raw("[]");
    // Sixteen argument lists, mixing wrong types, empty and very long texts, and integers at both
    // ends of the range. The smallest int is written as a subtraction because 2147483648 does not
    // fit an int literal.
    const std::vector<std::vector<JsonValue>> argumentSets = {
        {},
        {null},
        {object},
        {array},
        {true, JsonValue::Raw("1.5")},
        {"bad", object, array, null},
        {0, huge, huge, true},
        {0, "File", "&", true},
        {0, "File", "Save\tJunk+Ctrl+Nothing", 1},
        {0, "", "", false},
        {"bad", 2147483647, -2147483647 - 1, "/no/such.bmp", 7},
        {"bad2", huge},
        {0, 2147483647, "a.swf"},
        {"bad", -5, -5, -5, -5},
        {0, "&"},
        {0, huge},
    };
    // The toolkit's assertions are silent in the runtime; here too for this test.
    wxAssertHandler_t saved = wxSetAssertHandler(nullptr);
    events.exitHandler = true;  // a close only hides the form
    Call(48, R"(["qel.Menu.Main.create"])");
    Call(48, R"(["qel.Flash.create"])");
    Call(48, R"(["qel.Menu.Main.insertHeader",0,"File"])");
    int commands = 0;
    for (module_t* module : {qelForms::GetModule(), qelMenu::GetModule(), qelFlash::GetModule(), qelDX9::GetModule()}) {
        // Walks the modules' own tables, so a newly added command is covered without being named
        // here.
        for (int i = 0; i < module->count; ++i) {
            const std::string name = module->commands[i].name;
            if (name == "qel.Forms.shake") continue;  // 20 ms per repetition: below, once
            ++commands;
            // The replies are ignored, since the point is that each call returns. With 89 commands
            // and 16 lists this makes 1424 calls.
            for (const std::vector<JsonValue>& values : argumentSets) Call(48, CallJson(name, values));
        }
    }
    // Guards against a table that is empty or cut short. The number leaves out shake and has to be
    // changed when a command is added or removed.
    EXPECT_EQ(commands, 89);
    // At 20 ms per repetition, 2147483647 of them would take about 497 days, so the call returns
    // in time only because of the cap.
    EXPECT_EQ(Call(48, R"(["qel.Forms.shake","bad",2147483647])"), "0");  // capped
    events.exitHandler = false;
    wxSetAssertHandler(saved);
    // The form is still registered after all the calls, the close commands among them, because the
    // exit handler was on.
    EXPECT_NE(CommandCentre::GetSingleton()->GetForm(48), nullptr);
}

}  // namespace
