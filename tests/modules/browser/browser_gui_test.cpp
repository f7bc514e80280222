// The Browser commands on real forms on the program's own display, with WebKitGTK behind them and a
// loopback HTTP server that serves the pages the test writes. Message boxes and print requests
// are recorded through their seams; nothing is printed or shown.
#include "guifixture.h"
#include "hostfixture.h"
#include "loopbackserver.h"

#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "core/eventdispatcher.h"
#include "core/messages.h"
#include "flashhost/flashhost.h"
#include "modules/browser/browsercocoa.h"
#include "modules/browser/browserprint.h"
#include "modules/browser/qelbrowser.h"
#include "package/base64.h"
#include "package/packageform.h"
#include "platform/window/windowsystem.h"
#include "support/privatedisplay.h"
#include "support/testsupport.h"
#include "swfmovie/testswf.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/nativewin.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using testsupport::CallJson;
using testsupport::JsonValue;

// The program's own display: the clicks and keys go to the test's forms, never to another
// program's window.
const bool g_ownDisplay = testsupport::RunOnOwnDisplay();

// Sends JSON commands through the command centre to browsers lying on a real form, and checks the
// replies, the pixels on the display, the server's request log and the recorded message boxes and
// print requests. The server, its folders and the Flash host are shared by the suite, while the
// module, the form and the browser id belong to one test. A test makes the form first, then a
// browser on it, whose id the Browser helper puts into each later command. Loading, layout and
// input finish some time after a command has replied, so most results are polled while events are
// pumped.
constexpr uint32_t kMovieColour = 0x3366cc;
constexpr uint32_t kPageColour = 0xff8800;

// A file that cannot be opened gives an empty text, so a request log that does not exist yet
// simply counts as no requests.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A text as the replies write it: a JSON string with "/" as "\\/".
std::string ReplyText(const std::string& text) {
    // For example, a/b becomes "a\/b" with its quotes. Control characters are not escaped, so the
    // texts compared this way must not contain line breaks or tabs.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\' || c == '/') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Every top-level window that is not a form: the windows pages opened.
std::vector<wxTopLevelWindow*> PageWindows() {
    std::vector<wxTopLevelWindow*> found;
    for (wxWindow* window : wxTopLevelWindows) {
        // Destroy() on a top-level window only marks it, and it stays in wxTopLevelWindows until
        // pending deletions run. Without the second test, closed windows would still be counted.
        if (dynamic_cast<VornFormOSX*>(window) || window->IsBeingDeleted()) continue;
        if (auto* top = dynamic_cast<wxTopLevelWindow*>(window)) found.push_back(top);
    }
    return found;
}

// The web view inside a window a page opened.
WebKitWebView* PageView(wxTopLevelWindow* window) {
    for (wxWindow* child : window->GetChildren()) {
        // The first native child is taken to be the web view. The pointer still belongs to the
        // window and is good only as long as that window lives.
        if (auto* native = dynamic_cast<wxNativeWindow*>(child)) {
            return WEBKIT_WEB_VIEW(native->GetHandle());
        }
    }
    return nullptr;
}

// The script runs later and its result is dropped, as no callback is given. A caller has to wait
// for the script's effect; the -1 means the text ends at its null character.
void RunScript(WebKitWebView* view, const char* script) {
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

class BrowserGui : public ::testing::Test {
protected:
    // Runs once for the suite. A server that does not start leaves s_server null, which SetUp then
    // reports for each test instead of letting tests time out on their loads.
    static void SetUpTestSuite() {
        // WebKit's data and caches stay in a folder of the test's own.
        s_home = new testsupport::TempDir();
        // GLib keeps the user folders it has looked up, so both variables must be set before
        // WebKit or anything else asks for them.
        setenv("XDG_DATA_HOME", (*s_home / "data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (*s_home / "cache").c_str(), 1);
        s_pages = new testsupport::TempDir();
        WritePages();
        s_server = new testservers::LoopbackServer();
        if (!s_server->Start({testservers::Python(), testservers::ScriptPath("modules/browser/pageserver.py"), "--root",
                              s_pages->path(), "--log", *s_pages / "requests.log", "--hold", "30"})) {
            delete s_server;
            s_server = nullptr;
        }
    }
    // The host is shut down only if a test got as far as starting it. The server goes before
    // s_pages, since it serves that folder and writes its log there.
    static void TearDownTestSuite() {
        if (s_host) FlashHost::GetSingleton()->Shutdown();
        s_host = false;
        delete s_server;
        delete s_pages;
        delete s_home;
        s_server = nullptr;
    }

    // Pages report what happened to them through document.title, which a test reads with
    // get_title. latin1.html and slow.html, which tests also load, are not written here.
    static void WritePages() {
        auto write = [](const std::string& name, const std::string& text) { std::ofstream(*s_pages / name) << text; };
        write("title.html", "<html><head><title>Title page</title></head><body>title</body></html>");
        write("a.html", "<html><head><title>A</title></head><body>a</body></html>");
        write("b.html", "<html><head><title>B</title></head><body>b</body></html>");
        write("ua.html", "<html><head><title>UA</title></head><body>ua</body></html>");
        write("colour.html",
              "<html><head><title>Colour</title><style>html,body{margin:0;height:100%;background:#ff8800}"
              "</style></head><body></body></html>");
        // The scripts run one after another while the page loads, and the title collects both
        // answers. The percent signs in the alert would be altered if the text were ever used as a
        // format string.
        write("dialogs.html",
              "<html><head><title>Dialogs</title><script>"
              "alert('100% %s %d done');"
              "var c = confirm('Sure?');"
              "var p = prompt('Name?', 'x');"
              "document.title = 'confirm=' + c + ' prompt=' + p;"
              "</script></head><body>dialogs</body></html>");
        write("windows.html",
              "<html><head><title>Windows</title></head><body>"
              "<a id='blank' target='_blank' href='child.html'>child</a></body></html>");
        write("input.html",
              "<html><head><title>Input</title><style>body{margin:0}input{position:absolute;left:0;top:0;"
              "width:200px;height:60px}</style></head><body><input id='t'></body></html>");
        write("child.html", "<html><head><title>Child</title></head><body>child</body></html>");
        // The 1.5 s leave the test time to shut the module down before the alert comes.
        write("timer.html",
              "<html><head><title>Timer</title><script>"
              "setTimeout(function () { alert('late alert'); }, 1500);"
              "</script></head><body>timer</body></html>");
        write("e2e.html",
              "<html><head><title>start</title><script>"
              "alert('e2e alert'); document.title = 'e2e done';"
              "</script></head><body>e2e</body></html>");
    }

    // The display check comes first because the host and the forms need it. The host is started by
    // the first test that gets here and kept for the rest, while the module is initialised anew
    // each time.
    void SetUp() override {
        if (!guitest::EnsureGui()) GTEST_SKIP() << "no display";
        // Every form plays the stand-in's movie of one colour.
        if (!s_host) s_host = FlashHost::GetSingleton()->Initialise(hosttest::Bundle());
        ASSERT_TRUE(s_host);
        ASSERT_NE(s_server, nullptr) << "the page server did not start";
        ASSERT_TRUE(centre->Initialise({qelBrowser::GetModule()}));
        running = true;
        // Records a print request as two words, for example "backgrounds form": whether the view
        // prints backgrounds, and whether a form was passed along. The handler captures this
        // fixture, so TearDown has to remove it.
        BrowserPrint::SetHandler([this](WebKitWebView* view, wxWindow* form) {
            prints.push_back(std::string(webkit_settings_get_print_backgrounds(webkit_web_view_get_settings(view))
                                             ? "backgrounds"
                                             : "plain") +
                             (form ? " form" : " no-form"));
        });
    }
    // The form and the windows opened by pages go first, then events are pumped so that the
    // deletions take place, and only then is the module shut down. A test that destroys its form
    // must set form to null, and one that shuts the centre down must clear running, or it would be
    // done twice here.
    void TearDown() override {
        BrowserPrint::SetHandler(nullptr);
        for (wxTopLevelWindow* window : PageWindows()) window->Destroy();
        if (form) guitest::DestroyForm(form);
        form = nullptr;
        guitest::Pump(50);
        if (running) {
            EXPECT_TRUE(centre->Shutdown());
        }
        running = false;
    }

    std::string Url(const std::string& page) const {
        return "http://127.0.0.1:" + std::to_string(s_server->port()) + "/" + page;
    }
    std::string Call(const std::string& json) {
        const std::string reply = centre->DispatchCommandUtf8(false, 0, 7, json);
        // A reply that is not wrapped as a string comes back in angle brackets, so it cannot pass
        // for an expected value and is readable in the failure message.
        if (!testsupport::IsStringReply(reply)) return "<" + reply + ">";
        return testsupport::DecodeReply(reply);
    }
    // command (after "qel.Browser.") on this test's browser, with the values after its id.
    std::string Browser(const std::string& command, std::vector<JsonValue> values = {}) {
        // With id 3, Browser("set_width", {400}) sends the values 3 and 400.
        values.insert(values.begin(), id);
        return Call(CallJson("qel.Browser." + command, values));
    }
    // A form of 800 x 600 client pixels (id 0) playing a movie of one colour.
    void MakeForm(const std::string& script = "") {
        // Without a script the movie gets only the header line and so has no steps to run; it then
        // just shows its colour.
        const auto movie = testswf::MakeTestSwf(10, 800, 600, kMovieColour,
                                                script.empty() ? "standin-script 1\n" : script, false);
        record = guitest::MakeRecord(0, 800, 600, 10, movie);
        // Without a border the client area starts at the window's corner and has its size, which
        // keeps the positions in the pixel and click tests simple.
        form = guitest::MakeForm(*record, 0, wxBORDER_NONE);
        form->Move(0, 0);
        // The window system applies the size later, and percent sizes and centring depend on it. A
        // failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(guitest::PumpUntil([&] { return form->GetClientSize() == wxSize(800, 600); }));
    }
    // Creates a browser of the form and returns its reply, the id as text; a reply that is no
    // number leaves the id -1.
    std::string Create(const std::string& x, const std::string& y, const std::string& w, const std::string& h,
                       const std::string& url) {
        // The rectangle is passed as text because it may hold keywords such as "c" or "50%" as
        // well as numbers.
        const std::string reply = Call(CallJson("qel.Browser.create", {x, y, w, h, url, true}));
        char* end = nullptr;
        const long number = std::strtol(reply.c_str(), &end, 10);
        // The whole reply has to be a number. "12" gives 12, while an empty or bracketed reply
        // gives -1, the same value as a rejected create.
        id = !reply.empty() && *end == '\0' ? static_cast<int>(number) : -1;
        return reply;
    }
    // The container of the form's only browser.
    wxWindow* ContainerOfForm() {
        // Returns the first child, so it is meaningful only while the form has a single browser;
        // null when there is none.
        for (wxWindow* child : form->GetNSView()->GetChildren()) return child;
        return nullptr;
    }
    bool WaitLoaded(int timeoutMs = 45000) {
        // Events are pumped before the first look because a load counts as busy only once the
        // engine has started it. Otherwise an idle browser could be taken for a loaded one.
        guitest::Pump(20);
        return guitest::PumpUntil([&] { return Browser("get_isBusy") == "false"; }, timeoutMs);
    }
    // The title may change before the page has finished loading, so a test that needs the load
    // complete calls WaitLoaded as well.
    bool WaitTitle(const std::string& title, int timeoutMs = 45000) {
        return guitest::PumpUntil([&] { return Browser("get_title") == ReplyText(title); }, timeoutMs);
    }
    size_t Requests(const std::string& path) {
        const std::string log = ReadText(*s_pages / "requests.log");
        size_t count = 0;
        // The log has a tab after the path. Searching for it too keeps a path from matching a
        // longer one that merely begins the same way.
        for (size_t at = log.find(path + "\t"); at != std::string::npos; at = log.find(path + "\t", at + 1)) ++count;
        return count;
    }

    // The folders and the server last for all tests of the suite, so requests.log grows from test
    // to test. Counts from it are useful only as differences.
    static testsupport::TempDir* s_home;
    static testsupport::TempDir* s_pages;
    static testservers::LoopbackServer* s_server;
    static bool s_host;

    CommandCentre* centre = CommandCentre::GetSingleton();
    // Message boxes are answered OK unless a test sets another answer.
    testsupport::MessageRecorder messages{wxOK};
    std::vector<std::string> prints;
    // The form is made from this record. TearDown destroys the form before the fixture, and the
    // record with it, goes away.
    std::unique_ptr<CPackageForm> record;
    VornFormOSX* form = nullptr;
    // -1 until Create succeeds.
    int id = -1;
    // True while the module is initialised and TearDown still has to shut it down.
    bool running = false;
};

testsupport::TempDir* BrowserGui::s_home = nullptr;
testsupport::TempDir* BrowserGui::s_pages = nullptr;
testservers::LoopbackServer* BrowserGui::s_server = nullptr;
bool BrowserGui::s_host = false;

TEST_F(BrowserGui, NavigatesRunsScriptsTakesHtmlAndAnswersPanels) {
    MakeForm();
    ASSERT_NE(Create("10", "20", "300", "200", Url("title.html")), "-1");
    EXPECT_EQ(Browser("get_x"), "10");
    EXPECT_EQ(Browser("get_y"), "20");
    EXPECT_EQ(Browser("get_width"), "300");
    EXPECT_EQ(Browser("get_height"), "200");
    EXPECT_EQ(Browser("get_visible"), "true");
    ASSERT_TRUE(WaitLoaded());
    ASSERT_TRUE(WaitTitle("Title page")) << Browser("get_title");
    EXPECT_EQ(Browser("get_url"), ReplyText(Url("title.html")));

    // A script runs before the call returns; the address stays.
    EXPECT_EQ(Browser("goto", {"javascript:document.title='x'"}), "0");
    EXPECT_TRUE(WaitTitle("x", 2000)) << Browser("get_title");
    EXPECT_EQ(Browser("get_url"), ReplyText(Url("title.html")));
    // The way these tests read a value out of a page: a script copies it into the title, and
    // get_title returns it.
    EXPECT_EQ(Browser("goto", {"javascript:document.title=window.name"}), "0");
    EXPECT_TRUE(WaitTitle("qelFrame", 2000)) << Browser("get_title");

    const std::string html = "<html><head><title>S</title></head><body>s</body></html>";
    EXPECT_EQ(Browser("set_source", {html}), "0");
    EXPECT_TRUE(WaitTitle("S"));
    EXPECT_TRUE(guitest::PumpUntil([&] { return Browser("get_source") == ReplyText(html); }, 30000))
        << Browser("get_source");
    EXPECT_EQ(Browser("get_url"), ReplyText(Url("title.html"))) << "loaded HTML adds no history item";

    wxWindow* container = ContainerOfForm();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(Browser("set_width", {400}), "0");
    EXPECT_EQ(Browser("get_width"), "400");
    // get_width answers with the new value at once, but the windows follow later. Both the
    // container and the web view inside it must reach 400 x 200.
    EXPECT_TRUE(guitest::PumpUntil([&] {
        return container->GetSize() == wxSize(400, 200) && !container->GetChildren().empty() &&
               container->GetChildren().front()->GetSize() == wxSize(400, 200);
    }));
    EXPECT_EQ(container->GetPosition(), wxPoint(10, 20));

    // The page's panels: the alert's text unchanged, the confirm answered Cancel, the prompt
    // without text; then the confirm answered OK.
    messages.SetAnswer(wxCANCEL);
    EXPECT_EQ(Browser("goto", {Url("dialogs.html")}), "0");
    EXPECT_TRUE(WaitTitle("confirm=false prompt=null")) << Browser("get_title");
    // The prompt leaves no entry, since it is answered without a message box. Take also empties
    // the list, so the check after the refresh sees only that load's messages.
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"javascript: 100% %s %d done", "javascript: Sure?"}));
    messages.SetAnswer(wxOK);
    // Loading the page again runs its script again, now with OK as the answer: confirm turns true
    // and prompt stays null.
    EXPECT_EQ(Browser("refresh"), "0");
    EXPECT_TRUE(WaitTitle("confirm=true prompt=null")) << Browser("get_title");
    EXPECT_EQ(messages.Take(), (std::vector<std::string>{"javascript: 100% %s %d done", "javascript: Sure?"}));
    EXPECT_TRUE(PageWindows().empty()) << "the panels went through the seam, not into windows";

    // A capital "JavaScript:" is handed to the engine as an address, which runs it anyway.
    EXPECT_EQ(Browser("goto", {"JavaScript:alert('capital')"}), "0");
    EXPECT_TRUE(guitest::PumpUntil([&] { return !messages.Take().empty(); }, 30000));
    EXPECT_TRUE(WaitLoaded(5000)) << "a script address leaves the browser not busy";

    EXPECT_EQ(Browser("close"), "0");
    // A closed browser keeps its id but answers with zeros, empty texts and false. Commands still
    // reply "0" and change nothing, and a second close is accepted.
    EXPECT_EQ(Browser("get_x"), "0");
    EXPECT_EQ(Browser("get_width"), "0");
    EXPECT_EQ(Browser("get_url"), "\"\"");
    EXPECT_EQ(Browser("get_title"), "\"\"");
    EXPECT_EQ(Browser("get_visible"), "false");
    EXPECT_EQ(Browser("get_isBusy"), "false");
    EXPECT_EQ(Browser("show"), "0");
    EXPECT_EQ(Browser("goto", {Url("a.html")}), "0");
    EXPECT_EQ(Browser("get_visible"), "false");
    EXPECT_EQ(Browser("get_url"), "\"\"");
    EXPECT_EQ(Browser("close"), "0");
    // Closing takes the container out of the form as well, instead of only hiding it.
    EXPECT_TRUE(form->GetNSView()->GetChildren().empty());
}

TEST_F(BrowserGui, PlacesByKeywordsAndEchoesSizesAsSet) {
    MakeForm();
    const std::string first = Create("c", "c", "50%", "50%", "");
    // On the 800 x 600 form, 50% gives 400 x 300, and "c" centres that: (800 - 400) / 2 = 200 and
    // (600 - 300) / 2 = 150.
    ASSERT_NE(first, "-1");
    const int firstId = id;
    EXPECT_EQ(Browser("get_x") + " " + Browser("get_y") + " " + Browser("get_width") + " " + Browser("get_height"),
              "200 150 400 300");
    EXPECT_EQ(Browser("get_url"), "\"\"") << "no page before the first";
    EXPECT_EQ(Browser("get_isBusy"), "false");
    // No window can have these sizes, yet the getters must return them as set. Pumping in between
    // lets the layout meet each of them.
    for (const int size : {0, -5}) {
        EXPECT_EQ(Browser("set_width", {size}), "0");
        EXPECT_EQ(Browser("set_height", {size}), "0");
        EXPECT_EQ(Browser("get_width"), std::to_string(size));
        EXPECT_EQ(Browser("get_height"), std::to_string(size));
        guitest::Pump(20);
    }
    EXPECT_EQ(Browser("set_x", {-1}), "0");
    EXPECT_EQ(Browser("get_x"), "-1");
    EXPECT_EQ(ContainerOfForm()->GetPosition().x, -1) << "-1 is a position, not \"keep\"";

    // Calls on the asynchronous road run on the main thread, in their order.
    FlashInstanceBase caller;
    // Stands for a movie on form 0 as the source of the calls.
    caller.m_formId = 0;
    for (const int width : {120, 130}) {
        const std::string json = CallJson("qel.Browser.set_width", {firstId, width});
        // The command travels as Base64 inside a script text, with true asking for the
        // asynchronous road. The immediate answer is an empty string, so the effect has to be read
        // from the browser afterwards.
        EXPECT_EQ(centre->OnCommandUtf8(&caller, "try { __x(RuvOnCommand(true,0,7,\"" + Base64::encode(json) +
                                                     "\")) ; } catch (e) { }"),
                  "<string></string>");
    }
    // The width ends at 130 only if 120 was applied first; in the opposite order it would stay at
    // 120.
    EXPECT_TRUE(guitest::PumpUntil([&] { return ContainerOfForm()->GetSize().x == 130; }));
    EXPECT_EQ(Browser("get_width"), "130");

    // A rejected rectangle uses an id up; a wrong count uses none.
    const int next = firstId + 1;
    // Say firstId is 4. The bad width "w" uses up 5, the call with five values instead of six uses
    // none, and the next good create gets 6, which is next + 1.
    EXPECT_EQ(Create("10", "20", "w", "200", ""), "-1");
    EXPECT_EQ(Call("[\"qel.Browser.create\", \"1\", \"2\", \"3\", \"4\", \"\"]"), "-1");
    EXPECT_EQ(Create("0", "0", "10", "10", ""), std::to_string(next + 1));
    // An id that was not given out is answered like a closed browser.
    EXPECT_EQ(Call("[\"qel.Browser.get_width\", 12345]"), "0");
    // The address is missing here. firstId is passed by hand because the Create calls above have
    // changed id.
    EXPECT_EQ(Call(CallJson("qel.Browser.goto", {firstId})), "0");
}

TEST_F(BrowserGui, BusyWhileAPageIsHeldBackAndNotAfterStopOrFailure) {
    MakeForm();
    ASSERT_NE(Create("0", "0", "200", "100", ""), "-1");
    EXPECT_EQ(Browser("get_isBusy"), "false");
    EXPECT_EQ(Browser("goto", {Url("slow.html")}), "0");
    // The server holds the page back for 30 s: busy once the engine has started the load.
    EXPECT_TRUE(guitest::PumpUntil([&] { return Browser("get_isBusy") == "true"; }, 25000));
    EXPECT_EQ(Browser("stop"), "0");
    // If busy was seen early, 20 s are over before the server lets the page go, so it is the stop
    // that ends the load.
    EXPECT_TRUE(guitest::PumpUntil([&] { return Browser("get_isBusy") == "false"; }, 20000));

    // A refused connection, in a browser of its own: the failing address is the current item,
    // WebKit's error page has no title.
    EXPECT_EQ(Browser("close"), "0");
    const testservers::ClosedPort closed;
    const std::string refused = "http://127.0.0.1:" + std::to_string(closed.port()) + "/none.html";
    ASSERT_NE(Create("0", "0", "200", "100", refused), "-1");
    EXPECT_TRUE(guitest::PumpUntil([&] { return Browser("get_url") == ReplyText(refused); }, 30000))
        << Browser("get_url");
    EXPECT_TRUE(WaitLoaded());
    EXPECT_EQ(Browser("get_title"), "\"\"");
}

TEST_F(BrowserGui, HistoryReloadSourceAndUserAgentReachThePages) {
    MakeForm();
    ASSERT_NE(Create("0", "0", "200", "100", Url("latin1.html")), "-1");
    ASSERT_TRUE(WaitLoaded());
    ASSERT_TRUE(WaitTitle("Latin"));
    // The accented letter must arrive as UTF-8, the two bytes c3 a9, whatever encoding the page
    // was sent in.
    EXPECT_NE(Browser("get_source").find("r\xc3\xa9sum\xc3\xa9"), std::string::npos) << Browser("get_source");

    EXPECT_EQ(Browser("goto", {Url("a.html")}), "0");
    ASSERT_TRUE(WaitTitle("A"));
    EXPECT_EQ(Browser("goto", {Url("b.html")}), "0");
    ASSERT_TRUE(WaitTitle("B"));
    // The history is latin1, a, b. Back leads to a and forward to b again, and as both only start
    // a load, the address and the title are waited for.
    EXPECT_EQ(Browser("back"), "0");
    EXPECT_TRUE(guitest::PumpUntil([&] { return Browser("get_url") == ReplyText(Url("a.html")); }, 30000));
    EXPECT_TRUE(WaitTitle("A"));
    EXPECT_EQ(Browser("forward"), "0");
    EXPECT_TRUE(guitest::PumpUntil([&] { return Browser("get_url") == ReplyText(Url("b.html")); }, 30000));
    EXPECT_TRUE(WaitTitle("B"));
    ASSERT_TRUE(WaitLoaded());

    // Counted after WaitLoaded, so that a request from going forward is not mistaken for the
    // reload.
    const size_t before = Requests("/b.html");
    EXPECT_EQ(Browser("refresh"), "0");
    EXPECT_TRUE(guitest::PumpUntil([&] { return Requests("/b.html") == before + 1; }, 30000));

    // Shows only in requests made from now on, so another page is loaded. Its log line has the
    // agent right after the path and a tab.
    EXPECT_EQ(Browser("set_userAgent", {"QelTestAgent/1.0"}), "0");
    EXPECT_EQ(Browser("goto", {Url("ua.html")}), "0");
    EXPECT_TRUE(guitest::PumpUntil(
        [&] { return ReadText(*s_pages / "requests.log").find("/ua.html\tQelTestAgent/1.0") != std::string::npos; },
        10000))
        << ReadText(*s_pages / "requests.log");
}

TEST_F(BrowserGui, ThePageLiesOverTheMovieUntilHidden) {
    MakeForm();
    auto* view = static_cast<wxWindow*>(form->GetNSView());
    // Point (700, 500) is clear of the browser made later. Waiting for the movie's colour here
    // shows that a later change of colour comes from the page.
    ASSERT_TRUE(guitest::PumpUntil([&] {
        const auto shot = windowsystem::CaptureScreen(form->ClientToScreen(wxPoint(0, 0)).x + 700,
                                                      form->ClientToScreen(wxPoint(0, 0)).y + 500, 1, 1);
        return shot.size() == 1 && shot[0] == kMovieColour;
    }, 30000)) << "the movie is on the display";
    ASSERT_NE(Create("10", "20", "300", "200", Url("colour.html")), "-1");
    ASSERT_TRUE(WaitLoaded());
    const wxPoint origin = form->ClientToScreen(wxPoint(0, 0));
    auto pixel = [&](int x, int y) {
        const auto shot = windowsystem::CaptureScreen(origin.x + x, origin.y + y, 1, 1);
        // A failed capture gives 0xffffffff, which equals neither of the two colours, so it cannot
        // pass a check.
        return shot.size() == 1 ? shot[0] : 0xffffffffu;
    };
    // The browser covers x from 10 to 309 and y from 20 to 219. Point (150, 120) lies inside;
    // (500, 400) and (350, 120) lie outside and must still show the movie.
    EXPECT_TRUE(guitest::PumpUntil([&] { return pixel(150, 120) == kPageColour; }, 45000)) << std::hex << pixel(150, 120);
    EXPECT_EQ(pixel(500, 400), kMovieColour);
    EXPECT_EQ(pixel(350, 120), kMovieColour);

    EXPECT_EQ(Browser("set_width", {400}), "0");
    // At a width of 400 the page reaches x = 409, so the point at 350 changes from the movie's
    // colour to the page's.
    EXPECT_TRUE(guitest::PumpUntil([&] { return pixel(350, 120) == kPageColour; }, 30000)) << std::hex << pixel(350, 120);

    // The whole display, kept for a person to look at.
    const wxSize screen = wxGetDisplaySize();
    const auto shot = windowsystem::CaptureScreen(0, 0, screen.x, screen.y);
    // The picture is an extra: a capture of another size is skipped and does not fail the test.
    if (shot.size() == static_cast<size_t>(screen.x) * screen.y) {
        wxImage image(screen.x, screen.y);
        for (int y = 0; y < screen.y; ++y) {
            for (int x = 0; x < screen.x; ++x) {
                const uint32_t c = shot[static_cast<size_t>(y) * screen.x + x];
                // The bytes are red, green and blue from the top: 0xff8800 becomes 255, 136, 0.
                image.SetRGB(x, y, c >> 16 & 0xff, c >> 8 & 0xff, c & 0xff);
            }
        }
        image.SaveFile(std::string(QEL_BINARY_DIR) + "/browser-over-movie.png", wxBITMAP_TYPE_PNG);
    }

    EXPECT_EQ(Browser("hide"), "0");
    EXPECT_EQ(Browser("get_visible"), "false");
    EXPECT_TRUE(guitest::PumpUntil([&] { return pixel(150, 120) == kMovieColour; }, 30000)) << std::hex << pixel(150, 120);
    // Hiding keeps the page: showing it again brings back its colour without a new goto.
    EXPECT_EQ(Browser("set_visible", {true}), "0");
    EXPECT_EQ(Browser("get_visible"), "true");
    EXPECT_TRUE(guitest::PumpUntil([&] { return pixel(150, 120) == kPageColour; }, 30000)) << std::hex << pixel(150, 120);
    (void)view;
    // Destroys the form while its browser is still open. form is cleared so that TearDown does not
    // destroy it again.
    guitest::DestroyForm(form);
    form = nullptr;
}

TEST_F(BrowserGui, PagesOpenCentredWindowsThatOutliveTheBrowser) {
    MakeForm();
    ASSERT_NE(Create("0", "0", "300", "200", Url("windows.html")), "-1");
    ASSERT_TRUE(WaitTitle("Windows"));
    ASSERT_TRUE(WaitLoaded());

    // A page can open a window through a link with a target or through window.open. Each way must
    // give exactly one more window.
    EXPECT_EQ(Browser("goto", {"javascript:document.getElementById('blank').click()"}), "0");
    ASSERT_TRUE(guitest::PumpUntil([] { return PageWindows().size() == 1; }, 30000));
    EXPECT_EQ(Browser("goto", {"javascript:window.open('child.html')"}), "0");
    ASSERT_TRUE(guitest::PumpUntil([] { return PageWindows().size() == 2; }, 30000));

    EXPECT_EQ(centre->GetForms().size(), 1u) << "the windows pages open are no forms";
    const wxRect display = wxDisplay(0u).GetGeometry();
    for (wxTopLevelWindow* window : PageWindows()) {
        EXPECT_TRUE(guitest::PumpUntil([&] { return window->GetClientSize() == wxSize(640, 480); }));
        // Centred: the window, or (a window manager adding its frame around) its client area.
        const wxPoint outer = window->GetPosition();
        const wxSize outerSize = window->GetSize();
        const wxPoint client = window->ClientToScreen(wxPoint(0, 0));
        auto centredFor = [&](const wxPoint& at, const wxSize& size) {
            // One pixel either way is allowed for rounding. On a display 1280 wide, a 640 wide
            // window belongs at (1280 - 640) / 2 = 320.
            return std::abs(at.x - (display.width - size.x) / 2) <= 1 &&
                   std::abs(at.y - (display.height - size.y) / 2) <= 1;
        };
        // A window manager may frame the window once shown, around the position asked for.
        const bool outerCentred = centredFor(outer, outerSize) || centredFor(outer, wxSize(640, 480));
        const bool clientCentred = centredFor(client, wxSize(640, 480));
        EXPECT_TRUE(outerCentred || clientCentred)
            << outer.x << "," << outer.y << " " << outerSize.x << "x" << outerSize.y << " client " << client.x << ","
            << client.y;
        ASSERT_NE(PageView(window), nullptr);
    }

    // Their panels use the seam, also after the browser has closed; they open windows of their own.
    WebKitWebView* child = PageView(PageWindows().front());
    // Both windows show child.html, so it does not matter which one is first. The title is null
    // until the page has one.
    ASSERT_TRUE(guitest::PumpUntil([&] {
        const char* title = webkit_web_view_get_title(child);
        return title && std::string(title) == "Child";
    }, 30000));
    // Only the browser on the form closes. The child view is used after this, so it must not
    // depend on that browser.
    EXPECT_EQ(Browser("close"), "0");
    guitest::Pump(50);
    RunScript(child, "alert('from the child')");
    EXPECT_TRUE(guitest::PumpUntil([&] {
        // Each Take empties the recorder, so the text is checked on the very list that was taken.
        const auto taken = messages.Take();
        return !taken.empty() && taken.front() == "javascript: from the child";
    }, 30000));
    RunScript(child, "window.open('child.html')");
    EXPECT_TRUE(guitest::PumpUntil([] { return PageWindows().size() == 3; }, 30000));
}

TEST_F(BrowserGui, AClickIntoThePageGivesItTheKeyboard) {
    MakeForm();
    ASSERT_NE(Create("100", "100", "300", "200", Url("input.html")), "-1");
    ASSERT_TRUE(WaitTitle("Input"));
    ASSERT_TRUE(WaitLoaded());
    // One click into the input, and once the page has given the input the focus, one text.
    wxUIActionSimulator input;
    // The click goes to whatever lies on top at that point of the display, so the form is raised
    // first and given time to get there.
    form->Raise();
    guitest::Pump(100);
    // The browser starts at (100, 100), so form point (150, 130) is page point (50, 30), inside
    // the 200 x 60 input.
    const wxPoint at = form->ClientToScreen(wxPoint(150, 130));
    input.MouseMove(at.x, at.y);
    guitest::Pump(50);
    input.MouseClick();
    EXPECT_TRUE(guitest::PumpUntil([&] {
        // The script looks at the focus once per run, so it is sent again on each round until the
        // click has taken effect.
        Browser("goto", {"javascript:document.title = 'focus:' + (document.activeElement ? document.activeElement.id : '')"});
        return Browser("get_title") == "\"focus:t\"";
    }, 30000)) << Browser("get_title");
    // The keys go to whatever has the keyboard, so typing earlier could lose the first letters.
    input.Text("qel");
    EXPECT_TRUE(guitest::PumpUntil([&] {
        Browser("goto", {"javascript:document.title = 'typed:' + document.getElementById('t').value"});
        return Browser("get_title") == "\"typed:qel\"";
    }, 30000)) << Browser("get_title");
}

TEST_F(BrowserGui, PrintAndThePagesPrintRequestReachThePrintSeam) {
    MakeForm();
    ASSERT_NE(Create("0", "0", "300", "200", Url("a.html")), "-1");
    ASSERT_TRUE(WaitTitle("A"));
    EXPECT_EQ(Browser("print", {false}), "0");
    // The page's own request has to reach the same handler as the command, and with the same form.
    EXPECT_EQ(Browser("goto", {"javascript:window.print()"}), "0");
    EXPECT_TRUE(guitest::PumpUntil([&] { return prints.size() == 2; }, 30000));
    EXPECT_EQ(prints, (std::vector<std::string>{"backgrounds form", "backgrounds form"}));
    EXPECT_EQ(Browser("close"), "0");
    // After close, print still replies "0" but adds no request, so the count stays at two.
    EXPECT_EQ(Browser("print", {true}), "0");
    EXPECT_EQ(prints.size(), 2u);
}

TEST_F(BrowserGui, AFormClosedFirstLeavesAClosedBrowser) {
    MakeForm();
    ASSERT_NE(Create("10", "10", "100", "100", Url("a.html")), "-1");
    ASSERT_TRUE(WaitTitle("A"));
    // The form takes the browser's window with it, but the id stays known. Later commands must
    // find a closed browser and not touch the destroyed window.
    guitest::DestroyForm(form);
    form = nullptr;
    EXPECT_EQ(Browser("get_x"), "0");
    EXPECT_EQ(Browser("get_url"), "\"\"");
    EXPECT_EQ(Browser("get_visible"), "false");
    EXPECT_EQ(Browser("goto", {Url("b.html")}), "0");
    EXPECT_EQ(Browser("close"), "0");
}

TEST_F(BrowserGui, APageOutlivingTheModuleStillAlerts) {
    MakeForm();
    ASSERT_NE(Create("10", "10", "100", "100", Url("timer.html")), "-1");
    ASSERT_TRUE(WaitTitle("Timer"));
    ASSERT_TRUE(centre->Shutdown());
    // The test has shut the centre down itself, so TearDown must not do it again.
    running = false;
    // The alert comes from a page whose module is gone, and its text must still reach the recorder
    // with the usual prefix.
    EXPECT_TRUE(guitest::PumpUntil([&] {
        const auto taken = messages.Take();
        return !taken.empty() && taken.front() == "javascript: late alert";
    }, 30000));
    EXPECT_FALSE(form->GetNSView()->GetChildren().empty()) << "the views stay with the form";
}

TEST_F(BrowserGui, AMovieMakesABrowserOverItselfAndReadsThePageTitle) {
    // The transcript is not tied to one form, so earlier entries are dropped before PASS and FAIL
    // are searched for.
    hosttest::ResetTranscript();
    // The movie's browser takes the id after one made here.
    MakeForm();
    // The script must name the id before the movie has made its browser. Ids are given out in
    // order, so a throwaway browser shows which one is next: after 7, the movie gets 8.
    const int next = std::stoi(Create("0", "0", "1", "1", "")) + 1;
    guitest::DestroyForm(form);
    form = nullptr;
    // The movie starts once its form has its size.
    const std::string create = CallJson("qel.Browser.create", {"c", "c", "50%", "50%", Url("e2e.html"), true});
    // The movie waits twice. "start" holds back the create until the form is 800 x 600, so that
    // 50% gives the expected 400; "pageReady" holds back get_title until the page has set its last
    // title.
    const std::string script = "standin-script 1\nhandshake\nwait event start\n"
                               "call sync 5 " + create + "\n"
                               "expect " + std::to_string(next) + "\n"
                               "wait event pageReady\n"
                               "call sync 5 " + CallJson("qel.Browser.get_title", {next}) + "\n"
                               "expect \"e2e done\"\n"
                               "call sync 5 " + CallJson("qel.Browser.get_width", {next}) + "\n"
                               "expect 400\n";
    MakeForm(script);
    // Lets the Browser helper ask about the browser that the movie makes.
    id = next;
    guitest::Pump(50);
    // The 5 matches the number in the script's calls, so the event reaches this movie.
    EventDispatcher(0, 5).SendEvent("start", std::string("{ }"));
    // Until the movie has made its browser, the id is unknown and the width is "0". Reaching 400
    // shows that the create went through.
    ASSERT_TRUE(guitest::PumpUntil([&] { return Browser("get_width") == "400"; }, 30000)) << hosttest::Transcript();
    ASSERT_TRUE(WaitTitle("e2e done"));
    EXPECT_EQ(messages.Take(), std::vector<std::string>{"javascript: e2e alert"});
    // Sent only after the title was seen from here, so the movie reads "e2e done" and not "start".
    EventDispatcher(0, 5).SendEvent("pageReady", std::string("{ }"));
    EXPECT_TRUE(guitest::PumpUntil([] { return hosttest::Transcript().find("script\tend") != std::string::npos; }, 30000))
        << hosttest::Transcript();
    const std::string transcript = hosttest::Transcript();
    EXPECT_EQ(transcript.find("FAIL"), std::string::npos) << transcript;
    // Finding no FAIL is not enough, as a script that checked nothing would have none either, so
    // at least one PASS is required.
    EXPECT_NE(transcript.find("PASS"), std::string::npos) << transcript;
    guitest::DestroyForm(form);
    form = nullptr;
    // The movie's browser closes along with its form, like one made by a test.
    EXPECT_EQ(Browser("get_visible"), "false");
}

}  // namespace
