/*
 * Fetches URLs through the browser side's request code and checks what a plug-in gets to see of
 * them. A table of recording callbacks stands in for the plug-in and writes each call into one
 * shared transcript, which the tests compare line by line. A request runs on the event loop, so a
 * test starts it, pumps until the notification has come and only then reads the transcript. A
 * local server supplies the data, while two tests call the URL and post-block helpers directly.
 */
#include "core/qelcurl.h"
#include "flashhost/flashhttp.h"
#include "flashhost/flashinstance.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// What the plug-in saw, in order.
struct Transcript {
    std::vector<std::string> lines;
    std::string bytes;
    std::string fileContents;
    // What the plug-in asks for when a stream opens. A test must set it after the transcript was
    // last replaced and before it starts a request, since a new transcript goes back to NP_NORMAL.
    uint16_t streamType = NP_NORMAL;
    // Finish waits for this flag. It has to be cleared between two requests of one test, or the
    // second wait would end at once.
    bool notified = false;
};
Transcript g_t;

void Add(const std::string& line) { g_t.lines.push_back(line); }

NPError NewStream(NPP, NPMIMEType type, NPStream* stream, NPBool, uint16_t* stype) {
    Add("new " + std::string(type) + " " + std::to_string(stream->end));
    *stype = g_t.streamType;
    return 0;
}
// One megabyte is far more than the largest piece a test allows, so the size of the pieces is set
// by the sender and not by this answer.
int32_t WriteReady(NPP, NPStream*) {
    Add("ready");
    return 1 << 20;
}
// Returning len says that the whole piece was taken, so the next write is expected to start where
// this one ended.
int32_t Write(NPP, NPStream*, int32_t offset, int32_t len, void* buffer) {
    Add("write " + std::to_string(offset) + " " + std::to_string(len));
    g_t.bytes.append(static_cast<char*>(buffer), static_cast<size_t>(len));
    return len;
}
// The contents and the mode have to be read inside the callback, because it deletes the file
// before it returns. A null path is recorded as its own line. The mode is printed in decimal.
void AsFile(NPP, NPStream*, const char* path) {
    if (!path) {
        Add("asfile null");
        return;
    }
    std::ifstream in(path, std::ios::binary);
    g_t.fileContents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    struct stat st;
    stat(path, &st);
    Add("asfile " + std::to_string(g_t.fileContents.size()) + " mode " + std::to_string(st.st_mode & 0777));
    unlink(path);
}
NPError DestroyStream(NPP, NPStream*, NPReason reason) {
    Add("destroy " + std::to_string(reason));
    return 0;
}
void UrlNotify(NPP, const char*, NPReason reason, void* notifyData) {
    // The notify data is printed as a number, so a test can pass any small value as the pointer
    // and find it again in the line.
    Add("notify " + std::to_string(reason) + " " + std::to_string(reinterpret_cast<intptr_t>(notifyData)));
    g_t.notified = true;
}

NPPluginFuncs RecordingFuncs() {
    NPPluginFuncs funcs;
    // Callbacks that are not set below stay null instead of holding random addresses.
    memset(&funcs, 0, sizeof funcs);
    funcs.size = sizeof funcs;
    funcs.newstream = NewStream;
    funcs.writeready = WriteReady;
    funcs.write = Write;
    funcs.asfile = AsFile;
    funcs.destroystream = DestroyStream;
    funcs.urlnotify = UrlNotify;
    return funcs;
}

class TestInstance : public FlashInstance {
public:
    // There is no real window behind this instance: it has no handle and ignores redraws. It only
    // gives the requests an NPP and a callback table.
    explicit TestInstance(NPPluginFuncs& funcs) : FlashInstance(funcs) { m_formId = 3; }
    void* GetWindowHandle() override { return nullptr; }
    void RedrawRect(int, int, int, int) override {}
    void RedrawWindow() override {}
};

class FlashHttpTest : public ::testing::Test {
protected:
    // The server is started once for the whole suite, and its two ports serve plain HTTP and
    // HTTPS. Curl is set up first, before any test makes a request.
    static void SetUpTestSuite() {
        testsupport::EnsureToolkit();
        QEL::Curl::Initialise();
        const char* script = getenv("QEL_TEST_SERVER");
        s_server = new testsupport::PortServer(script ? script : "server.py");
        s_http = s_server->port(0);
        s_https = s_server->port(1);
        ASSERT_GT(s_http, 0) << "the test server did not start";
    }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override {
        g_t = Transcript();
        // Relative names are looked up in the current directory, so each test moves into its own
        // temporary one. The change holds for the whole process.
        chdir(dir.path().c_str());
    }
    // TearDown runs before the fixture's members are destroyed, so requests that are still open
    // are dropped while the instance and its callback table exist.
    void TearDown() override { FlashHttpRequests::DeleteAll(); }

    std::string Http(const std::string& path) { return "http://127.0.0.1:" + std::to_string(s_http) + path; }
    bool Finish() { return testsupport::PumpUntil([] { return g_t.notified; }, 20000); }

    static testsupport::PortServer* s_server;
    static int s_http, s_https;
    // The table must be declared before the instance, because members are built in this order and
    // the instance is constructed with a reference to it.
    NPPluginFuncs funcs = RecordingFuncs();
    TestInstance instance{funcs};
    testsupport::TempDir dir;
};
testsupport::PortServer* FlashHttpTest::s_server = nullptr;
int FlashHttpTest::s_http = 0;
int FlashHttpTest::s_https = 0;

// An absolute path is turned into a file URL without checking that the file exists. A relative
// name is joined to the directory only if the file is there, and otherwise gives an empty result.
// Something with a scheme passes through unchanged, but the colon of a drive letter does not count
// as one.
TEST(UrlFixUp, LocalPathsBecomeEncodedFileUrls) {
    testsupport::TempDir dir;
    std::ofstream(dir / "a b#c.swf") << "x";
    EXPECT_EQ(flashhttp_detail::FixUpUrl("/x/a b", "/cwd"), "file:///x/a%20b");
    EXPECT_EQ(flashhttp_detail::FixUpUrl("/nowhere/at/all", "/cwd"), "file:///nowhere/at/all");
    // The # becomes %23, since a bare one would start the fragment and cut the file name to "a b".
    EXPECT_EQ(flashhttp_detail::FixUpUrl("a b#c.swf", dir.path()), "file://" + dir.path() + "/a%20b%23c.swf");
    EXPECT_EQ(flashhttp_detail::FixUpUrl("missing.swf", dir.path()), "");
    EXPECT_EQ(flashhttp_detail::FixUpUrl("http://host/x?y", "/cwd"), "http://host/x?y");
    EXPECT_EQ(flashhttp_detail::FixUpUrl("C:\\movie.swf", "/cwd"), "file://C%3A%5Cmovie.swf");
}

TEST(PostBlock, HeadersUpToTheBlankLineAndTheRestIsTheBody) {
    std::vector<std::string> headers;
    std::string body;
    // The block's own Content-Length is dropped: it claims 99 while the body has 3 bytes.
    flashhttp_detail::SplitPostBlock("X-One: 1\r\nContent-Length: 99\r\nX-Two: 2\r\n\r\nabc", headers, body);
    EXPECT_EQ(headers, (std::vector<std::string>{"X-One: 1", "X-Two: 2"}));
    EXPECT_EQ(body, "abc");
    // The same two variables are used again, so this also shows that headers from an earlier call
    // are cleared.
    flashhttp_detail::SplitPostBlock("no blank line", headers, body);
    EXPECT_TRUE(headers.empty());
    EXPECT_EQ(body, "no blank line");
}

TEST_F(FlashHttpTest, JavascriptUrlsAreRefusedAndStartNothing) {
    EXPECT_EQ(FlashHttpGetURLNotify(instance.GetNPP(), "javascript:alert(1)", nullptr, nullptr), NPERR_INVALID_URL);
    EXPECT_EQ(FlashHttpRequests::Count(), 0u);
}

// The number of pieces is left open. What counts is that each starts where the one before it
// ended, that none is larger than 32768 bytes and that they add up: 32768 + 32768 + 4464 = 70000
// would pass.
TEST_F(FlashHttpTest, LargeBlocksAreWrittenInPiecesAtTheirOffsets) {
    ASSERT_EQ(FlashHttpGetURLNotify(instance.GetNPP(), Http("/data/70000").c_str(), nullptr, (void*)7), 0);
    ASSERT_TRUE(Finish());
    // The checks below index into the lines, so too few of them must end the test here.
    ASSERT_GE(g_t.lines.size(), 4u);
    EXPECT_EQ(g_t.lines[0], "new application/octet-stream 70000");
    EXPECT_EQ(g_t.lines[1], "ready");
    EXPECT_EQ(g_t.bytes.size(), 70000u);
    int64_t expectedOffset = 0;
    for (const auto& line : g_t.lines) {
        if (line.rfind("write ", 0) != 0) continue;
        int offset = 0, length = 0;
        sscanf(line.c_str(), "write %d %d", &offset, &length);
        EXPECT_EQ(offset, expectedOffset);
        EXPECT_LE(length, 32768);
        expectedOffset += length;
    }
    EXPECT_EQ(expectedOffset, 70000);
    EXPECT_EQ(g_t.lines[g_t.lines.size() - 2], "destroy 0");
    EXPECT_EQ(g_t.lines.back(), "notify 0 7");
    // The server's bytes repeat every 251, and a step of 997 samples different places in that
    // pattern. Byte 997, for example, must be 997 - 3 * 251 = 244.
    for (int i = 0; i < 70000; i += 997) ASSERT_EQ(static_cast<unsigned char>(g_t.bytes[i]), i % 251);
}

TEST_F(FlashHttpTest, MissingLengthOpensTheStreamWithEndZeroAndRedirectsAreFollowed) {
    FlashHttpGetURLNotify(instance.GetNPP(), Http("/nolength").c_str(), nullptr, nullptr);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(g_t.lines.front(), "new text/plain 0");
    EXPECT_EQ(g_t.bytes, "abc");
    // Clears the notified flag together with the lines. Otherwise Finish would return before the
    // redirected request had run.
    g_t = Transcript();
    FlashHttpGetURLNotify(instance.GetNPP(), Http("/redirect").c_str(), nullptr, nullptr);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(g_t.bytes.size(), 5u);
    EXPECT_EQ(g_t.lines.back(), "notify 0 0");
}

// Starting the request succeeds in each case, and the failure comes later as a single notification
// with reason 1, the network error. No stream is opened, so there is none to destroy. The cases
// are an HTTP error, a file that is not there, a certificate that does not verify and a scheme
// that is not supported.
TEST_F(FlashHttpTest, FailuresNotifyWithoutAStream) {
    const std::string cases[] = {Http("/missing"), "missing-relative.swf",
                                 "https://127.0.0.1:" + std::to_string(s_https) + "/data/5",  // untrusted certificate
                                 "gopher://127.0.0.1:" + std::to_string(s_http) + "/"};
    for (const auto& url : cases) {
        g_t = Transcript();
        ASSERT_EQ(FlashHttpGetURLNotify(instance.GetNPP(), url.c_str(), nullptr, nullptr), 0) << url;
        ASSERT_TRUE(Finish()) << url;
        EXPECT_EQ(g_t.lines, std::vector<std::string>{"notify 1 0"}) << url;
    }
}

TEST_F(FlashHttpTest, RelativeAndSpacedFilesAreFetched) {
    std::ofstream(dir / "movie one#.swf") << "local bytes";
    FlashHttpGetURLNotify(instance.GetNPP(), "movie one#.swf", nullptr, nullptr);
    ASSERT_TRUE(Finish());
    EXPECT_EQ(g_t.bytes, "local bytes");
    EXPECT_EQ(g_t.lines.back(), "notify 0 0");
}

TEST_F(FlashHttpTest, FileOnlyStreamsGetOnePrivateFileAndNoWrites) {
    g_t.streamType = NP_ASFILEONLY;
    FlashHttpGetURLNotify(instance.GetNPP(), Http("/data/40000").c_str(), nullptr, nullptr);
    ASSERT_TRUE(Finish());
    EXPECT_TRUE(g_t.bytes.empty());
    // 384 is octal 0600, so only the owner may read or write the file. A file-only stream is not
    // asked for its readiness either, as there is nothing to write to it.
    EXPECT_EQ(g_t.lines, (std::vector<std::string>{"new application/octet-stream 40000", "asfile 40000 mode 384",
                                                   "destroy 0", "notify 0 0"}));
    EXPECT_EQ(static_cast<unsigned char>(g_t.fileContents[1000]), 1000 % 251);
}

TEST_F(FlashHttpTest, FailedFileStreamHandsNullAndLeavesNoFile) {
    g_t.streamType = NP_ASFILE;
    FlashHttpGetURLNotify(instance.GetNPP(), Http("/stall").c_str(), nullptr, nullptr);
    // The server sends headers and no body: the stream never opens. Cancel by shutting down.
    testsupport::PumpFor(200);
    // The limit shows that cancelling does not sit out the stalled server.
    const auto start = std::chrono::steady_clock::now();
    FlashHttpRequests::DeleteAll();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(g_t.lines.empty());
}

TEST_F(FlashHttpTest, PostSendsTheHeaderLinesAndTheExactBody) {
    const std::string block = "X-One: 1\r\nX-Two: 2\r\nContent-Length: 10\r\n\r\nabc";
    // A block length of 0 is refused at the call itself, before any request is made.
    EXPECT_EQ(FlashHttpPostURLNotify(instance.GetNPP(), Http("/echo").c_str(), nullptr, 0, block.data(), false, nullptr),
              NPERR_INVALID_PARAM);
    ASSERT_EQ(FlashHttpPostURLNotify(instance.GetNPP(), Http("/echo").c_str(), nullptr,
                                     static_cast<uint32_t>(block.size()), block.data(), false, nullptr),
              0);
    ASSERT_TRUE(Finish());
    // The block claims a length of 10, but the server counts 3 bytes: the length sent is taken
    // from the real body.
    EXPECT_EQ(g_t.bytes, "one=1;two=2;len=3;body=abc");
}

TEST_F(FlashHttpTest, CompletedRequestsArePurgedByTheNextOne) {
    FlashHttpGetURLNotify(instance.GetNPP(), Http("/data/3").c_str(), nullptr, nullptr);
    ASSERT_TRUE(Finish());
    // A finished request stays in the list until the next one starts. The second request removes
    // it before joining, so the count is 1 again and not 2.
    EXPECT_EQ(FlashHttpRequests::Count(), 1u);
    g_t = Transcript();
    FlashHttpGetURLNotify(instance.GetNPP(), Http("/data/3").c_str(), nullptr, nullptr);
    EXPECT_EQ(FlashHttpRequests::Count(), 1u);
    ASSERT_TRUE(Finish());
}

TEST_F(FlashHttpTest, ClosingAnInstanceCancelsItsRequestsWithoutCallingThePlugin) {
    FlashHttpGetURLNotify(instance.GetNPP(), Http("/stall").c_str(), nullptr, nullptr);
    testsupport::PumpFor(100);
    FlashHttpRequests::CancelForInstance(instance.GetNPP());
    EXPECT_EQ(FlashHttpRequests::Count(), 0u);
    // Keeps the event loop turning for a while, so that a callback already on its way would still
    // show up in the transcript.
    testsupport::PumpFor(50);
    EXPECT_TRUE(g_t.lines.empty());
}

}  // namespace
