// The runtime's dialogs, pointer and clipboard end to end: a movie played by the stand-in calls
// the commands, the test answers the real GTK dialogs with xdotool and reads back what reached
// the stand-in, the pointer and the clipboard.
#include "e2e/e2eharness.h"

#include <X11/keysym.h>

#include <cstdio>
#include <set>

using namespace e2e;

namespace {

// The JSON text of a string as the runtime writes it ("/" as "\/").
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
        if (c == '/') json += "\\/";
        else if (c == '"' || c == '\\') json += std::string("\\") + c;
        else json += c;
    }
    return json + "\"";
}

// Runs xdotool on the test's display; true when it succeeded.
bool Xdo(const std::string& arguments) {
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Single quotes for the shell.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class DialogsEndToEnd : public ::testing::Test {
protected:
    // The harness has put the program on a display of its own.
    static void SetUpTestSuite() {
        if (OnPrivateDisplay()) MapKeysym(XK_eacute);
    }
    // Gives a keysym a key of its own before the runtime starts: xdotool otherwise remaps a key
    // for the time of one key press, and a program that has not yet seen the new map takes the
    // old symbol (a lost "é" on a busy machine).
    static void MapKeysym(KeySym keysym) {
        Display* x = XOpenDisplay(nullptr);
        if (!x) return;
        int min = 0, max = 0, perCode = 0;
        XDisplayKeycodes(x, &min, &max);
        KeySym* map = XGetKeyboardMapping(x, min, max - min + 1, &perCode);
        for (int code = max; map && code >= min; --code) {
            bool unused = true;
            for (int i = 0; i < perCode; ++i) unused = unused && map[(code - min) * perCode + i] == NoSymbol;
            if (!unused) continue;
            std::vector<KeySym> symbols(perCode, NoSymbol);
            symbols[0] = keysym;
            if (perCode > 1) symbols[1] = keysym;
            XChangeKeyboardMapping(x, code, perCode, symbols.data(), 1);
            break;
        }
        if (map) XFree(map);
        XSync(x, False);
        XCloseDisplay(x);
    }
    void SetUp() override {
        if (!OnPrivateDisplay() || !screen.ok()) GTEST_SKIP() << "no private display (Xvfb)";
        if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0)
            GTEST_SKIP() << "xdotool or xclip missing";
        std::filesystem::create_directories(std::string(QEL_BINARY_DIR) + "/screenshots");
    }

    // A viewable dialog window of the runtime (not its form) that was not seen before.
    Window NewDialog(std::set<Window>& seen, int timeoutMs = 20000) {
        Window found = 0;
        const Atom type = XInternAtom(screen.display(), "_NET_WM_WINDOW_TYPE", False);
        const Atom dialog = XInternAtom(screen.display(), "_NET_WM_WINDOW_TYPE_DIALOG", False);
        WaitFor([&] {
            for (Window w : screen.WindowsWhere([&](Window w) { return HasAtom(w, type, dialog); })) {
                if (seen.count(w)) continue;
                found = w;
                seen.insert(w);
                return true;
            }
            return false;
        }, timeoutMs);
        return found;
    }
    bool HasAtom(Window w, Atom property, Atom value) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool has = false;
        if (XGetWindowProperty(screen.display(), w, property, 0, 16, False, XA_ATOM, &actual, &format, &count, &after,
                               &data) == Success && data && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) has = has || atoms[i] == value;
        }
        if (data) XFree(data);
        return has;
    }
    bool Viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(screen.display(), w, &a) && a.map_state == IsViewable;
    }
    // Gives the window the focus and lets it settle, so that no key is lost while it comes up.
    void Focus(Window w) {
        Xdo("windowfocus --sync " + std::to_string(w));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    // Keys to the focused window.
    void Keys(const std::string& keys) { Xdo("key --clearmodifiers " + keys); }
    void Type(const std::string& text) { Xdo("type --delay 20 --clearmodifiers " + Quoted(text)); }
    // A path into a file chooser's location entry. Ctrl+L would not do: it toggles the entry, so
    // it hides an entry that already has the focus, and whether it has the focus when the
    // chooser opens is up to the toolkit. A "/" typed into the file list opens the entry with that
    // "/", and typed into the entry it is one more character: then the whole text is replaced.
    void EnterPath(Window w, const std::string& path) {
        Focus(w);
        Type("/");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Keys("ctrl+a");
        Type(path);
    }
    // Presses a key once and waits until the window goes. The press is made while the server is
    // grabbed, and only when the window is still shown (Screen::Key): a press sent through
    // xdotool a moment after the window went reached the next dialog, which the movie opens at
    // once, on a busy machine.
    bool KeyToClose(Window w, const std::string& key, int timeoutMs = 45000) {
        if (!Viewable(w)) return true;
        Focus(w);
        return screen.KeyToClose(w, key, timeoutMs);
    }
    // The window's picture with the window manager's frame as a PNG file, for a person to look at.
    void Screenshot(Window w, const std::string& name) {
        screen.SaveScreenshot(screen.Frame(w), std::string(QEL_BINARY_DIR) + "/screenshots/" + name);
    }
    int Count(const Bundle& bundle, const std::string& text) {
        const std::string transcript = ReadFile(bundle.Transcript());
        int n = 0;
        for (size_t at = transcript.find(text); at != std::string::npos; at = transcript.find(text, at + 1)) ++n;
        return n;
    }
    void CloseMainForm(Bundle& bundle, const std::string& title) {
        std::vector<Window> windows;
        ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed(title)).empty(); }, 10000));
        screen.RequestClose(windows.front());
        EXPECT_EQ(bundle.Wait(20000), 0);
    }
    static std::string Form(const std::string& name, int width, int height) {
        return R"({ "version": 15, "forms": [ { "version": 14, "name": "main", "title": ")" + name +
               R"( main", "x": 60, "y": 60, "width": )" + std::to_string(width) + R"(, "height": )" +
               std::to_string(height) +
               R"(, "noCaption": false, "closeBox": true, "visible": true, "movie": "main.swf" } ] })";
    }

    e2e::Screen screen;
};

TEST_F(DialogsEndToEnd, BoxesAndPromptsAreAnsweredFromTheKeyboard) {
    Bundle bundle("Boxes");
    const std::string modal = R"(call sync 1 ["qel.Dialogs.promptModal",0,"Stop the run?","abortignore","error"])";
    bundle.AddMovie("main.swf", "handshake\n"
                                "call sync 1 [\"qel.Dialogs.create\"]\n" +
                                    modal + "\nexpect true\n" + modal + "\nexpect false\n" + modal +
                                    "\nexpect false\n"
                                    "call sync 1 [\"qel.Dialogs.inputBox\",0,\"Name\",\"Bob\"]\n"
                                    "expect \"h\xC3\xA9llo\"\n");
    bundle.WritePackage(Form("Boxes", 200, 150));
    bundle.Start();
    std::set<Window> seen;

    // Return answers Abort, the default button.
    Window box = NewDialog(seen);
    ASSERT_NE(box, 0u) << ReadFile(bundle.Transcript()) << ReadFile(bundle.Log());
    Focus(box);
    Screenshot(box, "abortignore.png");
    ASSERT_TRUE(KeyToClose(box, "Return"));
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("expect\tPASS true"); }, 10000)) << ReadFile(bundle.Transcript());

    // Shift+Tab moves to Ignore.
    box = NewDialog(seen);
    ASSERT_NE(box, 0u);
    Focus(box);
    Keys("shift+Tab");
    ASSERT_TRUE(KeyToClose(box, "Return"));
    ASSERT_TRUE(WaitFor([&] { return Count(bundle, "expect\tPASS false") == 1; }, 10000)) << ReadFile(bundle.Transcript());

    // Escape ends the Yes/No box as a cancel.
    box = NewDialog(seen);
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(KeyToClose(box, "Escape"));
    ASSERT_TRUE(WaitFor([&] { return Count(bundle, "expect\tPASS false") == 2; }, 10000)) << ReadFile(bundle.Transcript());

    // The text prompt: the default text replaced.
    Window prompt = NewDialog(seen);
    ASSERT_NE(prompt, 0u);
    Focus(prompt);
    Keys("ctrl+a");
    Type("h\xC3\xA9llo");
    ASSERT_TRUE(KeyToClose(prompt, "Return"));
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, 10000)) << ReadFile(bundle.Transcript());
    EXPECT_EQ(Count(bundle, "FAIL"), 0) << ReadFile(bundle.Transcript());
    EXPECT_TRUE(bundle.TranscriptHas("expect\tPASS \"h\xC3\xA9llo\"")) << ReadFile(bundle.Transcript());
    CloseMainForm(bundle, "Boxes main");
}

TEST_F(DialogsEndToEnd, ChoosersTakeWhatTheUserTypes) {
    Bundle bundle("Choosers");
    testsupport::TempDir work;
    const std::string dir = work.path();
    for (const char* name : {"a.txt", "B.TXT", "c.png"}) std::ofstream(work / name) << name;
    std::filesystem::create_directory(work / "sub");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string d = JsonString(dir);
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFile.create\"]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFile.filterText\",0,\"Text|*.txt\"]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFile.title\",0,\"Pick\"]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFile.dialogText\",0,\"Choose a text\"]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFile.buttonText\",0,\"Take\"]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFile.defaultDirectory\",0," + d + "]\n"
                    "call async 1 [\"qel.Dialogs.BrowseFile.show\",0]\n"
                    "wait event onSelect\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFile.allowMultiple\",0,true]\n"
                    "call async 1 [\"qel.Dialogs.BrowseFile.show\",0]\n"
                    "wait event onSelectMultiple\n"
                    "call async 1 [\"qel.Dialogs.BrowseFile.show\",0]\n"
                    "wait event onCancel\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFolder.create\"]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFolder.defaultDirectory\",0," + d + "]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFolder.show\",0]\n"
                    "expect " + JsonString(dir + "/sub/") + "\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFileToSave.create\"]\n"
                    "call sync 1 [\"qel.Dialogs.BrowseFileToSave.show\",0]\n"
                    "expect " + JsonString(std::string(cwd) + "/noext") + "\n");
    bundle.WritePackage(Form("Choosers", 200, 150));
    // Typed paths keep their letters however late a key's release comes: no key repeats.
    XKeyboardState keyboard{};
    XGetKeyboardControl(screen.display(), &keyboard);
    EXPECT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOff);
    bundle.Start();
    std::set<Window> seen;

    // A typed path of a type the filter does not allow is refused; the chooser stays open.
    Window chooser = NewDialog(seen);
    ASSERT_NE(chooser, 0u) << ReadFile(bundle.Transcript()) << ReadFile(bundle.Log());
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(screen.display(), chooser, &title) && title);
    EXPECT_STREQ(title, "Pick");
    XFree(title);
    Focus(chooser);
    Screenshot(chooser, "open-chooser.png");
    EnterPath(chooser, dir + "/c.png");
    Keys("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(Viewable(chooser));
    EXPECT_FALSE(bundle.TranscriptHas("event\tonSelect"));
    EnterPath(chooser, dir + "/B.TXT");
    ASSERT_TRUE(KeyToClose(chooser, "Return"));
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("event\tonSelect id=1"); }, 10000)) << ReadFile(bundle.Transcript());
    EXPECT_TRUE(bundle.TranscriptHas("event\tonSelect id=1 data={ \"result\": " + JsonString(dir + "/B.TXT") + " }"))
        << ReadFile(bundle.Transcript());

    // Allow multiple: an array of one.
    chooser = NewDialog(seen);
    ASSERT_NE(chooser, 0u);
    EnterPath(chooser, dir + "/B.TXT");
    ASSERT_TRUE(KeyToClose(chooser, "Return"));
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("event\tonSelectMultiple"); }, 10000));
    EXPECT_TRUE(bundle.TranscriptHas("event\tonSelectMultiple id=1 data={ \"result\": [ " + JsonString(dir + "/B.TXT") +
                                     " ] }"))
        << ReadFile(bundle.Transcript());

    // Escape cancels.
    chooser = NewDialog(seen);
    ASSERT_NE(chooser, 0u);
    ASSERT_TRUE(KeyToClose(chooser, "Escape"));
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("event\tonCancel id=1 data={ }"); }, 10000))
        << ReadFile(bundle.Transcript());

    // The folder: one "/" appended.
    Window folder = NewDialog(seen);
    ASSERT_NE(folder, 0u);
    EnterPath(folder, dir + "/sub");
    ASSERT_TRUE(KeyToClose(folder, "Return"));

    // Save: the typed name in the start folder, nothing added.
    Window save = NewDialog(seen);
    ASSERT_NE(save, 0u) << ReadFile(bundle.Transcript());
    Focus(save);
    Keys("ctrl+a");
    Type("noext");
    ASSERT_TRUE(KeyToClose(save, "Return"));
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, 10000)) << ReadFile(bundle.Transcript());
    EXPECT_EQ(Count(bundle, "FAIL"), 0) << ReadFile(bundle.Transcript());
    EXPECT_EQ(Count(bundle, "expect\tPASS"), 2) << ReadFile(bundle.Transcript());
    EXPECT_FALSE(std::filesystem::exists(std::string(cwd) + "/noext"));
    CloseMainForm(bundle, "Choosers main");
}

TEST_F(DialogsEndToEnd, PointerAndClipboardCommandsReachTheStandInAndOtherClients) {
    Bundle bundle("Pointer");
    const std::string text = "\xC3\xBCn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9";
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Input.Mouse.create\"]\n"
                    "wait draw\n"
                    "call sync 1 [\"qel.Input.Mouse.generateEvent\",0,\"LC\",40,30,false]\n"
                    "wait mouse\n"
                    "wait mouse\n"
                    "call sync 1 [\"qel.Input.Mouse.generateEvent\",0,\"RC\",60,50,true]\n"
                    "wait mouse\n"
                    "wait mouse\n"
                    "call sync 1 [\"qel.Input.Mouse.generateEvent\",0,\"lc\",5,5,false]\n"
                    "call sync 1 [\"qel.Clipboard.copyString\",\"" + text + "\"]\n"
                    "call sync 1 [\"qel.Clipboard.paste\"]\n"
                    "wait key\n",
                    0x336699, 400, 300);
    bundle.WritePackage(Form("Pointer", 400, 300));
    bundle.Start();
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("script\tend"); }, 40000))
        << ReadFile(bundle.Transcript()) << ReadFile(bundle.Log());
    std::string transcript = ReadFile(bundle.Transcript());
    EXPECT_NE(transcript.find("mouse\tdown x=40 y=30 button=0"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("mouse\tup x=40 y=30 button=0"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("mouse\tdown x=60 y=50 button=1"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("mouse\tup x=60 y=50 button=1"), std::string::npos) << transcript;
    EXPECT_EQ(Count(bundle, "mouse\tdown"), 2) << transcript;
    // After "RC" with restore and the "lc" that does nothing, the pointer is where "LC" left it.
    std::vector<Window> form = screen.WindowsNamed("Pointer main");
    ASSERT_FALSE(form.empty());
    Window root = 0, child = 0;
    int originX = 0, originY = 0;
    XTranslateCoordinates(screen.display(), form.front(), DefaultRootWindow(screen.display()), 0, 0, &originX,
                          &originY, &child);
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(screen.display(), DefaultRootWindow(screen.display()), &root, &child, &x, &y, &wx, &wy, &mask);
    EXPECT_EQ(x - originX, 40);
    EXPECT_EQ(y - originY, 30);
    // The paste chord reached the focused form: Control with a plain "v". The movie's "wait key"
    // ends at the chord's first key (Control itself), so the "v" may come after the script's end.
    EXPECT_NE(transcript.find("keydown\tchars="), std::string::npos) << transcript;
    EXPECT_TRUE(WaitFor([&] { return bundle.TranscriptHas("plain=v"); }, 20000)) << ReadFile(bundle.Transcript());
    transcript = ReadFile(bundle.Transcript());
    const size_t key = transcript.find("plain=v");
    ASSERT_NE(key, std::string::npos) << transcript;
    const size_t modifiers = transcript.find("modifiers=", key);
    ASSERT_NE(modifiers, std::string::npos);
    EXPECT_NE(std::stoul(transcript.substr(modifiers + 10), nullptr, 16) & (1u << 18), 0u) << transcript;
    // The text is read by another client while the runtime runs.
    FILE* pipe = popen("xclip -selection clipboard -o", "r");
    ASSERT_NE(pipe, nullptr);
    std::string read;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) read.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(read, text);
    CloseMainForm(bundle, "Pointer main");
}

}  // namespace
