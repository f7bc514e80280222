// A command's road with the stand-in playing real movies: the hand-shake, synchronous and
// asynchronous calls, events back into the movie, and calls back while a call runs.
#include "app/loadermovie.h"
#include "standinfixture.h"

using namespace hosttest;

namespace {

// Both passes use form id 3, so the hand-shake's reply is known in advance: "expect 3" checks the
// answer to qel.init. Each later "expect" looks at the most recent reply, which is why every call
// is followed by its own check. The echoed text carries an escaped slash to show that the reply
// keeps the escape as it was sent.
TEST_F(StandIn, MovieShakesHandsAndMakesASynchronousCall) {
    // FWS and CWS are the signatures of a plain and a zlib-compressed movie. The same script has
    // to run from both, and the signature is checked again in the "movie" line of the transcript.
    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "CWS" : "FWS");
        // SetUp clears the transcript once per test, not once per pass. Without this reset the
        // second pass could be satisfied by lines the first one left behind.
        ResetTranscript();
        TestForm form(3);
        ASSERT_TRUE(form.Create());
        const std::vector<unsigned char> movie = Movie(
            "handshake\n"
            "expect 3\n"
            "call sync 0 [\"qel.Test.answer\"]\n"
            "expect 42\n"
            "call sync 2 [\"qel.Test.echo\",\"a\\/b\"]\n"
            "expect-contains a\\/b\n"
            "eval someUnrelatedExpression()\n"
            "expect <string></string>\n",
            10, compressed);
        ASSERT_TRUE(form.Play(movie));
        const std::string transcript = Transcript();
        // The entries follow the life of a stream: instance, stream, data, end of stream, then the
        // script. The stream's end and the one write's length both equal movie.size(), so the
        // whole movie is expected in a single block at offset 0.
        EXPECT_EQ(MissingInOrder(transcript,
                                 {"NPP_New\ttype=application/x-shockwave-flash mode=1",
                                  "NPP_GetValue\tscriptable",
                                  "NPP_NewStream\ttype=application/x-shockwave-flash url=swf.swf end=" +
                                      std::to_string(movie.size()),
                                  "NPP_Write\toff=0 len=" + std::to_string(movie.size()),
                                  "NPP_DestroyStream\turl=swf.swf reason=0",
                                  std::string("movie\tswf.swf version=10 ") + (compressed ? "CWS" : "FWS"),
                                  "op\thandshake", "reply\t[\"qel.init\"] -> 3", "formId\t3", "expect\tPASS 3",
                                  "reply\t[\"qel.Test.answer\"] -> 42", "expect\tPASS 42",
                                  "reply\t[\"qel.Test.echo\",\"a\\/b\"] -> \"a\\/b\"", "expect-contains\tPASS",
                                  "eval\tsomeUnrelatedExpression() -> <string></string>", "expect\tPASS",
                                  "script\tend"}),
                  "")
            << transcript;
        // The ordered search accepts other lines between the expected ones, so a failed
        // expectation has to be looked for separately.
        EXPECT_EQ(transcript.find("FAIL"), std::string::npos);
        EXPECT_EQ(form.view().redrawWindow, 1);
    }
}

// The call returns an empty reply at once, and its result comes later as the event "done" with the
// call's id, 5. The script stops at "wait event done 5", so Play returns with the script half run,
// and the event loop has to turn before it can go on.
TEST_F(StandIn, AsynchronousCallReportsBackThroughAnEventIntoTheMovie) {
    TestForm form(0);
    ASSERT_TRUE(form.Create());
    ASSERT_TRUE(form.Play(Movie("handshake\n"
                                "call async 5 [\"qel.Test.emit\"]\n"
                                "expect \n"
                                "wait event done 5\n"
                                "call sync 0 [\"qel.Test.answer\"]\n"
                                "expect 42\n"
                                "exit\n")));
    // SetUp stored -1, and it is still there because the script's "exit" line has not been
    // reached.
    EXPECT_EQ(g_exitCode.load(), -1) << "the script waits for the event";
    ASSERT_TRUE(testsupport::PumpUntil([] { return g_exitCode.load() != -1; }));
    EXPECT_EQ(g_exitCode.load(), 0);
    // "waiting" stands before "event" and "woken" after it, which proves that the script was
    // suspended and then resumed by the event. The synchronous call after that shows that a
    // resumed script can still make calls.
    EXPECT_EQ(MissingInOrder(Transcript(), {"reply\t[\"qel.Test.emit\"] -> ", "expect\tPASS", "waiting\tevent done",
                                            "event\tdone id=5 data={ \"n\": 1 }", "woken\tevent",
                                            "reply\t[\"qel.Test.answer\"] -> 42", "exit\t0"}),
              "")
        << Transcript();
}

// The command sends its event before it returns, so the event is logged between "op call sync 9"
// and that call's reply. The next script line may run only after the reply, otherwise "expect
// true" would be judged too early.
TEST_F(StandIn, CallBackDuringACallIsServedAtOnceWithoutReenteringTheScript) {
    TestForm form(2);
    ASSERT_TRUE(form.Create());
    ASSERT_TRUE(form.Play(Movie("handshake\n"
                                "call sync 9 [\"qel.Test.callBack\"]\n"
                                "expect true\n"
                                "wait event back 9\n"
                                "exit\n")));
    // No event loop is pumped here, unlike in the asynchronous test: the script has to be finished
    // by the time Play returns.
    EXPECT_EQ(g_exitCode.load(), 0) << Transcript();
    const std::string transcript = Transcript();
    EXPECT_EQ(MissingInOrder(transcript, {"op\tcall sync 9", "event\tback id=9 data={ }",
                                          "reply\t[\"qel.Test.callBack\"] -> true", "op\twait event back 9", "exit\t0"}),
              "")
        << transcript;
    // A wait that suspends the script logs "waiting". Its absence shows that an event which came
    // before the wait was remembered and met the wait at once.
    EXPECT_EQ(transcript.find("waiting"), std::string::npos);
}

// A failed expectation does not stop the script. Form 6 answers the hand-shake with 6, so "expect
// 99" fails, yet the following call still gets its 42. The failure shows up only at the end, where
// a bare "exit" gives 1 instead of 0.
TEST_F(StandIn, FailedExpectationEndsWithExitCodeOne) {
    TestForm form(6);
    ASSERT_TRUE(form.Create());
    ASSERT_TRUE(form.Play(Movie("handshake\nexpect 99\ncall sync 0 [\"qel.Test.answer\"]\nexit\n")));
    EXPECT_EQ(g_exitCode.load(), 1);
    EXPECT_EQ(MissingInOrder(Transcript(), {"expect\tFAIL 99 got 6", "reply\t[\"qel.Test.answer\"] -> 42", "exit\t1"}),
              "");
}

// This form is created with false as its second argument and has a temporary path, and its
// hand-shake reply is matched by a part of it, the swfName entry, instead of a bare form id.
TEST_F(StandIn, LoaderFormAnswersTheHandShakeWithItsTemporaryMovie) {
    TestForm form(2, false);
    form.m_tempPath = "/tmp/HWQab12";
    ASSERT_TRUE(form.Create());
    // After C++ unescaping the script looks for \/tmp\/HWQab12, because the reply is JSON text in
    // which slashes are escaped. GetVariable below gives the same path without the escapes.
    ASSERT_TRUE(form.Play(Movie("handshake\nexpect-contains \"swfName\": \"\\/tmp\\/HWQab12\"\n", 8)));
    EXPECT_EQ(MissingInOrder(Transcript(), {"movie\tswf.swf version=8", "formId\t2", "expect-contains\tPASS"}), "")
        << Transcript();
    wxString path;
    EXPECT_TRUE(form.view().GetVariable("standin.swfName", path));
    EXPECT_EQ(path, "/tmp/HWQab12");
}

TEST_F(StandIn, UnknownCommandIsReportedAndTheMovieGetsTheDefaultReply) {
    TestForm form(1);
    ASSERT_TRUE(form.Create());
    // There is no hand-shake in this script, and "expect" with nothing after the blank asks for an
    // empty reply.
    ASSERT_TRUE(form.Play(Movie("call sync 0 [\"qel.Test.nothing\"]\nexpect \n")));
    EXPECT_EQ(MissingInOrder(Transcript(), {"reply\t[\"qel.Test.nothing\"] -> ", "expect\tPASS"}), "");
    // The report may arrive after Play has returned, so the test pumps the event loop until the
    // recorder hands over at least one message.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !messages.Take().empty(); }));
}

}  // namespace

namespace {

// A movie loaded into a playing instance arrives through the plug-in's own URL request and its
// script runs on with the form id the first movie shook hands for.
TEST_F(StandIn, LoadedMovieArrivesThroughAURLRequestAndRunsItsScript) {
    testsupport::TempDir dir;
    const std::string path = dir / "next movie.swf";
    // The spec names only a script and compression. The version stays at its default, which the
    // transcript below shows as 10.
    ASSERT_TRUE(testswf::WriteTestSwf(path, [] {
        testswf::MovieSpec spec;
        spec.script = "call sync 0 [\"qel.Test.answer\"]\nexpect 42\nexit\n";
        spec.compressed = true;
        return spec;
    }()));
    TestForm form(4);
    ASSERT_TRUE(form.Create());
    // The first script asks for a file that does not exist and waits for the outcome. Reason 1 in
    // the notification is the plug-in interface's network error, so a failed request must still
    // wake the script.
    ASSERT_TRUE(form.Play(Movie("handshake\ngeturl " + dir.path() + "/missing.swf\nwait notify\n")));
    ASSERT_TRUE(testsupport::PumpUntil([] { return Transcript().find("woken\tnotify") != std::string::npos; }))
        << Transcript();
    // The second movie is loaded only after the first script has been woken, which keeps the two
    // requests apart in the transcript. The blank in the file name has to survive the trip through
    // the URL and come back unchanged.
    ASSERT_TRUE(form.view().LoadMovie(0, wxString::FromUTF8(path)));
    ASSERT_TRUE(testsupport::PumpUntil([] { return g_exitCode.load() != -1; })) << Transcript();
    EXPECT_EQ(g_exitCode.load(), 0);
    EXPECT_EQ(MissingInOrder(Transcript(), {"NPP_URLNotify\turl=" + dir.path() + "/missing.swf reason=1", "woken\tnotify",
                                            "LoadMovie\t0 " + path, "NPP_NewStream", "NPP_DestroyStream\turl=" + path + " reason=0",
                                            "movie\t" + path + " version=10 CWS", "reply\t[\"qel.Test.answer\"] -> 42",
                                            "exit\t0"}),
              "")
        << Transcript();
}

}  // namespace

namespace {

TEST_F(StandIn, InstanceDestroyedDuringOneOfItsCallsEndsItsScriptThere) {
    TestForm form(1);
    ASSERT_TRUE(form.Create());
    ASSERT_TRUE(form.Play(Movie("handshake\ncall sync 0 [\"qel.Test.destroyCaller\"]\ncall sync 0 [\"qel.Test.answer\"]\n")));
    EXPECT_FALSE(form.view().HasPluginInstance());
    const std::string transcript = Transcript();
    // The reply is logged between the destroy and the free. An instance freed straight away in
    // NPP_Destroy would be used after its end when the call came back.
    EXPECT_EQ(MissingInOrder(transcript, {"NPP_Destroy\tscriptable refs=1", "reply\t[\"qel.Test.destroyCaller\"] -> true",
                                          "NPP_Destroy\tfreed after the script's call"}),
              "")
        << transcript;
    // The script's second call must not be made at all, because there is no instance left to make
    // it for.
    EXPECT_EQ(transcript.find("qel.Test.answer"), std::string::npos);
}

}  // namespace

namespace {

// The road of a movie older than version 9: the loader movie shakes hands, learns the path of
// the temporary copy, fetches it through a URL request and runs that movie's script.
TEST_F(StandIn, LoaderFetchesTheOldMovieNamedByTheHandShake) {
    testsupport::TempDir dir;
    TestForm form(2, false);
    // The file name has blanks, so the path must be encoded for the request and still match the
    // plain name in the transcript.
    form.m_tempPath = wxString::FromUTF8(dir / "HWQ old movie");
    testswf::MovieSpec old;
    old.version = 8;
    old.script = "call sync 0 [\"qel.Test.answer\"]\nexpect 42\nexit\n";
    ASSERT_TRUE(testswf::WriteTestSwf(dir / "HWQ old movie", old));
    ASSERT_TRUE(form.Create());
    // The loader is compressed and the old movie is not. Both are version 8, so the signature FWS,
    // besides the path, tells the fetched movie from the loader in the transcript.
    ASSERT_TRUE(form.Play(Movie("handshake\nloadmovie-handshake\n", 8, true)));
    ASSERT_TRUE(testsupport::PumpUntil([] { return g_exitCode.load() != -1; })) << Transcript();
    EXPECT_EQ(g_exitCode.load(), 0);
    EXPECT_EQ(MissingInOrder(Transcript(), {"formId\t2", "movie\t" + (dir / "HWQ old movie") + " version=8 FWS",
                                            "reply\t[\"qel.Test.answer\"] -> 42", "exit\t0"}),
              "")
        << Transcript();
}

}  // namespace

namespace {

// The same road through the built-in loader movie's own bytes: its binary tag carries the
// stand-in's script.
TEST_F(StandIn, TheBuiltInLoaderFetchesTheOldMovieNamedByTheHandShake) {
    testsupport::TempDir dir;
    TestForm form(3, false);
    // A bare # would start the fragment of a URL and cut the name short, so this copy is found
    // only if the path is encoded on its way into the request.
    const std::string copy = dir / "HWQ #old movie";
    form.m_tempPath = wxString::FromUTF8(copy);
    testswf::MovieSpec old;
    old.version = 8;
    old.script = "call sync 0 [\"qel.Test.answer\"]\nexpect 42\nexit\n";
    ASSERT_TRUE(testswf::WriteTestSwf(copy, old));
    ASSERT_TRUE(form.Create());
    ASSERT_TRUE(form.Play(BuiltinLoaderMovie()));
    ASSERT_TRUE(testsupport::PumpUntil([] { return g_exitCode.load() != -1; })) << Transcript();
    EXPECT_EQ(g_exitCode.load(), 0);
    // The first entry leaves out the movie's name and gives no byte count, so it holds even if the
    // built-in loader changes in size. The two "op" lines prove that the script came out of the
    // loader's own bytes.
    EXPECT_EQ(MissingInOrder(Transcript(), {"version=8 CWS bytes=", "op\thandshake", "formId\t3", "op\tloadmovie-handshake",
                                            "movie\t" + copy + " version=8 FWS", "reply\t[\"qel.Test.answer\"] -> 42",
                                            "exit\t0"}),
              "")
        << Transcript();
}

}  // namespace
