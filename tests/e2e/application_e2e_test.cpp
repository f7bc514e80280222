// The Application module in the assembled runtime: the exit question, the exit handler, the
// window events with the main-form commands, run-time forms, the command line and speech.
#include "e2e/e2eharness.h"
#include "modules/application/soundserver.h"

#include <algorithm>
#include <cstdio>

using namespace e2e;

namespace {

// Forms "<name> main" (main.swf) and, when given, "<name> side" (side.swf).
std::string Forms(const std::string& name, bool side) {
    // snprintf cuts the text off at the buffer size, so a longer manifest needs a larger buffer.
    // The name goes into the JSON unescaped and must hold no quotes or backslashes.
    char text[2048];
    // The second %s takes either the whole side form, with its leading comma, or nothing. The
    // string built for it is a temporary whose c_str() stays valid until the snprintf call has
    // finished.
    std::snprintf(text, sizeof text,
                  R"({ "version": 15, "forms": [
        { "version": 14, "name": "main", "title": "%s main", "x": 60, "y": 60, "width": 200, "height": 150,
          "noCaption": false, "closeBox": true, "maxBox": true, "minBox": true, "border": 1, "visible": true,
          "movie": "main.swf" }%s ] })",
                  name.c_str(),
                  side ? (std::string(R"(, { "version": 14, "name": "side", "title": ")") + name +
                          R"( side", "x": 320, "y": 60, "width": 180, "height": 120, "noCaption": false,
          "closeBox": true, "visible": true, "movie": "side.swf" })")
                             .c_str()
                       : "");
    return text;
}

// The transcript's "event" lines of one movie object: "name data".
std::vector<std::string> EventsOf(const std::string& transcript, int instanceId) {
    std::vector<std::string> events;
    std::istringstream lines(transcript);
    std::string line;
    // The text on both sides of the number makes the match exact: " id=1 data=" is not found in a
    // line for id=12.
    const std::string id = " id=" + std::to_string(instanceId) + " data=";
    while (std::getline(lines, line)) {
        const size_t kind = line.find("\tevent\t");
        if (kind == std::string::npos) continue;
        // The marker "\tevent\t" is 7 characters long. A line that goes on with "onFormClose id=2
        // data={ }" becomes "onFormClose { }" for instance 2.
        const std::string rest = line.substr(kind + 7);
        const size_t at = rest.find(id);
        if (at == std::string::npos) continue;
        events.push_back(rest.substr(0, at) + " " + rest.substr(at + id.size()));
    }
    return events;
}

// The first entry of wanted not found in order in lines; empty when all are.
std::string MissingInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    // One forward pass in which other lines may stand between the wanted ones. For the lines A, B,
    // A the wanted list A, A gives an empty result, while for the lines A, B the wanted list B, A
    // gives "A".
    size_t next = 0;
    for (const std::string& want : wanted) {
        while (next < lines.size() && lines[next] != want) ++next;
        if (next == lines.size()) return want;
        // Steps past the match, so an entry that is wanted twice needs two separate lines.
        ++next;
    }
    return std::string();
}

// Each test gets its own X connection through screen. Without a display SetUp skips the test
// before its body runs, so the bodies use screen without checking it again.
class ApplicationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!screen.ok()) GTEST_SKIP() << "no X display";
    }
    // Polls until a viewable window has this title and returns the first one found, or 0 after the
    // timeout. Callers compare with 0 before they use the window.
    Window FindWindow(const std::string& title, int timeoutMs = 30000) {
        Window found = 0;
        WaitFor([&] {
            auto windows = screen.WindowsNamed(title);
            if (!windows.empty()) found = windows.front();
            return found != 0;
        }, timeoutMs);
        return found;
    }
    e2e::Screen screen;
};

TEST_F(ApplicationEndToEnd, TheExitQuestionGoesOnOnlyAfterYes) {
    Bundle bundle("AskExit");
    // The extraction of "none" is there to fail: its onIOError event shows that the call queued
    // behind the question was run after the first answer. Only then does the script ask again,
    // with the same box title but another text.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Application.create\"]\n"
                    "call sync 1 [\"qel.Application.Library.create\"]\n"
                    "call async 1 [\"qel.Application.exit\",0,\"Quit AskExit\",\"Really quit?\"]\n"
                    "call async 1 [\"qel.Application.Library.extractToVar\",0,\"none\"]\n"
                    "wait event onIOError 1\n"
                    "call async 1 [\"qel.Application.exit\",0,\"Quit AskExit\",\"Really quit now?\"]\n");
    bundle.WritePackage(Forms("AskExit", false));
    bundle.Start();
    Window box = FindWindow("Quit AskExit");
    ASSERT_NE(box, 0u) << ReadFile(bundle.Log());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // drawn, for the picture only
    screen.SaveScreenshot(screen.Frame(box), std::string(QEL_BINARY_DIR) + "/application-exit-question.png");
    ASSERT_TRUE(screen.KeyToClose(box, "Escape", 20000));
    // The movie goes on: the asynchronous call after the question runs and reports.
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("event\tonIOError id=1"); }, 30000))
        << ReadFile(bundle.Transcript());
    EXPECT_EQ(bundle.Wait(0), -1) << "Escape must not end the application";
    // The second question (the first box is gone).
    const Window again = FindWindow("Quit AskExit");
    // Both boxes share one title, so this search has to come after the first box has closed, or it
    // could return the old one.
    ASSERT_NE(again, 0u) << ReadFile(bundle.Transcript());
    ASSERT_TRUE(screen.KeyToClose(again, "Return", 20000));
    EXPECT_EQ(bundle.Wait(kStartMs), 0) << ReadFile(bundle.Transcript());
}

// With the exit handler on, closing the main form only raises onAppExit, and the movie decides to
// end by its own "exit" step. Closing the side form raises onFormClose for that form's object and
// hides the window while the application runs on.
TEST_F(ApplicationEndToEnd, TheExitHandlerTurnsClosesIntoEvents) {
    Bundle bundle("Handler");
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Application.create\"]\n"
                    "call sync 1 [\"qel.Application.enableExitHandler\",0]\n"
                    "wait event onAppExit 1\n"
                    "exit\n");
    bundle.AddMovie("side.swf",
                    "handshake\n"
                    "call sync 2 [\"qel.Application.create\"]\n"
                    "wait event onFormClose 2\n");
    bundle.WritePackage(Forms("Handler", true));
    bundle.Start();
    const Window main = FindWindow("Handler main");
    const Window side = FindWindow("Handler side");
    ASSERT_NE(main, 0u);
    ASSERT_NE(side, 0u);
    // The close requests wait until the transcript shows the handler switched on and a create call
    // answered with 1, so that they do not race the set-up steps of the two scripts.
    ASSERT_TRUE(WaitFor([&] {
        return bundle.TranscriptHas("[\"qel.Application.enableExitHandler\",0] -> 0") &&
               bundle.TranscriptHas("[\"qel.Application.create\"] -> 1");
    }, 30000)) << ReadFile(bundle.Transcript());
    // The side form goes first, because the close of the main form lets main.swf reach its "exit"
    // step, after which there would be no side window left to check.
    screen.RequestClose(side);
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("event\tonFormClose id=2"); }, 30000));
    EXPECT_TRUE(WaitFor([&] { return screen.WindowsNamed("Handler side").empty(); }, 10000)) << "hidden";
    EXPECT_EQ(bundle.Wait(0), -1);
    screen.RequestClose(main);
    EXPECT_EQ(bundle.Wait(kStartMs), 0) << ReadFile(bundle.Transcript());
    // Read after the wait for the process to end, so that late events are counted too.
    const std::string transcript = ReadFile(bundle.Transcript());
    auto count = [](const std::vector<std::string>& events, const std::string& name) {
        // rfind with position 0 is a starts-with test. The name "onFormClose" therefore counts
        // such events with whatever data, while "onFormClose { }" also asks for the empty data.
        return std::count_if(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    };
    const auto mainEvents = EventsOf(transcript, 1), sideEvents = EventsOf(transcript, 2);
    EXPECT_EQ(count(mainEvents, "onAppExit { }"), 1) << transcript;
    EXPECT_EQ(count(mainEvents, "onFormClose"), 0) << transcript;
    EXPECT_EQ(count(sideEvents, "onFormClose { }"), 1) << transcript;
    EXPECT_EQ(count(sideEvents, "onAppExit"), 0) << transcript;
}

// exitWithCode goes past the exit handler: the process ends with the code from the script, here 3,
// and the movie is not asked through onAppExit.
TEST_F(ApplicationEndToEnd, ExitWithCodeEndsAtOnceWithTheExitHandlerOn) {
    Bundle bundle("CodeHandler");
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Application.create\"]\n"
                    "call sync 1 [\"qel.Application.enableExitHandler\",0]\n"
                    "call sync 1 [\"qel.Application.exitWithCode\",0,3]\n");
    bundle.WritePackage(Forms("CodeHandler", false));
    bundle.Start();
    EXPECT_EQ(bundle.Wait(kStartMs), 3) << ReadFile(bundle.Transcript());
    EXPECT_FALSE(bundle.TranscriptHas("onAppExit"));
}

TEST_F(ApplicationEndToEnd, WindowEventsAndMainFormCommandsFromAnyForm) {
    Bundle bundle("Events");
    // Each close request of the main form (the exit handler is on) lets the movie go on.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Application.create\"]\n"
                    "call sync 1 [\"qel.Application.enableExitHandler\",0]\n"
                    "call async 1 [\"qel.Application.maximize\",0]\n"
                    "wait event onFormMaximize 1\n"
                    "call async 1 [\"qel.Application.restore\",0]\n"
                    "wait event onFormRestore 1\n"
                    "call sync 1 [\"qel.Application.minimize\",0]\n"
                    "wait event onFormMinimize 1\n"
                    "call sync 1 [\"qel.Application.restore\",0]\n"
                    "wait event onFormRestore 1\n"
                    "call sync 1 [\"qel.Application.set_windowStaysOnTop\",0,true]\n"
                    "wait event onAppExit 1\n"
                    "call sync 1 [\"qel.Application.set_windowStaysOnTop\",0,false]\n"
                    "call sync 1 [\"qel.Application.sendToBack\",0]\n"
                    "wait event onAppExit 1\n"
                    "call sync 1 [\"qel.Application.bringToFront\",0]\n"
                    "wait event onAppExit 1\n"
                    "exit\n");
    // Waits for the application-wide minimise event and then sets the title. The call comes from
    // the side form, yet the test expects the new title on the main form.
    bundle.AddMovie("side.swf",
                    "handshake\n"
                    "call sync 2 [\"qel.Application.create\"]\n"
                    "wait event onAppMinimize 2\n"
                    "call sync 2 [\"qel.Application.set_title\",0,\"Events renamed\"]\n");
    bundle.WritePackage(Forms("Events", true));
    bundle.Start();
    // The window is kept by its id, since the title searched for here is gone once side.swf has
    // renamed the form.
    Window main = FindWindow("Events main");
    const Window side = FindWindow("Events side");
    ASSERT_NE(main, 0u) << ReadFile(bundle.Log());
    ASSERT_NE(side, 0u);
    auto reached = [&](const std::string& op) {
        return WaitFor([&] { return bundle.TranscriptHas(op); }, 30000);
    };
    ASSERT_TRUE(reached("[\"qel.Application.set_windowStaysOnTop\",0,true] -> 0")) << ReadFile(bundle.Transcript());
    // The reply to a command can be in the transcript before the window manager has acted, so the
    // window properties are polled and not read once.
    EXPECT_TRUE(WaitFor([&] { return screen.Title(main) == "Events renamed"; }, 10000)) << screen.Title(main);
    EXPECT_TRUE(WaitFor([&] { return screen.HasState(main, "_NET_WM_STATE_ABOVE"); }, 10000));
    // The script now stands at its first onAppExit wait. The move to the corner has to raise its
    // events before the close request below lets the script go on.
    screen.MoveTo(main, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas("event\tonTopHit id=1"); }, 30000))
        << ReadFile(bundle.Transcript());
    screen.RequestClose(main);

    // True when lower stands before upper in the stacking list, which runs from bottom to top: for
    // the order side, main the call below(side, main) is true. A window missing from the list
    // gives false.
    auto below = [&](Window lower, Window upper) {
        const auto order = screen.Stacking();
        const auto a = std::find(order.begin(), order.end(), lower), b = std::find(order.begin(), order.end(), upper);
        return a != order.end() && b != order.end() && a < b;
    };
    ASSERT_TRUE(reached("[\"qel.Application.sendToBack\",0] -> 0"));
    EXPECT_TRUE(WaitFor([&] { return below(main, side); }, 10000)) << "sendToBack";
    // The script switched stays-on-top off before it called sendToBack, so the state has to be
    // gone by the time main is found below side.
    EXPECT_FALSE(screen.HasState(main, "_NET_WM_STATE_ABOVE"));
    screen.RequestClose(main);
    ASSERT_TRUE(reached("[\"qel.Application.bringToFront\",0] -> 0"));
    EXPECT_TRUE(WaitFor([&] { return below(side, main); }, 10000)) << "bringToFront";
    // The third request releases the last wait, and the script goes on to "exit".
    screen.RequestClose(main);
    EXPECT_EQ(bundle.Wait(kStartMs), 0) << ReadFile(bundle.Transcript());
    // The window commands from the command thread ran on the main thread.
    const std::string log = ReadFile(bundle.Log());
    // GTK normally prints these messages and carries on, so the exit status alone would not reveal
    // them.
    EXPECT_EQ(log.find("Gtk-CRITICAL"), std::string::npos) << log;
    EXPECT_EQ(log.find("Gtk-WARNING"), std::string::npos) << log;

    const std::string transcript = ReadFile(bundle.Transcript());
    const std::vector<std::string> mainEvents = EventsOf(transcript, 1);
    // Keeps what follows the first space, which is the event's data without its name, so that the
    // sizes of two different events can be compared.
    auto sized = [](const std::string& line) { return line.substr(line.find(' ') + 1); };
    std::vector<std::string> wanted = {"onAppMaximize { }"};
    // The maximise, the un-maximise's resize and restore with the same sizes, the minimise, the
    // de-iconise.
    const auto maximized = std::find_if(mainEvents.begin(), mainEvents.end(),
                                        [](const std::string& l) { return l.rfind("onFormMaximize ", 0) == 0; });
    ASSERT_NE(maximized, mainEvents.end()) << transcript;
    EXPECT_EQ(*(maximized - 1), "onAppMaximize { }");
    // onAppRestore arrives twice, once after the maximise and once after the minimise. Each search
    // starts from the event found before it, so that it picks the right one.
    const auto appRestore = std::find(maximized, mainEvents.end(), "onAppRestore { }");
    ASSERT_NE(appRestore, mainEvents.end());
    // Makes sure that both neighbours exist before they are read, and that an event lies between
    // the maximise and the restore. With onFormMaximize at index 1, onFormResize has to be at 2,
    // onAppRestore at 3 and onFormRestore at 4.
    ASSERT_TRUE(appRestore - 1 > maximized && appRestore + 1 < mainEvents.end());
    EXPECT_EQ((appRestore - 1)->rfind("onFormResize ", 0), 0u) << *(appRestore - 1);
    EXPECT_EQ(*(appRestore + 1), "onFormRestore " + sized(*(appRestore - 1)));
    const auto minimized = std::find(appRestore, mainEvents.end(), "onAppMinimize { }");
    ASSERT_NE(minimized, mainEvents.end());
    EXPECT_EQ((minimized + 1)->rfind("onFormMinimize ", 0), 0u);
    // Starting at the minimise skips the onAppRestore that belongs to the un-maximise.
    const auto deiconised = std::find(minimized, mainEvents.end(), "onAppRestore { }");
    ASSERT_NE(deiconised, mainEvents.end());
    EXPECT_EQ((deiconised + 1)->rfind("onFormRestore ", 0), 0u);
    // These come from the move to 0,0: the new position first, then the left edge, then the top
    // edge. Other events may lie between them.
    EXPECT_EQ(MissingInOrder(mainEvents, {"onFormReposition { \"x\": 0, \"y\": 0 }", "onLeftHit { }", "onTopHit { }"}),
              "")
        << transcript;
    // The side object hears the application events and none of the main form's form events.
    const std::vector<std::string> sideEvents = EventsOf(transcript, 2);
    // The two onAppRestore entries must match two different lines, one for each restore in
    // main.swf.
    EXPECT_EQ(MissingInOrder(sideEvents, {"onAppMaximize { }", "onAppRestore { }", "onAppMinimize { }",
                                          "onAppRestore { }"}),
              "")
        << transcript;
    for (const std::string& event : sideEvents) {
        EXPECT_NE(event.rfind("onFormMaximize", 0), 0u) << event;
        EXPECT_NE(event.rfind("onFormMinimize", 0), 0u) << event;
        EXPECT_NE(event.rfind("onAppExit", 0), 0u) << event;
    }
}

TEST_F(ApplicationEndToEnd, CreateFormOpensAFormThatIsListedAfterThePackagesForms) {
    Bundle bundle("Extra");
    // extra.swf is written beside the bundle and is not named in the manifest, so the form can
    // only come from the createForm call with its full path.
    testswf::MovieSpec spec;
    spec.width = 120;
    spec.height = 90;
    spec.script = "handshake\n";
    ASSERT_TRUE(testswf::WriteTestSwf(bundle.File("extra.swf"), spec));
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the runtime starts.
    std::ofstream(bundle.File("extra.txt")) << "not a movie";
    const std::string swf = bundle.File("extra.swf"), txt = bundle.File("extra.txt");
    // One call succeeds and three are refused, each for a single reason: the name "extra" is
    // already taken, the type "Standard" differs in case from "standard", and the last file is not
    // a movie. The refused calls after the duplicate use the unused name "other", so that the name
    // cannot be the cause.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Application.create\"]\n"
                    "call sync 1 [\"qel.Application.createForm\",0,\"extra\",\"standard\",\"" + swf +
                        "\",10,10,120,90]\n"
                        "expect true\n"
                        "call sync 1 [\"qel.Application.getFormNames\",0]\n"
                        "expect [ \"main\", \"extra\" ]\n"
                        "call sync 1 [\"qel.Application.createForm\",0,\"extra\",\"standard\",\"" +
                        swf +
                        "\",10,10,120,90]\n"
                        "expect false\n"
                        "call sync 1 [\"qel.Application.createForm\",0,\"other\",\"Standard\",\"" +
                        swf +
                        "\",10,10,120,90]\n"
                        "expect false\n"
                        "call sync 1 [\"qel.Application.createForm\",0,\"other\",\"standard\",\"" +
                        txt +
                        "\",10,10,120,90]\n"
                        "expect false\n"
                        "exit\n");
    bundle.WritePackage(Forms("Extra", false));
    bundle.Start();
    EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Transcript());
}

TEST_F(ApplicationEndToEnd, TheCommandLineComesBack) {
    Bundle bundle("Args");
    // Parameters count from 1: with two arguments, 1 and 2 return them, while 0 and 3 lie outside
    // the range and give null. The second argument is the two-byte UTF-8 letter beta, which must
    // come back unchanged. The file name is that of the bundle folder, with its ".app" ending.
    bundle.AddMovie("main.swf",
                    "handshake\n"
                    "call sync 1 [\"qel.Application.create\"]\n"
                    "call sync 1 [\"qel.Application.getCMDParams\",0,1]\nexpect \"alpha\"\n"
                    "call sync 1 [\"qel.Application.getCMDParams\",0,2]\nexpect \"\xCE\xB2\"\n"
                    "call sync 1 [\"qel.Application.getCMDParams\",0,0]\nexpect null\n"
                    "call sync 1 [\"qel.Application.getCMDParams\",0,3]\nexpect null\n"
                    "call sync 1 [\"qel.Application.get_filename\",0]\nexpect \"Args.app\"\n"
                    "exit\n");
    bundle.WritePackage(Forms("Args", false));
    bundle.Start({"alpha", "\xCE\xB2"});
    EXPECT_EQ(bundle.Wait(kStartMs), 0) << ReadFile(bundle.Transcript());
}

TEST_F(ApplicationEndToEnd, SpeechEndsWithItsEventWithAndWithoutASoundServer) {
    // Both runs share this script. It passes "wait event onSayComplete" only when the event
    // arrives, so speech that never reports its end shows up as a timeout of the wait below.
    const std::string script =
        "handshake\n"
        "call sync 1 [\"qel.Application.create\"]\n"
        "call sync 1 [\"qel.Application.say\",0,\"hello\"]\n"
        "wait event onSayComplete 1\n"
        "exit\n";
    {
        // The block limits the lifetime of the sound server and the first bundle. Locals are
        // destroyed in reverse order, so the bundle goes before the server it was using, and both
        // are gone before the silent run is set up.
        speechtest::SoundServer server;
        ASSERT_TRUE(server.Start());
        Bundle bundle("Speaks");
        bundle.AddMovie("main.swf", script);
        bundle.WritePackage(Forms("Speaks", false));
        bundle.Start();
        EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Transcript());
    }
    testsupport::TempDir nowhere;
    // Has to come before the Start below, because a process receives its environment when it is
    // started.
    speechtest::SoundServer::PointAtNobody(nowhere.path());
    Bundle bundle("Silent");
    bundle.AddMovie("main.swf", script);
    bundle.WritePackage(Forms("Silent", false));
    bundle.Start();
    EXPECT_EQ(bundle.Wait(60000), 0) << ReadFile(bundle.Transcript());
    // The variable belongs to the whole test process and would otherwise carry over to the tests
    // that run after this one.
    unsetenv("PULSE_SERVER");
}

}  // namespace
