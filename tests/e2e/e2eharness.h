// The harness of the end-to-end tests: an application bundle in a temporary folder (the runtime,
// a plug-in bundle, a package written from a manifest with movies made by the test-movie writer)
// with the runtime started from it, and the X side of the checks (windows by title or size,
// pixels, keys, the window manager's requests, stacking and state, screenshots).
#pragma once

#include "support/testsupport.h"
#include "swfmovie/testswf.h"
#include "tools/qelpack/packwriter.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <json-c/json.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadFile(const std::string& path);

// A PNG file of 8-bit RGB rows (3 bytes a pixel, no filter).
std::string EncodePng(int width, int height, const std::string& rgbRows);

// The bound of a wait that takes in the runtime's start or end: a sanitized runtime on a busy
// machine takes tens of seconds (the bound only ends a hung test).
constexpr int kStartMs = 60000;

// Polls done every pollMs until it holds or timeoutMs have passed; its last answer.
bool WaitFor(const std::function<bool()>& done, int timeoutMs, int pollMs = 20);

// Every test program that links the harness runs on a display of its own (Xvfb with openbox,
// started before its first test and kept until the program ends): its tests send keys and clicks
// and read the focus, the stacking order and the pixels on the screen, which other programs on a
// shared display change. When none can be started, the tests run on the display they were given.
// True when the program runs on its own display.
bool OnPrivateDisplay();

// The X side of the checks.
class Screen {
public:
    Screen();
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    bool Shown(Window w) { return Viewable(w); }

    // Viewable windows (any depth below the root) for which match is true.
    std::vector<Window> WindowsWhere(const std::function<bool(Window)>& match);
    // Viewable windows with this title (any depth below the root).
    std::vector<Window> WindowsNamed(const std::string& title);
    // Viewable windows of exactly this size.
    std::vector<Window> WindowsSized(int width, int height);
    // The colour 0xRRGGBB on the screen at a point of a window (0xFFFFFFFF when unknown).
    unsigned long Pixel(Window w, int x, int y);
    // Keys go to w: the focus is set again before each one. The server is held from setting the
    // focus to the key's release, so that no other program on a shared display (the window
    // manager focusing another test's new window) takes the focus in between. No key is sent
    // once w is no longer shown: it would reach whichever window came after it.
    void Type(Window w, const std::string& text);
    bool Key(Window w, const std::string& keysymName);
    // Presses a key on w once and waits until w goes. The press comes when the window manager
    // has made w its active window (or after timeoutMs without that): a window it takes into
    // its frame later would get the focus back in between. On failure the test's output says
    // where the focus was.
    bool KeyToClose(Window w, const std::string& keysymName, int timeoutMs);
    // The window manager's active window (_NET_ACTIVE_WINDOW), or None.
    Window ActiveWindow();
    // The window that has the X focus, or None.
    Window FocusWindow();
    // The close request a window manager sends (WM_DELETE_WINDOW).
    void RequestClose(Window w);
    // The window's title (WM_NAME).
    std::string Title(Window w);
    // The managed windows from bottom to top (_NET_CLIENT_LIST_STACKING).
    std::vector<Window> Stacking();
    // Whether _NET_WM_STATE holds the state (such as "_NET_WM_STATE_ABOVE").
    bool HasState(Window w, const std::string& state);
    // Asks the window manager to move the window's frame to (x, y) (_NET_MOVERESIZE_WINDOW).
    void MoveTo(Window w, int x, int y);
    // The window manager's frame around a client window (the root's child that holds it).
    Window Frame(Window w);
    // Saves what the screen shows of the window as a PNG file.
    bool SaveScreenshot(Window w, const std::string& path);

private:
    bool Viewable(Window w);
    void Walk(Window w, const std::function<void(Window)>& visit);
    std::vector<Window> WindowList(Window w, const char* property);
    Display* m_display;
};

// One application bundle in a temporary folder, and the runtime process started from it.
class Bundle {
public:
    // The runtime named name, with the plug-in bundle "Flash Player.plugin" of pluginFolder (the
    // stand-in's by default) in its Resources folder.
    explicit Bundle(const std::string& name = "E2E", const std::string& pluginFolder = StandinFolder());
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    static std::string StandinFolder();

    std::string Resources() const { return m_app + "/Contents/Resources"; }
    std::string Transcript() const { return m_dir / "transcript.txt"; }
    // What the runtime wrote to its standard output and error.
    std::string Log() const { return m_dir / "runtime.log"; }
    std::string File(const std::string& name) const { return m_dir / name; }
    std::string Home() const { return m_dir / "home"; }

    // A test movie (the test-movie writer's) in the bundle's folder.
    void AddMovie(const std::string& file, const std::string& script, uint32_t rgb = 0x336699, int width = 200,
                  int height = 150, int version = 10);
    // Writes qel.dat from a manifest (JSON text; paths relative to the bundle's folder).
    void WritePackage(const std::string& manifest);
    // Assembles the bundle again with scripts/make-app.sh --standin from this manifest (written
    // to the bundle's folder, beside the movies and what make-app takes from there); true when
    // make-app succeeded.
    bool MakeApp(const std::string& manifest);
    // A variable the runtime gets (set after the harness's own; an empty value unsets it).
    void SetEnv(const std::string& name, const std::string& value) { m_env.emplace_back(name, value); }

    // Starts the runtime with these arguments after its own path.
    void Start(const std::vector<std::string>& arguments = {});
    pid_t Pid() const { return m_pid; }
    // The exit status (128 + signal for a signal), or -1 when it has not ended in time.
    int Wait(int timeoutMs);
    void Stop();
    int ElapsedMs() const;
    bool TranscriptHas(const std::string& text) const;

private:
    testsupport::TempDir m_dir;
    std::string m_name;
    std::string m_app;
    std::vector<std::pair<std::string, std::string>> m_env;
    pid_t m_pid = -1;
    int m_status = -1;
    Clock::time_point m_started;
};

}  // namespace e2e
