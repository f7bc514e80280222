// The player plug-in hosted in this test program with the host's test commands: real movies
// compiled with Haxe call commands that call back into them, take their own instance away or
// outlive their web process. Each player widget sits in a window of its own on the program's own
// display. The movies report their results through qel.Application.exitWithCode; the waits
// are bounded and generous and assert only end states.
#include "audiocapture/capturesource.h"
#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "hostfixture.h"
#include "support/privatedisplay.h"
#include "support/processes.h"
#include "support/screenshot.h"
#include "support/soundserver.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kMovieMs = 120000;  // the engine's first frame takes seconds on a busy machine

// The program's own display: the key test's key goes to the form it activated, never to a window
// of another test on a shared display.
const bool g_ownDisplay = testsupport::RunOnOwnDisplay();

// The player's protocol traces and its pages' consoles in the output: a case that fails shows how
// far its page and its engine came (the engine's own errors among them).
const bool g_console = setenv("QEL_PLAYER_CONSOLE", "1", 0) == 0;

// The program's own sound server, with a null sink whose monitor is the default input. It starts
// after the display, whose home it replaces with its own, and before the first test starts the
// player: the web processes play into it, and what they played can be recorded.
class SoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<testsupport::SoundServer>();
        up = server->Start("road");
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<testsupport::SoundServer> server;
    bool up = false;
};
SoundEnvironment* const g_sound = new SoundEnvironment;
const bool g_soundAdded = ::testing::AddGlobalTestEnvironment(g_sound) != nullptr;

bool Pump(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<unsigned char> Movie(const std::string& name) {
    std::ifstream in(std::string(QEL_PLAYER_MOVIES) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// This process's children whose name starts with WebKit (the web and network processes; the
// sandboxed ones run under bwrap).
int WebKitChildren() {
    int count = 0;
    for (const testsupport::ProcessEntry& process : testsupport::LiveProcesses())
        if (process.parent == getpid() &&
            (process.name.rfind("WebKit", 0) == 0 || process.name.rfind("bwrap", 0) == 0))
            ++count;
    return count;
}

int WebProcesses() { return static_cast<int>(testsupport::WebProcessesBelow(getpid()).size()); }

// A form whose player widget is shown in a toplevel window of its own.
class ShownForm : public hosttest::TestForm {
public:
    explicit ShownForm(int id) : hosttest::TestForm(id) {}
    ~ShownForm() override {
        if (m_window) {
            if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_window)))
                gtk_container_remove(GTK_CONTAINER(m_window), child);
            gtk_widget_destroy(m_window);
        }
    }

    bool Start(const std::string& mode, const std::string& more = "", bool shown = true) {
        createParams_t params;
        params.flashvars = wxString::FromUTF8("mode=" + mode + more);
        if (!Create(params)) return false;
        NPLinuxLayer* layer = nullptr;
        if (view().PluginFuncs().getvalue(view().GetNPP(), NPPVpluginCoreAnimationLayer, &layer) != NPERR_NO_ERROR ||
            !layer || layer->structSize < sizeof(NPLinuxLayer) || !layer->widget)
            return false;
        m_widget = static_cast<GtkWidget*>(layer->widget);
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 200, 150);
        gtk_container_add(GTK_CONTAINER(m_window), m_widget);
        if (shown) gtk_widget_show_all(m_window);
        return Play(Movie("road.swf"));
    }

    // A call into the movie: its answer, or "(false)" when the call failed.
    std::string Event(const std::string& name) {
        std::string answer;
        if (!CallFunction(CommandCentre::MakeEventRequest(name, 9, "{ }"), answer)) return "(false)";
        return answer;
    }
    // The movie answers its callback, which it registers before its first call: once it has
    // reported, the first ping gets the answer.
    bool Answering() { return Event("ping") == "<string>ack:ping</string>"; }
    // The string a script of the page gives, or "(none)".
    std::string PageText(const std::string& script) {
        struct Result {
            bool done = false;
            std::string text = "(none)";
        } result;
        webkit_web_view_evaluate_javascript(
            web(), script.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* async, gpointer data) {
                auto* result = static_cast<Result*>(data);
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), async, nullptr)) {
                    if (jsc_value_is_string(value)) {
                        gchar* text = jsc_value_to_string(value);
                        result->text = text;
                        g_free(text);
                    }
                    g_object_unref(value);
                }
                result->done = true;
            },
            &result);
        Pump([&] { return result.done; }, kMovieMs);
        return result.text;
    }
    WebKitWebView* web() { return WEBKIT_WEB_VIEW(m_widget); }
    void Show() { gtk_widget_show_all(m_window); }
    void Hide() { gtk_widget_hide(m_window); }
    bool Active() { return m_window && gtk_window_is_active(GTK_WINDOW(m_window)); }
    // The colour (0xRRGGBB) on the screen at (x, y) of the window, or -1.
    long ColourAt(int x, int y) {
        GdkWindow* window = m_window ? gtk_widget_get_window(m_window) : nullptr;
        int left = 0, top = 0;
        if (!window) return -1;
        gdk_window_get_origin(window, &left, &top);
        const std::vector<uint32_t> pixel = testsupport::GrabScreen(left + x, top + y, 1, 1);
        return pixel.size() == 1 ? long(pixel[0]) : -1;
    }
    unsigned long xid() { return m_window ? gdk_x11_window_get_xid(gtk_widget_get_window(m_window)) : 0; }

private:
    GtkWidget* m_window = nullptr;
    GtkWidget* m_widget = nullptr;
};

// "qel.Test.pause(ms)": holds the main thread for ms (at most 30 s), then answers true.
qelVariant Pause(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    const int ms = argc == 1 ? std::min(ArgInt(argv[0]), 30000) : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
    return qelVariantNewBoolean(true);
}
// "qel.Test.callForm(id[, event])": true when form id's movie answered the event ("ping"
// unless named) as it should, "ack:" and the event's name.
qelVariant CallForm(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    VornForm* form = argc == 1 || argc == 2 ? CommandCentre::GetSingleton()->GetForm(ArgInt(argv[0])) : nullptr;
    const std::string event = argc == 2 ? ArgUtf8(argv[1]) : "ping";
    std::string answer;
    return qelVariantNewBoolean(form && form->CallFunction(CommandCentre::MakeEventRequest(event, 9, "{ }"), answer) &&
                                answer == "<string>ack:" + event + "</string>");
}
constexpr CommandRow kPauseCommands[] = {
    {"qel.Test.pause", Pause},
    {"qel.Test.callForm", CallForm},
};
module_t* PauseModule() { return ModuleFrame<kPauseCommands>::Get(); }

class PlayerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no X display";
        testsupport::EnsureToolkit();
        ASSERT_TRUE(centre->Initialise({hosttest::TestModule(), PauseModule()}));
        ASSERT_TRUE(host->Initialise(std::string(QEL_PLAYER_DIR) + "/Flash Player.plugin"));
        hosttest::g_exitCode = -1;
        started = true;
    }
    void TearDown() override {
        if (!started) return;
        host->Shutdown();
        EXPECT_TRUE(centre->Shutdown());
    }
    static bool Reported(int timeoutMs = kMovieMs) {
        return Pump([] { return hosttest::g_exitCode.load() != -1; }, timeoutMs);
    }

    CommandCentre* centre = CommandCentre::GetSingleton();
    FlashHost* host = FlashHost::GetSingleton();
    bool started = false;
};

TEST_F(PlayerRoad, ACommandCallsIntoItsOwnMovieWhoseCallbackCallsAnotherCommandAndAnEventWaitsForTheCommand) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("reenter"));
    ASSERT_TRUE(Reported());
    // 1: the nested command's answer, 2: the call-in reached the movie, 4: inside the command,
    // 8: the event posted during a command arrived after it.
    EXPECT_EQ(hosttest::g_exitCode.load(), 1 | 2 | 4 | 8);
}

// A callback that never returns: the host's call ends at its bound with false (the engine's own
// script time-out, whose clock starts when the callback does, ends the callback just after), and
// the form closed right then goes at once.
TEST_F(PlayerRoad, ACallbackThatNeverReturnsEndsTheWaitWithFalseAndTheFormStillCloses) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("ready"));
    ASSERT_TRUE(Reported());
    EXPECT_EQ(hosttest::g_exitCode.load(), 101);
    EXPECT_EQ(form.Event("hang"), "(false)");
    EXPECT_TRUE(form.view().Destroy());
    EXPECT_FALSE(form.view().HasPluginInstance());
    EXPECT_EQ(form.Event("ping"), "(false)");
}

// Inside the movie's own synchronous call the engine's time-out counts from the start of the
// script that made the call, so it ends the callback first: the callback answers undefined and the
// command reports that its call reached the movie. Either way the command's answer reaches the
// movie, which plays on.
TEST_F(PlayerRoad, ACallbackThatNeverReturnsInsideACommandIsEndedAndTheMoviePlaysOn) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("hangin"));
    ASSERT_TRUE(Reported());
    EXPECT_TRUE(hosttest::g_exitCode.load() == 302 || hosttest::g_exitCode.load() == 301)
        << hosttest::g_exitCode.load();
    EXPECT_TRUE(form.Answering());
}

// A callback that outlives the host's wait and then returns: the command gave up on it and
// answered false, and that answer still reaches the movie's call when the callback is done.
TEST_F(PlayerRoad, ACommandThatGaveUpOnItsCallIntoTheMovieStillAnswersTheMovie) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("late"));
    ASSERT_TRUE(Reported());
    EXPECT_EQ(hosttest::g_exitCode.load(), 301);
    EXPECT_TRUE(form.Answering());
}

TEST_F(PlayerRoad, TheFormGoesDuringItsMoviesSynchronousCall) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("destroy"));
    ASSERT_TRUE(Pump([&] { return !form.view().HasPluginInstance(); }, kMovieMs));
    // The instance is gone: calls answer false, and nothing is left waiting.
    EXPECT_EQ(form.Event("ping"), "(false)");
    Pump([] { return false; }, 300);
}

TEST_F(PlayerRoad, AfterItsWebProcessDiedAMovieAnswersNoMoreCalls) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("ready"));
    ASSERT_TRUE(Reported());
    EXPECT_EQ(hosttest::g_exitCode.load(), 101);
    ASSERT_TRUE(form.Answering());
    bool gone = false;
    g_signal_connect(form.web(), "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, int, gpointer flag) {
                         *static_cast<bool*>(flag) = true;
                     }),
                     &gone);
    webkit_web_view_terminate_web_process(form.web());
    ASSERT_TRUE(Pump([&] { return gone; }, 30000));
    EXPECT_EQ(form.Event("ping"), "(false)");
    g_signal_handlers_disconnect_matched(form.web(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, &gone);
}

TEST_F(PlayerRoad, ANewWindowOfTheMovieOpensInTheUsersBrowser) {
    // The "browser" notes what it was asked to open.
    testsupport::TempDir dir;
    const std::string browser = dir / "browser.sh", opened = dir / "opened.txt";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened << "'\n";
    chmod(browser.c_str(), 0700);
    setenv("BROWSER", browser.c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    unsetenv("DESKTOP_SESSION");
    ShownForm form(1);
    ASSERT_TRUE(form.Start("blank", "&url=http%3A%2F%2F127.0.0.1%3A9%2Fpage%3Fx%3D1"));
    ASSERT_TRUE(Reported());
    EXPECT_EQ(hosttest::g_exitCode.load(), 200);
    std::string text;
    EXPECT_TRUE(Pump([&] {
        std::ifstream in(opened);
        text.assign(std::istreambuf_iterator<char>(in), {});
        return !text.empty();
    }, 30000));
    EXPECT_EQ(text, "http://127.0.0.1:9/page?x=1\n");
    unsetenv("BROWSER");
}

// A loopback HTTP server of two pages: "GET /data?x=1" answers "query x=1", "POST /post" its
// content type and body ("posted text/plain: ..."), anything else 404.
class PageServer {
public:
    PageServer() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(m_socket, 8) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PageServer() {
        m_stop = true;
        shutdown(m_socket, SHUT_RDWR);
        close(m_socket);
        if (m_thread.joinable()) m_thread.join();
    }
    int port() const { return m_port; }

private:
    void Serve() {
        while (!m_stop) {
            pollfd waiting = {m_socket, POLLIN, 0};
            if (poll(&waiting, 1, 200) <= 0) continue;
            const int client = accept(m_socket, nullptr, nullptr);
            if (client < 0) continue;
            timeval bound = {10, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
            std::string request;
            char buffer[4096];
            ssize_t n;
            while (request.find("\r\n\r\n") == std::string::npos && (n = recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, static_cast<size_t>(n));
            const size_t head = request.find("\r\n\r\n");
            const std::string posted = head == std::string::npos ? "" : Posted(client, request, head + 4);
            const bool post = request.compare(0, 14, "POST /post HTT") == 0;
            const bool found = post || request.compare(0, 16, "GET /data?x=1 HT") == 0;
            const std::string body = post ? "posted " + Header(request, "content-type") + ": " + posted
                                     : found ? "query x=1" : "missing";
            const std::string reply = std::string(found ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                                      "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            close(client);
        }
    }
    // A header's value (name in lower case), or "".
    static std::string Header(const std::string& request, const std::string& name) {
        std::string lower = request;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        const size_t at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) return std::string();
        size_t start = at + 3 + name.size();
        while (start < request.size() && request[start] == ' ') ++start;
        return request.substr(start, request.find("\r\n", start) - start);
    }
    // The body of Content-Length bytes after the head.
    static std::string Posted(int client, const std::string& request, size_t start) {
        const size_t length = static_cast<size_t>(atol(Header(request, "content-length").c_str()));
        std::string body = request.substr(start);
        char buffer[4096];
        ssize_t n;
        while (body.size() < length && (n = recv(client, buffer, sizeof buffer, 0)) > 0)
            body.append(buffer, static_cast<size_t>(n));
        return body.substr(0, length);
    }
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string Escaped(const std::string& text) {
    std::string out;
    char hex[4];
    for (unsigned char c : text) {
        if (isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string Xml(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

// The working folder for the life of the object.
class InFolder {
public:
    explicit InFolder(const std::string& path) {
        char buffer[PATH_MAX];
        if (getcwd(buffer, sizeof buffer)) m_old = buffer;
        m_ok = chdir(path.c_str()) == 0;
    }
    ~InFolder() {
        if (!m_old.empty()) (void)chdir(m_old.c_str());
    }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

TEST_F(PlayerRoad, AMoviesUrlRequestsGoThroughTheHost) {
    PageServer server;
    ASSERT_GT(server.port(), 0);
    testsupport::TempDir dir;
    std::ofstream(dir / "a b#c.txt") << "file text";
    std::ofstream(dir / "up two.txt") << "two levels up";
    const std::string work = dir / "one/two";
    std::filesystem::create_directories(work);
    std::ofstream(work + "/here.txt") << "in the working folder";
    InFolder in(work);
    ASSERT_TRUE(in.ok());
    const std::string http = "http://127.0.0.1:" + std::to_string(server.port());
    struct Row {
        std::string url, expect, body;
        int code;
    };
    const Row rows[] = {
        {http + "/data?x=1", "query x=1", "", 1},
        {http + "/none", "", "", 3},
        // The path's own slashes stay; its blank and "#" are escaped.
        {"file://" + dir.path() + "/" + Escaped("a b#c.txt"), "file text", "", 1},
        {"here.txt", "in the working folder", "", 1},
        {"../../up two.txt", "two levels up", "", 1},
        // An absolute path: its "#" is part of the file's name.
        {dir.path() + "/a b#c.txt", "file text", "", 1},
        {http + "/post", "posted text/plain: a=1&b=\"two\"", "a=1&b=\"two\"", 1},
    };
    ShownForm form(1);
    ASSERT_TRUE(form.Start("load"));
    ASSERT_TRUE(Reported());
    EXPECT_EQ(hosttest::g_exitCode.load(), 101);
    for (const Row& row : rows) {
        hosttest::g_exitCode = -1;
        const std::string request = "<invoke name=\"load\" returntype=\"xml\"><arguments><string>" + Xml(row.url) +
                                    "</string><string>" + Xml(row.expect) + "</string>" +
                                    (row.body.empty() ? "<null/>" : "<string>" + Xml(row.body) + "</string>") +
                                    "</arguments></invoke>";
        std::string answer;
        ASSERT_TRUE(form.CallFunction(request, answer)) << row.url;
        EXPECT_EQ(answer, "<string>loading</string>");
        ASSERT_TRUE(Reported()) << row.url;
        EXPECT_EQ(hosttest::g_exitCode.load(), row.code) << row.url;
    }
}

// The engine's element takes the page's focus as soon as the engine is there: the first key
// pressed in a form whose view has the focus reaches the movie, with no click before it, in a
// form shown from the start and in one created hidden and shown later. One key each.
TEST_F(PlayerRoad, TheFirstKeyPressedInTheFormReachesTheMoviesKeyListenerWithoutAClick) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "created hidden");
        hosttest::g_exitCode = -1;
        ShownForm form(1);
        ASSERT_TRUE(form.Start("keys", "", shown));
        ASSERT_TRUE(Reported());
        EXPECT_EQ(hosttest::g_exitCode.load(), 101);
        if (!shown) form.Show();
        // The window is active and its view has the toolkit's focus before the key goes.
        const std::string window = std::to_string(form.xid());
        ASSERT_EQ(system(("xdotool windowactivate --sync " + window).c_str()), 0);
        ASSERT_TRUE(Pump([&] { return gtk_widget_has_focus(GTK_WIDGET(form.web())) && form.Active(); }, 30000));
        hosttest::g_exitCode = -1;
        ASSERT_EQ(system("xdotool key a"), 0);
        ASSERT_TRUE(Reported());
        EXPECT_EQ(hosttest::g_exitCode.load(), 200 + 65);
    }
}

// A page that was never shown gets no animation frames: the engine is told that its page is
// hidden, so the movie of a form created hidden runs its first frame, and it plays on once shown.
TEST_F(PlayerRoad, AFormCreatedHiddenRunsItsMovieAndPlaysOnOnceShown) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("ready", "", false));
    ASSERT_TRUE(Reported());
    EXPECT_EQ(hosttest::g_exitCode.load(), 101);
    EXPECT_TRUE(form.Answering());
    form.Show();
    EXPECT_TRUE(form.Answering());
}

// The page's count of the engine's draws: drawn, left out while hidden, and the frames left out
// as the same as the last one drawn.
struct StageDraws {
    long drawn = -1, left = -1, same = -1;
};
StageDraws StageDrawsOf(ShownForm& form) {
    StageDraws draws;
    std::istringstream(form.PageText("__ruvStageDraws()")) >> draws.drawn >> draws.left >> draws.same;
    return draws;
}

// Waits until the engine's frames have come out unchanged, and were left out, `frames` times in a
// row; the counts then.
bool StillFor(ShownForm& form, long frames, StageDraws& still) {
    StageDraws from = StageDrawsOf(form);
    return Pump([&] {
        still = StageDrawsOf(form);
        if (still.drawn != from.drawn) from = still;
        return still.same >= from.same + frames;
    }, kMovieMs);
}

// A silent movie's page keeps its audio context resting (WebKit's audio thread with it), shown
// and hidden. A form hidden while its movie plays has a hidden page, where the engine's frames
// are not drawn while the movie plays on: it still answers calls, and its frames are drawn
// again once shown.
TEST_F(PlayerRoad, ASilentMoviesAudioRestsAndTheMovieOfAFormHiddenWhileItPlaysStillAnswers) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("ready"));
    ASSERT_TRUE(Reported());
    ASSERT_TRUE(form.Answering());
    EXPECT_EQ(form.PageText("__ruvAudioState()"), "suspended");
    EXPECT_TRUE(Pump([&] { return StageDrawsOf(form).drawn > 0; }, kMovieMs));
    form.Hide();
    EXPECT_TRUE(Pump([&] { return form.PageText("document.visibilityState") == "hidden"; }, kMovieMs));
    const StageDraws hidden = StageDrawsOf(form);
    // The movie's frames go on (their draws are left out), and nothing is drawn.
    EXPECT_TRUE(Pump([&] { return StageDrawsOf(form).left > hidden.left; }, kMovieMs));
    EXPECT_EQ(StageDrawsOf(form).drawn, hidden.drawn);
    EXPECT_TRUE(form.Answering());
    EXPECT_EQ(form.Event("ping"), "<string>ack:ping</string>");
    EXPECT_EQ(form.PageText("__ruvAudioState()"), "suspended");
    EXPECT_EQ(StageDrawsOf(form).drawn, hidden.drawn);
    form.Show();
    EXPECT_TRUE(form.Answering());
    EXPECT_TRUE(Pump([&] { return StageDrawsOf(form).drawn > hidden.drawn; }, kMovieMs));
}

// A movie's sound wakes its page's resting audio context and is heard; once the movie is silent
// again, the context rests again, and the movie plays on.
TEST_F(PlayerRoad, AMoviesSoundIsHeardAndItsAudioRestsAgainOnceItIsSilent) {
    ASSERT_TRUE(g_sound->up) << "the sound server did not start";
    ShownForm form(1);
    ASSERT_TRUE(form.Start("ready"));
    ASSERT_TRUE(Reported());
    ASSERT_TRUE(form.Answering());
    EXPECT_EQ(form.PageText("__ruvAudioState()"), "suspended");
    auto monitor = audiocapture::OpenDefaultCapture(48000);
    ASSERT_TRUE(monitor);
    // The sink's monitor hears the tone: its samples reach 8000 of 32767 (0.24), and the loudest
    // heard must pass a quarter of that.
    std::vector<float> buffer(monitor->Channels() * 1024);
    float loudest = 0;
    const auto hears = [&] {
        const int got = monitor->Read(buffer.data(), 1024);
        for (int i = 0; i < monitor->Channels() * std::max(got, 0); ++i)
            loudest = std::max(loudest, std::fabs(buffer[i]));
        return got < 0 || loudest > 0.06f;
    };
    EXPECT_EQ(form.Event("sound"), "<string>ack:sound</string>");
    EXPECT_TRUE(Pump([&] { return form.PageText("__ruvAudioState()") == "running"; }, kMovieMs));
    EXPECT_TRUE(Pump(hears, kMovieMs));
    EXPECT_GT(loudest, 0.06f);
    EXPECT_EQ(form.Event("hush"), "<string>ack:hush</string>");
    EXPECT_TRUE(Pump([&] { return form.PageText("__ruvAudioState()") == "suspended"; }, kMovieMs));
    EXPECT_TRUE(form.Answering());
}

// A still movie's page draws its picture once: the engine's later frames, the same call for call,
// are left out. A frame that paints anew is drawn, with its own picture, and the frames after it
// are left out again; the movie plays on and answers throughout. A frame whose calls are the last
// picture's but for the place of what it draws (the same shape moved) is drawn too.
TEST_F(PlayerRoad, AStillMoviesUnchangedFramesAreLeftOutAndAChangeIsDrawn) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("ready"));
    ASSERT_TRUE(Reported());
    ASSERT_TRUE(form.Answering());
    // The colours of Road's paints, one after the other, and where they are seen.
    const long colours[] = {0xc03020, 0x2040c0, 0x30a040};
    const auto near = [](long a, long b) {
        if (a < 0 || b < 0) return false;
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(((a >> shift) & 0xff) - ((b >> shift) & 0xff)) > 2) return false;
        return true;
    };
    const auto left = [&] { return form.ColourAt(50, 75); };
    const auto right = [&] { return form.ColourAt(150, 75); };
    StageDraws still;
    for (int paint = 0; paint < 3; ++paint) {
        ASSERT_TRUE(StillFor(form, 10, still)) << paint;
        EXPECT_GT(still.drawn, 0);
        EXPECT_EQ(form.Event("paint"), "<string>ack:paint</string>");
        EXPECT_TRUE(Pump([&] { return StageDrawsOf(form).drawn > still.drawn; }, kMovieMs)) << paint;
        EXPECT_TRUE(Pump([&] { return near(left(), colours[paint]); }, kMovieMs)) << paint << ": " << std::hex << left();
        ASSERT_TRUE(StillFor(form, 10, still)) << paint;
        EXPECT_TRUE(near(left(), colours[paint])) << paint << ": " << std::hex << left();
    }
    EXPECT_EQ(form.Event("shift"), "<string>ack:shift</string>");
    EXPECT_TRUE(Pump([&] { return !near(left(), colours[2]); }, kMovieMs)) << std::hex << left();
    ASSERT_TRUE(StillFor(form, 10, still));
    EXPECT_FALSE(near(left(), colours[2])) << std::hex << left();
    EXPECT_TRUE(near(right(), colours[2])) << std::hex << right();
    EXPECT_TRUE(form.Answering());
}

// A command of one form's movie that calls into another form's movie gets that movie's answer
// while the first movie waits for the command, though both pages share one web process and its
// thread (the call into the movie would otherwise end after its 15 s wait, answered false). In
// "reachback" the other form's callback in turn calls a command that calls into the first form's
// movie, which still waits in its own command further down the web process's stack.
TEST_F(PlayerRoad, ACommandOfOneFormsMovieGetsTheAnswerOfAnotherFormsMovieThatMayCallItBack) {
    const struct {
        const char* mode;
        const char* otherVars;
        int code;
    } kCases[] = {{"reach", "", 401}, {"reachback", "&other=1", 501}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        ShownForm other(2);
        ASSERT_TRUE(other.Start("ready", c.otherVars));
        ASSERT_TRUE(Reported());
        ASSERT_TRUE(other.Answering());
        hosttest::g_exitCode = -1;
        ShownForm form(1);
        ASSERT_TRUE(form.Start(c.mode, "&other=2"));
        ASSERT_TRUE(Reported());
        EXPECT_EQ(hosttest::g_exitCode.load(), c.code);
        EXPECT_TRUE(form.Answering());
        EXPECT_TRUE(other.Answering());
        EXPECT_EQ(WebProcesses(), 1);
        hosttest::g_exitCode = -1;
    }
}

// An ActionScript 3 movie registers no movie-control callback (only the loader of old movies
// does): the host's GetVariable, SetVariable, GotoFrame, TGotoLabel and LoadMovie answer false
// and leave the value alone, and the movie still answers its calls.
TEST_F(PlayerRoad, AnActionScript3MovieAnswersFalseToEveryMovieControlCall) {
    ShownForm form(1);
    ASSERT_TRUE(form.Start("ready"));
    ASSERT_TRUE(Reported());
    ASSERT_TRUE(form.Answering());
    wxString value = "unchanged";
    EXPECT_FALSE(form.view().GetVariable("mode", value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_FALSE(form.view().SetVariable("mode", "other"));
    EXPECT_FALSE(form.view().GotoFrame(0));
    EXPECT_FALSE(form.view().TGotoLabel("/", "start"));
    EXPECT_FALSE(form.view().LoadMovie(2, "file:///nonexistent/movie.swf"));
    EXPECT_EQ(form.Event("ping"), "<string>ack:ping</string>");
}

// Three forms play in one web process, which ends with the host.
TEST_F(PlayerRoad, ThreeFormsPlayAndCloseAndNoWebKitProcessOutlivesTheShutDown) {
    {
        std::vector<std::unique_ptr<ShownForm>> forms;
        for (int id = 1; id <= 3; ++id) {
            forms.push_back(std::make_unique<ShownForm>(id));
            ASSERT_TRUE(forms.back()->Start("ready"));
            ASSERT_TRUE(Reported());
            EXPECT_EQ(hosttest::g_exitCode.load(), 100 + id);
            hosttest::g_exitCode = -1;
        }
        for (auto& form : forms) EXPECT_TRUE(form->Answering());
        EXPECT_GT(WebKitChildren(), 0);
        EXPECT_EQ(WebProcesses(), 1);
        // The engine is compiled once in the process, as the first page starts (this first
        // form's page, or a page of an earlier case): the later forms' pages instantiate that
        // module. A page that compiled when the engine asked ("compiled") would mean that the
        // early compile was not there or built the other build.
        const std::string first = forms[0]->PageText("document.documentElement.dataset.engine");
        EXPECT_TRUE(first == "ahead" || first == "shared") << first;
        EXPECT_EQ(forms[1]->PageText("document.documentElement.dataset.engine"), "shared");
        EXPECT_EQ(forms[2]->PageText("document.documentElement.dataset.engine"), "shared");
        // No page had the engine's 14 MB through the scheme: the first page's came from the
        // player's part in the web process ("ahead" above), and each engine's own fetch of its
        // build was answered in its page.
        for (auto& form : forms) EXPECT_EQ(form->PageText("document.documentElement.dataset.build"), "kept");
        // Each page tells how far its engine came (what the log of a late page gives).
        for (auto& form : forms) EXPECT_EQ(form->PageText("String(window.__ruvEngineState)"), "the instantiation done");
        // Once a compile is kept, no page (nor a movie calling the page's functions) has the
        // file read again.
        EXPECT_EQ(forms[1]->PageText("String(__ruvEngineBytes('extensions'))"), "null");
    }
    host->Shutdown();
    EXPECT_TRUE(Pump([] { return WebKitChildren() == 0; }, 30000)) << WebKitChildren() << " left";
}

}  // namespace
