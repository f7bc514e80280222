// The window modules in the assembled runtime: a main movie that drives a second form by its
// name, builds its menu bar and hears the clicks on it, controls its own movie, and lays a web
// view over it (the web engine loading with that first browser). Each case
// runs a generated two-form package on the test display and checks the windows, screenshots
// and the stand-in's transcript.
#include "e2e/e2eharness.h"
#include "support/mappedlibraries.h"
#include "support/screenshot.h"

#include <algorithm>
#include <set>

namespace {

using e2e::Bundle;
using e2e::Clock;
using e2e::ReadFile;
using e2e::Screen;
using e2e::WaitFor;
using testsupport::LibraryMapped;
using testsupport::MappedLibrary;
namespace fs = std::filesystem;

// Two forms: "main" and "side", titled "<bundle> main" and "<bundle> side".
std::string TwoForms(const std::string& bundleName) {
    // The name is spliced into the JSON unescaped, so it must hold no quote or backslash. The
    // forms are placed apart, main from 60,60 and side from 500,300, each 200 x 150, so that
    // neither covers the other when the tests click and read the screen.
    return R"({ "version": 15, "forms": [
      { "version": 14, "name": "main", "title": ")" + bundleName + R"( main", "x": 60, "y": 60, "width": 200,
        "height": 150, "noCaption": false, "closeBox": true, "minBox": true, "maxBox": true, "visible": true,
        "movie": "main.swf" },
      { "version": 14, "name": "side", "title": ")" + bundleName + R"( side", "x": 500, "y": 300, "width": 200,
        "height": 150, "noCaption": false, "closeBox": true, "minBox": true, "maxBox": true, "visible": true,
        "movie": "side.swf" } ] })";
}

// Creates the folder on each call; create_directories accepts one that already exists, so callers
// can simply append a file name.
std::string Screenshots() {
    const std::string dir = std::string(QEL_BINARY_DIR) + "/screenshots";
    fs::create_directories(dir);
    return dir;
}

// The X side of the window checks and of real input.
struct Desk {
    // Borrowed, not owned: the Screen must outlive the Desk.
    Screen& screen;
    Display* d() { return screen.display(); }

    // A window's client area in root coordinates. All zeros stand for a window whose attributes
    // could not be read.
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The attributes give x and y relative to the parent, which is the frame once a window manager
    // has reparented the window. The window's own 0,0 is therefore translated to the root, while
    // width and height can be used as they are. The frame is not part of the result.
    Rect Geometry(Window w) {
        Rect r;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d(), w, &a)) return r;
        Window child;
        XTranslateCoordinates(d(), w, DefaultRootWindow(d()), 0, 0, &r.x, &r.y, &child);
        r.width = a.width;
        r.height = a.height;
        return r;
    }
    // _NET_FRAME_EXTENTS: what the window manager's frame adds on each side.
    struct Extents {
        int left = 0, right = 0, top = 0, bottom = 0;
    };
    // Returns zeros when the property is missing, so sums with the extents then leave a rectangle
    // unchanged. The four values come in the order left, right, top, bottom, the same as the
    // fields of Extents.
    Extents FrameExtents(Window w) {
        Extents e;
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d(), w, XInternAtom(d(), "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                               &format, &count, &after, &data) == Success && data) {
            // Xlib hands out 32-bit property items as an array of long, whatever the size of long,
            // hence the cast. A property of any other length is ignored, but its buffer still has
            // to be freed.
            if (count == 4) {
                const long* v = reinterpret_cast<const long*>(data);
                e = {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
            }
            XFree(data);
        }
        return e;
    }
    // Reads WM_NAME through XFetchName. A window without a name gives an empty string, so a
    // comparison in a polling loop just fails and is tried again.
    std::string Title(Window w) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(d(), w, &name) && name) {
            title = name;
            XFree(name);
        }
        return title;
    }
    // Turns the atoms of the property into their names, so that tests can compare text. A window
    // without the property gives an empty list. The property buffer and each atom name are
    // separate Xlib allocations, each with its own XFree.
    std::vector<std::string> NetWmState(Window w) {
        std::vector<std::string> names;
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d(), w, XInternAtom(d(), "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success && data) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(d(), atoms[i]);
                if (name) {
                    names.push_back(name);
                    XFree(name);
                }
            }
            XFree(data);
        }
        return names;
    }
    bool HasState(Window w, const std::string& state) {
        const auto states = NetWmState(w);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    // The override-redirect windows shown (menus).
    std::set<Window> Popups() {
        // Override-redirect windows are not reparented by the window manager, so an open menu is a
        // direct child of the root and one level of the tree is enough. Unmapped windows and those
        // of 20 pixels or less either way are left out.
        std::set<Window> found;
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d(), DefaultRootWindow(d()), &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(d(), children[i], &a) && a.override_redirect && a.map_state == IsViewable &&
                a.width > 20 && a.height > 20)
                found.insert(children[i]);
        }
        if (children) XFree(children);
        return found;
    }
    // Takes root coordinates. The pointer is moved first and given 50 ms, so that the window under
    // it can notice the pointer before the button goes down and up.
    void Click(int rootX, int rootY) {
        XTestFakeMotionEvent(d(), -1, rootX, rootY, 0);
        XSync(d(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(d(), 1, True, 0);
        XTestFakeButtonEvent(d(), 1, False, 0);
        XSync(d(), False);
    }
    // Names no window: the key goes wherever the focus or a keyboard grab sends it, which is what
    // an open menu needs. The pause keeps keys sent in a row apart.
    void Key(const std::string& keysymName) {
        const KeyCode code = XKeysymToKeycode(d(), XStringToKeysym(keysymName.c_str()));
        XTestFakeKeyEvent(d(), code, True, 0);
        XTestFakeKeyEvent(d(), code, False, 0);
        XSync(d(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Presses a key on w once and waits until the movie has it.
    bool KeyHeard(Window w, const std::function<bool()>& heard, int timeoutMs = 30000) {
        // Pressed once and not repeated: a script can have several "wait key" steps, and a spare
        // key could release the next one before the test has made its checks.
        screen.Key(w, "a");
        if (WaitFor(heard, timeoutMs)) return true;
        ADD_FAILURE() << "the key pressed on window " << w << " did not reach the movie: the active window is "
                      << screen.ActiveWindow() << ", the focus is on " << screen.FocusWindow();
        return false;
    }
    // Clicks a header of w's menu bar (at x in the bar) once, when no menu is open; the menu
    // that opens, or None.
    Window OpenMenu(Window w, int x) {
        // Starting with no popup makes any popup found after the click the new menu, and keeps the
        // click from merely closing an old one.
        if (!WaitFor([&] { return Popups().empty(); }, 30000)) {
            ADD_FAILURE() << "a menu is still open";
            return None;
        }
        // The bar is at the top of the client area, so 10 pixels down falls inside it. With the
        // client area at 60,90 and x = 20, the click lands at 80,100.
        const Rect g = Geometry(w);
        Click(g.x + x, g.y + 10);
        Window popup = None;
        // Polls until the server shows a popup. Should there be several, the one with the highest
        // window id is kept, as the set is walked in ascending order.
        WaitFor([&] {
            for (Window p : Popups()) popup = p;
            return popup != None;
        }, 30000);
        if (popup == None) {
            ADD_FAILURE() << "no menu opened at " << x << ",10 of window " << w << " (" << g.x << "," << g.y << " "
                          << g.width << "x" << g.height << ")";
            return None;
        }
        // A menu that never settles is recorded as a failure but still returned, so the caller can
        // go on and save its picture.
        if (!Drawn(popup)) ADD_FAILURE() << "the menu was not drawn";
        return popup;
    }
    // Whether the window shows a drawn picture: more than one colour, the same in two looks a
    // moment apart (a window is mapped before the toolkit draws into it).
    bool Drawn(Window w) {
        // Holds the previous look across polls. It starts empty, so the first look can never count
        // as settled and at least two are needed.
        std::vector<uint32_t> last;
        return WaitFor([&] {
            // The empty test comes first because the colour test reads now[0]. A picture of a
            // single colour does not settle however often it repeats, so a blank window runs into
            // the timeout.
            std::vector<uint32_t> now = Shot(w);
            const bool settled = !now.empty() && now == last &&
                                 std::find_if(now.begin(), now.end(), [&](uint32_t p) { return p != now[0]; }) != now.end();
            last = std::move(now);
            return settled;
        }, 30000, 200);
    }
    // Takes the pixels from the screen at the window's place, not from the window itself, so
    // whatever lies over the window is in the picture too.
    std::vector<uint32_t> Shot(Window w) {
        const Rect g = Geometry(w);
        return testsupport::GrabScreen(g.x, g.y, g.width, g.height);
    }
    // Uses one Geometry for both the grab and the file, so the pixel count matches the size
    // written even if the window changes afterwards.
    void SaveShot(Window w, const std::string& path) {
        const Rect g = Geometry(w);
        testsupport::SavePng(path, g.width, g.height, testsupport::GrabScreen(g.x, g.y, g.width, g.height));
    }
};

// The transcript's lines of one kind ("seq\tkind\tdetails" -> details).
std::vector<std::string> Lines(const std::string& transcript, const std::string& kind) {
    // With kind "waiting", the line "7\twaiting\tkey" gives "key". The tabs on both sides keep a
    // kind from matching inside a longer word. The order of the transcript is kept, so back() is
    // the latest entry and size() can serve as a count to wait for.
    std::vector<std::string> found;
    std::istringstream in(transcript);
    std::string line;
    const std::string tag = "\t" + kind + "\t";
    while (std::getline(in, line)) {
        const size_t at = line.find(tag);
        if (at != std::string::npos) found.push_back(line.substr(at + tag.size()));
    }
    return found;
}

// Gives each case a display connection and the Desk built on it. A case starts its bundle, finds
// the windows by title with Named, steps the movie's script with keys, and ends through CloseMain,
// which also checks the exit code.
class WindowModulesEndToEnd : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so the cases can use the display without
    // checking it.
    void SetUp() override {
        if (!screen.ok()) GTEST_SKIP() << "no X display";
    }
    // Waits up to a minute for the window, since the runtime has just been started. The condition
    // stores its result, so the list that ended the wait is the one used. Gives None on timeout;
    // callers assert on that.
    Window Named(const std::string& title) {
        std::vector<Window> found;
        WaitFor([&] { return !(found = screen.WindowsNamed(title)).empty(); }, 60000);
        return found.empty() ? None : found.front();
    }
    // Only the main form is asked to close, with the side form still open where there is one: that
    // alone must end the process, with exit code 0.
    void CloseMain(Bundle& bundle, Window main) {
        screen.RequestClose(main);
        EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Log());
    }
    // Declared before desk, whose initialiser binds a reference to it.
    Screen screen;
    Desk desk{screen};
};

TEST_F(WindowModulesEndToEnd, TheMainMovieDrivesTheSideFormByItsName) {
    Bundle bundle("Drive");
    // The "wait key" steps cut the script into stages, and the test looks at the windows between
    // them. Each "expect" checks the result of the call before it. Asking for "Side" with a
    // capital must give an empty name: form names are matched by case.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "wait key\n"
                    "call sync 1 [\"qel.Forms.set_x\",\"side\",10]\n"
                    "call sync 1 [\"qel.Forms.get_x\",\"side\"]\n"
                    "expect 10\n"
                    "call sync 1 [\"qel.Forms.set_width\",\"side\",300]\n"
                    "call sync 1 [\"qel.Forms.get_width\",\"side\"]\n"
                    "expect 300\n"
                    "call sync 1 [\"qel.Forms.set_title\",\"side\",\"Side!\"]\n"
                    "call sync 1 [\"qel.Forms.showStatusBar\",\"side\"]\n"
                    "call sync 1 [\"qel.Forms.setStatusBarText\",\"side\",\"ready\"]\n"
                    "call sync 1 [\"qel.Forms.callFunction2\",\"side\","
                    "\"<invoke name=\\\"probe\\\" returntype=\\\"xml\\\"><arguments></arguments></invoke>\"]\n"
                    "expect-contains pong\n"
                    "call sync 1 [\"qel.Forms.goToFrame\",\"side\",3]\n"
                    "call sync 1 [\"qel.Forms.goToLabel\",\"side\",\"end\"]\n"
                    "call sync 1 [\"qel.Forms.get_name\",\"Side\"]\n"
                    "expect \"\"\n"
                    "wait key\n"
                    // Through the command thread: the title still reaches the window.
                    "call async 1 [\"qel.Forms.set_title\",\"side\",\"Async!\"]\n"
                    "call sync 1 [\"qel.Forms.minimize\",\"side\"]\n"
                    "wait key\n"
                    "call sync 1 [\"qel.Forms.get_windowState\",\"side\"]\n"
                    "expect \"min\"\n");
    // Defines the function that the main movie reaches through callFunction2; its "pong" is what
    // "expect-contains" looks for.
    bundle.AddMovie("side.swf", "handshake\nfunction probe <string>pong</string>\n", 0x996633);
    bundle.WritePackage(TwoForms("Drive"));
    bundle.Start();
    const Window main = Named("Drive main"), side = Named("Drive side");
    ASSERT_NE(main, None);
    ASSERT_NE(side, None);
    // Both forms write to one transcript. Main's script is stopped at its first key, so the "end"
    // seen here is the side form's, and probe is in place before it is called.
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend") && bundle.TranscriptHas("waiting\tkey"); },
                        60000))
        << ReadFile(bundle.Transcript());
    // Lets the window manager finish placing the windows; the geometry read next is the baseline
    // for the later checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Desk::Rect before = desk.Geometry(side);

    // Counts the wake-ups instead of looking for one, because the line of an earlier key stays in
    // the transcript. The count is captured by value, as the returned function outlives this call.
    auto woken = [&](size_t count) {
        return [&bundle, count] { return Lines(ReadFile(bundle.Transcript()), "woken").size() >= count; };
    };
    ASSERT_TRUE(desk.KeyHeard(main, woken(1))) << ReadFile(bundle.Transcript());
    // The first "waiting" line is still there, so it takes a second one to show that all calls of
    // the first stage have run.
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("waiting\tkey") && Lines(ReadFile(bundle.Transcript()), "waiting").size() >= 2; }, 60000));
    std::string transcript = ReadFile(bundle.Transcript());
    EXPECT_EQ(transcript.find("FAIL"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("GotoFrame\t3"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("TGotoLabel\t/ end"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("CallFunction\t<invoke name=\"probe\""), std::string::npos) << transcript;
    // Moved to x 10 with its y kept, 300 wide (outer sizes: the frame's extents count), renamed,
    // with its status bar below the movie.
    EXPECT_TRUE(WaitFor([&] { return desk.Title(side) == "Side!"; }, 20000)) << desk.Title(side);
    const Desk::Extents frame = desk.FrameExtents(side);
    // Turns a client rectangle into the frame's outer x, y and width. With side borders of 1, a
    // client x of 11 and width of 298 become 10 and 300. The height stays the client's, as it is
    // only compared for growth.
    auto outer = [&](const Desk::Rect& r) {
        return Desk::Rect{r.x - frame.left, r.y - frame.top, r.width + frame.left + frame.right, r.height};
    };
    // Moves, resizes and the status bar reach the X server in their own time, so they are polled
    // for. The single checks that follow name the value that is off when this wait fails.
    EXPECT_TRUE(WaitFor([&] {
        const Desk::Rect after = outer(desk.Geometry(side));
        return after.x == 10 && after.width == 300 && after.height > before.height;
    }, 20000));
    const Desk::Rect after = outer(desk.Geometry(side));
    EXPECT_EQ(after.x, 10);
    EXPECT_EQ(after.y, outer(before).y);
    EXPECT_EQ(after.width, 300);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(testsupport::SaveScreenshot(Screenshots() + "/forms-drive.png"));

    // Minimised by the main movie: iconic, and "min".
    ASSERT_TRUE(desk.KeyHeard(main, woken(2))) << ReadFile(bundle.Transcript());
    // The window must be hidden before the third key: on that key the script at once asks for the
    // window state and expects "min".
    ASSERT_TRUE(WaitFor([&] { return desk.HasState(side, "_NET_WM_STATE_HIDDEN"); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return desk.Title(side) == "Async!"; }, 30000)) << desk.Title(side);
    ASSERT_TRUE(desk.KeyHeard(main, woken(3))) << ReadFile(bundle.Transcript());
    // One "script" line came from the side form before; the second shows that main's script has
    // reached its end as well.
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend\n") && Lines(ReadFile(bundle.Transcript()), "script").size() >= 2; }, 30000));
    transcript = ReadFile(bundle.Transcript());
    EXPECT_NE(transcript.find("PASS \"min\""), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("FAIL"), std::string::npos) << transcript;
    CloseMain(bundle, main);
}

TEST_F(WindowModulesEndToEnd, TheMainMovieBuildsItsMenuBarAndHearsTheClicks) {
    Bundle bundle("Menus");
    // Ids are counted across both forms: main's two objects get 0 and 1, the side form's object
    // gets 2. The headers are inserted only after the key, so the window can be measured first
    // without them. Both objects then edit the same bar, and each waits for its own click event.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Menu.Main.create\"]\n"
                    "expect 0\n"
                    "call sync 2 [\"qel.Menu.Main.create\"]\n"
                    "expect 1\n"
                    "wait key\n"
                    "call sync 1 [\"qel.Menu.Main.insertHeader\",0,\"File\"]\n"
                    "call sync 1 [\"qel.Menu.Main.insertItem\",0,\"File\",\"Open\"]\n"
                    "call sync 2 [\"qel.Menu.Main.insertDivider\",1,\"File\"]\n"
                    "call sync 2 [\"qel.Menu.Main.insertItem\",1,\"File\",\"Grid\"]\n"
                    "call sync 2 [\"qel.Menu.Main.insertHeader\",1,\"Edit\"]\n"
                    "call sync 1 [\"qel.Menu.Main.insertItem\",0,\"Edit\",\"Undo\"]\n"
                    "call sync 1 [\"qel.Menu.Main.itemChecked\",0,\"File\",\"Grid\",true]\n"
                    "call sync 1 [\"qel.Menu.Main.itemEnabled\",0,\"Edit\",\"Undo\",false]\n"
                    "wait event onMenuClick 1\n"
                    "wait event onMenuClick 2\n");
    bundle.AddMovie("side.swf", "handshake\ncall sync 5 [\"qel.Menu.Main.create\"]\nexpect 2\n", 0x996633);
    bundle.WritePackage(TwoForms("Menus"));
    bundle.Start();
    const Window main = Named("Menus main");
    ASSERT_NE(main, None);
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend") && bundle.TranscriptHas("waiting\tkey"); },
                        60000))
        << ReadFile(bundle.Transcript());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Measured before the key, while the bar still has no headers.
    const Desk::Rect bare = desk.Geometry(main);
    ASSERT_TRUE(desk.KeyHeard(main, [&] { return bundle.TranscriptHas("waiting\tevent onMenuClick"); }))
        << ReadFile(bundle.Transcript());
    // The bar takes its height and the window grows by it: the movie keeps 200 x 150.
    ASSERT_TRUE(WaitFor([&] { return desk.Geometry(main).height >= bare.height + 15; }, 30000))
        << desk.Geometry(main).height;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The movie can be given several sizes while the layout changes, so only the last one counts.
    const std::vector<std::string> windows = Lines(ReadFile(bundle.Transcript()), "NPP_SetWindow");
    ASSERT_FALSE(windows.empty());
    EXPECT_NE(windows.back().find("w=200 h=150"), std::string::npos) << windows.back();
    EXPECT_EQ(desk.Geometry(main).width, bare.width);

    // File open: Grid carries its mark.
    Window popup = desk.OpenMenu(main, 20);
    ASSERT_NE(popup, None);
    // Kept for the comparison at the end of the test; OpenMenu has already waited for the drawing
    // to settle.
    const std::vector<uint32_t> fileOpen = desk.Shot(popup);
    desk.SaveShot(popup, Screenshots() + "/menu-file-open.png");
    EXPECT_TRUE(testsupport::SaveScreenshot(Screenshots() + "/menu-file-screen.png"));
    // Edit, the next header, with Undo greyed.
    // The next header's menu comes when the toolkit has handled the key: waited for, not timed.
    std::set<Window> open;
    desk.Key("Right");
    ASSERT_TRUE(WaitFor([&] {
        open = desk.Popups();
        // The File menu may still be on the screen when the next one appears, so it is taken out
        // and whatever remains is the Edit menu.
        open.erase(popup);
        return !open.empty();
    }, 30000));
    desk.SaveShot(*open.begin(), Screenshots() + "/menu-edit-open.png");
    EXPECT_TRUE(testsupport::SaveScreenshot(Screenshots() + "/menu-edit-screen.png"));
    desk.Key("Escape");
    desk.Key("Escape");
    // OpenMenu needs a start with no menu open.
    ASSERT_TRUE(WaitFor([&] { return desk.Popups().empty(); }, 20000));

    // Choosing Grid (the menu opened by a click, the item by the keys): both objects of the
    // main form hear it, the lower id first; the side form's object hears nothing.
    popup = desk.OpenMenu(main, 20);
    ASSERT_NE(popup, None);
    // The first Down selects Open, the second Grid.
    desk.Key("Down");
    desk.Key("Down");
    desk.Key("Return");
    // Main's script ends only when both of its event waits are met, so at the second "script" line
    // both objects have heard the click.
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend") && Lines(ReadFile(bundle.Transcript()), "script").size() >= 2; }, 30000))
        << ReadFile(bundle.Transcript());
    const std::string transcript = ReadFile(bundle.Transcript());
    std::vector<std::string> clicks;
    for (const std::string& event : Lines(transcript, "event"))
        if (event.find("onMenuClick") == 0) clicks.push_back(event);
    // The exact list checks order and number together: a repeated event, or one from the side
    // form, would add an entry and fail.
    EXPECT_EQ(clicks, (std::vector<std::string>{"onMenuClick id=1 data={ \"name\": \"Grid\" }",
                                                "onMenuClick id=2 data={ \"name\": \"Grid\" }"}))
        << transcript;
    EXPECT_EQ(transcript.find("FAIL"), std::string::npos) << transcript;

    // The mark is still set: the open menu looks as before (both pictures are saved when not).
    popup = desk.OpenMenu(main, 20);
    ASSERT_NE(popup, None);
    // Compares every pixel, so a lost mark shows up, and so does a menu of another size.
    if (desk.Shot(popup) != fileOpen) {
        desk.SaveShot(popup, Screenshots() + "/menu-file-reopened.png");
        ADD_FAILURE() << "the reopened menu differs from the first: menu-file-open.png, menu-file-reopened.png";
    }
    desk.Key("Escape");
    CloseMain(bundle, main);
}

TEST_F(WindowModulesEndToEnd, ABarBuiltWhileTheFormIsMadeStaysAndTheMovieKeepsItsArea) {
    Bundle bundle("Early");
    // The script runs as the movie arrives, while the form is still being made.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Menu.Main.create\"]\n"
                    "call sync 1 [\"qel.Menu.Main.insertHeader\",0,\"File\"]\n"
                    "call sync 1 [\"qel.Menu.Main.insertItem\",0,\"File\",\"Open\"]\n"
                    "wait event onMenuClick\n");
    bundle.AddMovie("side.swf", "handshake\n", 0x996633);
    bundle.WritePackage(TwoForms("Early"));
    bundle.Start();
    const Window main = Named("Early main");
    ASSERT_NE(main, None);
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("waiting\tevent onMenuClick"); }, 60000))
        << ReadFile(bundle.Transcript());
    // Gives the form time to be finished, so that the checks see the state that lasts and not one
    // a later layout step could still change.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const std::vector<std::string> windows = Lines(ReadFile(bundle.Transcript()), "NPP_SetWindow");
    ASSERT_FALSE(windows.empty());
    EXPECT_NE(windows.back().find("w=200 h=150"), std::string::npos) << windows.back();
    // The movie's header is the one on the bar: its item answers.
    ASSERT_NE(desk.OpenMenu(main, 20), None);
    // One Down is enough, since Open is the menu's only item.
    desk.Key("Down");
    desk.Key("Return");
    EXPECT_TRUE(WaitFor([&] { return bundle.TranscriptHas("onMenuClick id=1 data={ \"name\": \"Open\" }"); }, 30000))
        << ReadFile(bundle.Transcript());
    CloseMain(bundle, main);
}

TEST_F(WindowModulesEndToEnd, TheFlashModuleControlsTheCallersOwnMovie) {
    Bundle bundle("Movie");
    testswf::MovieSpec second;
    second.width = 50;
    second.height = 50;
    // Written before the start, because the script names this file in its loadMovie calls.
    ASSERT_TRUE(testswf::WriteTestSwf(bundle.File("second.swf"), second));
    // callFunction splits "a,b" at the separator given last, so f gets two string arguments. The
    // unknown id 9 reads as an empty string. 2147483647 is the largest 32-bit int, and the last
    // step uses level 0 for a load that does work.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Flash.create\"]\n"
                    "expect 0\n"
                    "call sync 1 [\"qel.Flash.setVar\",0,\"score\",\"42\"]\n"
                    "call sync 1 [\"qel.Flash.getVar\",0,\"score\"]\n"
                    "expect \"42\"\n"
                    "call sync 1 [\"qel.Flash.callFunction\",0,\"f\",\"a,b\",\",\"]\n"
                    "expect 0\n"
                    "call sync 1 [\"qel.Flash.getVar\",9,\"score\"]\n"
                    "expect \"\"\n"
                    "call sync 1 [\"qel.Flash.setVar\",0,\"standin.bg\",\"ff8800\"]\n"
                    "wait key\n"
                    "call sync 1 [\"qel.Flash.loadMovie\",0,2147483647,\"" + bundle.File("second.swf") + "\"]\n"
                    // The loaded movie's script takes over from here.
                    "call sync 1 [\"qel.Flash.loadMovie\",0,0,\"" + bundle.File("second.swf") + "\"]\n");
    bundle.AddMovie("side.swf", "handshake\n", 0x996633);
    bundle.WritePackage(TwoForms("Movie"));
    bundle.Start();
    const Window main = Named("Movie main");
    ASSERT_NE(main, None);
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("waiting\tkey"); }, 60000)) << ReadFile(bundle.Transcript());
    // The movie turned orange.
    EXPECT_TRUE(WaitFor([&] { return screen.Pixel(main, 100, 100) == 0xff8800; }, 30000))
        << std::hex << screen.Pixel(main, 100, 100);
    EXPECT_TRUE(testsupport::SaveScreenshot(Screenshots() + "/flash-orange.png"));
    ASSERT_TRUE(desk.KeyHeard(main, [&] { return bundle.TranscriptHas("LoadMovie"); })) << ReadFile(bundle.Transcript());
    // The two forms account for two movies, so a third line means that the loaded one has arrived.
    ASSERT_TRUE(WaitFor([&] { return Lines(ReadFile(bundle.Transcript()), "movie").size() >= 3; }, 30000))
        << ReadFile(bundle.Transcript());
    const std::string transcript = ReadFile(bundle.Transcript());
    EXPECT_EQ(transcript.find("FAIL"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("SetVariable\tscore = 42"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("SetVariable\tstandin.bg = ff8800"), std::string::npos) << transcript;
    const auto calls = Lines(transcript, "CallFunction");
    ASSERT_EQ(calls.size(), 1u) << transcript;
    EXPECT_NE(calls[0].find("<invoke name=\"f\""), std::string::npos) << calls[0];
    EXPECT_NE(calls[0].find("<string>a</string><string>b</string>"), std::string::npos) << calls[0];
    const auto loads = Lines(transcript, "LoadMovie");
    ASSERT_EQ(loads.size(), 1u) << transcript;  // the level beyond int loads nothing
    // A prefix test: the line must begin with "1 " and the path. Level 0 arrives as 1, one higher
    // than the script gave, and with 2147483647 the same step would leave the range of int.
    EXPECT_EQ(loads[0].rfind("1 " + bundle.File("second.swf"), 0), 0u) << loads[0];
    CloseMain(bundle, main);
}

// The runtime starts without the web engine (WebKitGTK and the browser module's own object) and
// loads it with the movie's first browser, which then shows its page over the movie: from the
// bundle's Frameworks folder in a bundle that make-app assembled, else from the build.
TEST_F(WindowModulesEndToEnd, TheWebEngineLoadsWithTheMoviesFirstBrowser) {
    for (const bool madeByMakeApp : {false, true}) {
        SCOPED_TRACE(madeByMakeApp ? "assembled by make-app" : "the runtime alone in its bundle");
        Bundle bundle("Web");
        // The view covers x 20 to 179 and y 20 to 119 of the movie. The key holds back its
        // creation until the test has seen the process without the engine.
        bundle.AddMovie("main.swf",
                        "handshake\n"
                        "wait key\n"
                        "call sync 1 [\"qel.Browser.create\",\"20\",\"20\",\"160\",\"100\",\"about:blank\",true]\n"
                        "expect 0\n"
                        "call sync 1 [\"qel.Browser.set_source\",0,\"<body style='background:#cc3311'></body>\"]\n"
                        "call sync 1 [\"qel.Browser.get_width\",0]\n"
                        "expect 160\n");
        bundle.AddMovie("side.swf", "handshake\n", 0x996633);
        if (madeByMakeApp) {
            // Both ways package the same two forms; they differ in where the browser module is
            // loaded from, which is checked below.
            ASSERT_TRUE(bundle.MakeApp(TwoForms("Web"))) << ReadFile(bundle.Log());
        } else {
            bundle.WritePackage(TwoForms("Web"));
        }
        bundle.Start();
        const Window main = Named("Web main");
        ASSERT_NE(main, None);
        ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("waiting\tkey"); }, 60000)) << ReadFile(bundle.Transcript());
        // Has to be checked before the key, since the key leads to the first browser and with it
        // the engine.
        EXPECT_FALSE(LibraryMapped("libqelwebview.so", bundle.Pid()));
        EXPECT_FALSE(LibraryMapped("libwebkit2gtk-4.0.so", bundle.Pid()));
        // The width is the script's last expectation, so once it has passed, the results of the
        // earlier calls are in the transcript too.
        ASSERT_TRUE(desk.KeyHeard(main, [&] { return bundle.TranscriptHas("PASS 160"); })) << ReadFile(bundle.Transcript());
        const std::string transcript = ReadFile(bundle.Transcript());
        EXPECT_NE(transcript.find("PASS 0"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("FAIL"), std::string::npos) << transcript;
        const std::string engine = MappedLibrary("libqelwebview.so", bundle.Pid());
        // Frameworks lies beside the Resources folder, so the path goes up one level and down
        // again. The trailing slash keeps a folder whose name merely begins the same from
        // matching.
        const std::string frameworks = fs::path(bundle.Resources()).parent_path().string() + "/Frameworks/";
        // Checks both directions: the assembled bundle must load the module from its own folder,
        // and the bare one must load it from somewhere else.
        EXPECT_EQ(engine.rfind(frameworks, 0) == 0, madeByMakeApp) << engine;
        EXPECT_TRUE(LibraryMapped("libwebkit2gtk-4.0.so", bundle.Pid()));
        // The page is painted after the calls have returned, hence the wait. The point 100,70 is
        // the middle of the view.
        EXPECT_TRUE(WaitFor([&] { return screen.Pixel(main, 100, 70) == 0xcc3311; }, 60000))
            << std::hex << screen.Pixel(main, 100, 70);
        EXPECT_NE(screen.Pixel(main, 10, 10), 0xcc3311u);  // only the view's rectangle
        // Ends this round's process before the next starts; both rounds use the title "Web main",
        // and Named could otherwise pick up the old window.
        CloseMain(bundle, main);
    }
}

}  // namespace
