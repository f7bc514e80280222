// The plug-in's own URL requests on the real road: a movie that the stand-in plays fetches local
// files and resources of a loopback HTTP(S) server through the host, and a stalled transfer
// does not hold up closing the form or shutting the host down.
#include "core/qelcurl.h"
#include "flashhost/flashhttp.h"
#include "roadfixture.h"

#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

using namespace hosttest;
using namespace roadtest;

namespace {

testsupport::PortServer* g_server = nullptr;
int g_http = 0;
int g_https = 0;

// The loopback servers of the URL request tests, started once for this program.
class Fetch : public Road {
protected:
    static void SetUpTestSuite() {
        testsupport::EnsureToolkit();
        ASSERT_TRUE(QEL::Curl::Initialise());
        const char* script = getenv("QEL_TEST_SERVER");
        ASSERT_NE(script, nullptr) << "QEL_TEST_SERVER names the loopback server script";
        g_server = new testsupport::PortServer(script);
        g_http = g_server->port(0);
        g_https = g_server->port(1);
        ASSERT_GT(g_https, 0) << "the test server did not start";
    }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override {
        Road::SetUp();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        Road::TearDown();
        EXPECT_EQ(chdir("/"), 0);
    }

    static std::string Http(const std::string& path) { return "http://127.0.0.1:" + std::to_string(g_http) + path; }
    static std::string Https(const std::string& path) { return "https://127.0.0.1:" + std::to_string(g_https) + path; }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // The instance's own transcript file, which outlives the plug-in's unloading.
    createParams_t TranscriptFile() { return Flashvars("standin.transcript=" + (dir / "transcript.txt")); }
    std::string FileTranscript() {
        std::ifstream in(dir / "transcript.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    testsupport::TempDir dir;
};

// The server's /data/N body.
std::string Pattern(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

std::string Crc(const std::string& bytes) {
    char text[16];
    snprintf(text, sizeof text, "%08lx",
             crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    return text;
}

// The transcript lines of request `token`: from its start to its notification.
std::vector<std::string> Segment(const std::string& transcript, int token) {
    std::vector<std::string> out;
    bool in = false;
    const std::string tokenText = " token=" + std::to_string(token);
    for (const std::string& line : Lines(transcript)) {
        const bool starts = (line.find("\tgeturl\t") != std::string::npos || line.find("\tposturl\t") != std::string::npos) &&
                            line.find(tokenText + " rc=") != std::string::npos;
        if (starts) in = true;
        if (!in) continue;
        out.push_back(line);
        if (line.find("\tNPP_URLNotify\t") != std::string::npos) break;
    }
    return out;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Checks one request's lines: the data in pieces of at most 32768 bytes, the file handed over
// with the same bytes, then the stream's end and the notification; or, for a failure, no stream
// and a notification with reason 1.
void CheckRequest(const std::string& transcript, int token, const std::string& url, const std::string* body) {
    const std::vector<std::string> lines = Segment(transcript, token);
    const std::string text = Joined(lines);
    SCOPED_TRACE("request " + std::to_string(token) + " " + url + "\n" + text);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find(url + " token=" + std::to_string(token) + " rc=0"), std::string::npos);
    ASSERT_NE(lines.back().find("NPP_URLNotify\turl=" + url + " reason=" + (body ? "0" : "1") + " token=" +
                                std::to_string(token)),
              std::string::npos);
    if (!body) {
        EXPECT_EQ(text.find("NPP_NewStream"), std::string::npos);
        EXPECT_EQ(text.find("NPP_Write"), std::string::npos);
        EXPECT_EQ(text.find("NPP_DestroyStream"), std::string::npos) << "a stream never opened is not destroyed";
        return;
    }
    EXPECT_EQ(MissingInOrder(text, {"NPP_NewStream\ttype=", "NPP_StreamAsFile\turl=" + url + " path=",
                                    "NPP_DestroyStream\turl=" + url + " reason=0 bytes=" + std::to_string(body->size()),
                                    "NPP_URLNotify"}),
              "");
    EXPECT_NE(text.find(" url=" + url + " end=" + std::to_string(body->size()) + " "), std::string::npos);
    size_t offset = 0;
    for (const std::string& write : Details(text, "NPP_Write")) {
        EXPECT_EQ(write.find("off=" + std::to_string(offset) + " len="), 0u) << write;
        const size_t length = strtoul(write.c_str() + write.find("len=") + 4, nullptr, 10);
        EXPECT_LE(length, 32768u);
        offset += length;
    }
    EXPECT_EQ(offset, body->size());
    const std::vector<std::string> files = Details(text, "NPP_StreamAsFile");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].find(" size=" + std::to_string(body->size()) + " crc=" + Crc(*body)), std::string::npos)
        << files[0];
}

TEST_F(Fetch, MovieFetchesFilesAndHttpResourcesThroughTheHost) {
    const std::string plain = "plain text\n";
    const std::string odd = std::string("odd \0name\xff", 11);
    Write("plain.txt", plain);
    Write("an odd #name.bin", odd);
    const std::string big = Pattern(70000);
    const std::string redirected = Pattern(5);  // /redirect leads to /data/5
    // The echo of the two header lines and the exact body; the movie's Content-Length is not sent.
    const std::string posted = "one=1;two=two;len=7;body=a=1&b=%";

    struct Request {
        std::string op;    // the script line
        std::string url;   // as the stream and the notification name it
        const std::string* body;  // null for a failure
    };
    const std::vector<Request> table = {
        {"geturl " + (dir / "an odd #name.bin"), dir / "an odd #name.bin", &odd},
        {"geturl plain.txt", "plain.txt", &plain},
        {"geturl " + Http("/data/70000"), Http("/data/70000"), &big},
        {"geturl " + Http("/redirect"), Http("/redirect"), &redirected},
        {"posturl " + Http("/echo") + " X-One: 1\\r\\nX-Two: two\\r\\nContent-Length: 99\\r\\n\\r\\na=1&b=%",
         Http("/echo"), &posted},
        {"geturl " + Https("/data/10"), Https("/data/10"), nullptr},  // an untrusted certificate
        {"geturl " + (dir / "missing.txt"), dir / "missing.txt", nullptr},
        {"geturl missing.txt", "missing.txt", nullptr},
        {"geturl " + Http("/nothing-here"), Http("/nothing-here"), nullptr},  // 404
    };
    std::string script = "handshake\n";
    for (const Request& request : table) script += request.op + "\nwait notify\n";
    script += "geturl javascript:alert(1)\nexit\n";

    RoadForm form(5);
    ASSERT_TRUE(form.Create(Flashvars("standin.stype=3")));  // writes and a file
    ASSERT_TRUE(form.Play(Movie(script)));
    ASSERT_TRUE(Exited(20000)) << Transcript();
    const std::string transcript = Transcript();
    for (size_t i = 0; i < table.size(); ++i) CheckRequest(transcript, static_cast<int>(i + 1), table[i].url, table[i].body);
    EXPECT_NE(transcript.find("geturl\tjavascript:alert(1) token=" + std::to_string(table.size() + 1) + " rc=10"),
              std::string::npos)
        << transcript;
    EXPECT_EQ(MissingInOrder(transcript, {"geturl\tjavascript:", "exit\t0"}), "");
}

TEST_F(Fetch, MovieReceivesAPlainStreamInPiecesWithoutAFile) {
    RoadForm form(6);
    ASSERT_TRUE(form.Create());
    ASSERT_TRUE(form.Play(Movie("handshake\ngeturl " + Http("/data/40000") + "\nwait notify\nexit\n")));
    ASSERT_TRUE(Exited(20000)) << Transcript();
    const std::string transcript = Transcript();
    EXPECT_EQ(MissingInOrder(transcript, {"NPP_NewStream\ttype=application/octet-stream url=" + Http("/data/40000") +
                                              " end=40000",
                                          "NPP_Write\toff=0 len=", "NPP_DestroyStream\turl=" + Http("/data/40000") +
                                                                       " reason=0 bytes=40000",
                                          "NPP_URLNotify\turl=" + Http("/data/40000") + " reason=0 token=1", "exit\t0"}),
              "")
        << transcript;
    EXPECT_EQ(transcript.find("NPP_StreamAsFile"), std::string::npos);
}

// The same HTTPS resource is refused while the server's self-signed certificate is not trusted
// and fetched once it is the CA file's.
TEST_F(Fetch, HttpsIsRefusedUntilTheServersCertificateIsTrusted) {
    const std::string pem = dir / "server.pem";
    const std::string fetchCertificate = "/usr/bin/python3 -c \"import ssl; print(ssl.get_server_certificate(('127.0.0.1', " +
                                         std::to_string(g_https) + ")))\" > '" + pem + "'";
    ASSERT_EQ(system(fetchCertificate.c_str()), 0);
    const std::string systemCa = QEL::Curl::CaFile();
    const std::string url = Https("/data/3000");
    const std::string body = Pattern(3000);
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        QEL::Curl::SetCaFile(trusted ? pem : systemCa);
        ResetTranscript();
        g_exitCode = -1;
        RoadForm form(8);
        ASSERT_TRUE(form.Create(Flashvars("standin.stype=3")));
        ASSERT_TRUE(form.Play(Movie("handshake\ngeturl " + url + "\nwait notify\nexit\n")));
        ASSERT_TRUE(Exited(20000)) << Transcript();
        CheckRequest(Transcript(), 1, url, trusted ? &body : nullptr);
    }
    QEL::Curl::SetCaFile(systemCa);
}

// How the stalled transfer is ended.
enum class End { CloseForm, DeleteRequests, ShutHostDown };

TEST_F(Fetch, StalledTransferEndsWithinSecondsWhenItsFormClosesOrTheHostStops) {
    for (const End end : {End::CloseForm, End::DeleteRequests, End::ShutHostDown}) {
        SCOPED_TRACE(static_cast<int>(end));
        if (!host->IsStarted()) {
            ASSERT_TRUE(host->Initialise(Bundle()));
        }
        ResetTranscript();
        unlink((dir / "transcript.txt").c_str());
        auto form = std::make_unique<RoadForm>(7);
        ASSERT_TRUE(form->Create(TranscriptFile()));
        ASSERT_TRUE(form->Play(Movie("handshake\ngeturl " + Http("/stall") + "\nwait notify\n")));
        ASSERT_EQ(FlashHttpRequests::Count(), 1u);
        testsupport::PumpFor(300);  // the server has answered with headers and then stalls
        ASSERT_EQ(Transcript().find("NPP_URLNotify"), std::string::npos) << Transcript();
        ASSERT_NE(FileTranscript().find("waiting\tnotify"), std::string::npos) << FileTranscript();

        const auto start = std::chrono::steady_clock::now();
        switch (end) {
        case End::CloseForm: form.reset(); break;
        case End::DeleteRequests: FlashHttpRequests::DeleteAll(); break;
        case End::ShutHostDown: host->Shutdown(); break;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(3));
        if (getenv("QEL_ROAD_TIMES"))
            printf("end %d took %lld ms\n", static_cast<int>(end),
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        EXPECT_EQ(FlashHttpRequests::Count(), 0u);
        form.reset();
        testsupport::PumpFor(50);
        EXPECT_EQ(FileTranscript().find("NPP_URLNotify"), std::string::npos) << "a cancelled request is not reported";
    }
}

// Stopping several stalled transfers takes about as long as stopping one: each is told to stop
// before any is waited for.
TEST_F(Fetch, SeveralStalledTransfersStopTogether) {
    RoadForm form(10);
    ASSERT_TRUE(form.Create());
    std::string script = "handshake\n";
    for (int i = 0; i < 4; ++i) script += "geturl " + Http("/stall") + "\n";
    ASSERT_TRUE(form.Play(Movie(script + "wait notify\n")));
    ASSERT_EQ(FlashHttpRequests::Count(), 4u);
    testsupport::PumpFor(300);
    const auto start = std::chrono::steady_clock::now();
    FlashHttpRequests::DeleteAll();
    const auto took = std::chrono::steady_clock::now() - start;
    if (getenv("QEL_ROAD_TIMES"))
        printf("4 stalled took %lld ms\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// The runtime's shut-down order, host then command centre, with a transfer and a command both
// stalled: it ends within seconds, and the command thread's stop is seen by the command.
TEST_F(Fetch, ShutdownEndsWithinSecondsWhileATransferAndACommandAreStalled) {
    RoadForm form(9);
    ASSERT_TRUE(form.Create(TranscriptFile()));
    ASSERT_TRUE(form.Play(Movie("handshake\ngeturl " + Http("/stall") + "\ncall async 1 [\"qel.Road.stall\"]\n"
                                "wait notify\n")));
    ASSERT_TRUE(testsupport::PumpUntil([] { return road::g_blocking.load(); }));
    testsupport::PumpFor(300);
    ASSERT_EQ(FlashHttpRequests::Count(), 1u);

    const auto start = std::chrono::steady_clock::now();
    host->Shutdown();
    EXPECT_TRUE(centre->Shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(road::g_sawStop.load());
    EXPECT_EQ(road::g_shutdowns.load(), 1);
    EXPECT_EQ(FlashHttpRequests::Count(), 0u);
    const std::string transcript = FileTranscript();
    EXPECT_NE(transcript.find("waiting\tnotify"), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("NPP_URLNotify"), std::string::npos) << transcript;
}

}  // namespace
