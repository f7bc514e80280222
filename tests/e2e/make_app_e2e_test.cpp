// An application assembled by scripts/make-app.sh as a user would: a movie that the stand-in
// plays fetches a resource of a loopback HTTPS server. The server's certificate is its own
// authority; with it as cacert.pem beside the manifest (make-app puts it into the bundle's
// Resources folder) the fetch passes, without it the system's authorities refuse the server.
#include "e2e/e2eharness.h"

#include <cstdio>
#include <cstdlib>

namespace {

using e2e::Bundle;
using e2e::ReadFile;
using e2e::WaitFor;

const char* kManifest = R"({ "version": 15, "forms": [ { "version": 14, "name": "main", "title": "%s main",
    "x": 40, "y": 40, "width": 200, "height": 150, "noCaption": false, "closeBox": true, "visible": true,
    "movie": "main.swf" } ] })";

class MakeAppEndToEnd : public ::testing::Test {
protected:
    // The loopback HTTP(S) server, once for the program.
    static void SetUpTestSuite() {
        const char* script = getenv("QEL_TEST_SERVER");
        ASSERT_NE(script, nullptr) << "QEL_TEST_SERVER names the loopback server script";
        g_server = new testsupport::PortServer(script);
        ASSERT_TRUE(g_server->ok()) << "the test server did not start";
        g_https = g_server->port(1);
    }
    static void TearDownTestSuite() {
        delete g_server;
        g_server = nullptr;
    }
    void SetUp() override {
        if (!screen.ok()) GTEST_SKIP() << "no X display";
        ASSERT_GT(g_https, 0);
    }
    static std::string Manifest(const std::string& title) {
        char text[1024];
        std::snprintf(text, sizeof text, kManifest, title.c_str());
        return text;
    }
    static testsupport::PortServer* g_server;
    static int g_https;
    e2e::Screen screen;
};

testsupport::PortServer* MakeAppEndToEnd::g_server = nullptr;
int MakeAppEndToEnd::g_https = 0;

TEST_F(MakeAppEndToEnd, AnHttpsFetchTrustsTheCertificatesInTheBundlesResourcesFolder) {
    const std::string url = "https://127.0.0.1:" + std::to_string(g_https) + "/data/3000";
    for (const bool withCaFile : {false, true}) {
        SCOPED_TRACE(withCaFile ? "cacert.pem in the bundle" : "no cacert.pem");
        const std::string name = withCaFile ? "Trusting" : "Plain";
        Bundle bundle(name);
        bundle.AddMovie("main.swf", "handshake\ngeturl " + url + "\nwait notify\n");
        if (withCaFile) {
            const std::string fetch = "/usr/bin/python3 -c \"import ssl; print(ssl.get_server_certificate(('127.0.0.1', " +
                                      std::to_string(g_https) + ")))\" > '" + bundle.File("cacert.pem") + "'";
            ASSERT_EQ(std::system(fetch.c_str()), 0);
        }
        ASSERT_TRUE(bundle.MakeApp(Manifest(name))) << ReadFile(bundle.Log());
        EXPECT_EQ(e2e::fs::exists(bundle.Resources() + "/cacert.pem"), withCaFile);
        bundle.SetEnv("QEL_CA_FILE", "");  // the bundle's own choice, not the setting's
        bundle.Start();
        const std::string notified = "NPP_URLNotify\turl=" + url + " reason=";
        ASSERT_TRUE(WaitFor([&] { return bundle.TranscriptHas(notified); }, 60000))
            << ReadFile(bundle.Transcript()) << ReadFile(bundle.Log());
        const std::string transcript = ReadFile(bundle.Transcript());
        if (withCaFile) {
            EXPECT_NE(transcript.find(notified + "0"), std::string::npos) << transcript;
            EXPECT_NE(transcript.find("NPP_DestroyStream\turl=" + url + " reason=0 bytes=3000"), std::string::npos)
                << transcript;
        } else {
            EXPECT_NE(transcript.find(notified + "1"), std::string::npos) << transcript;
            EXPECT_EQ(transcript.find("bytes=3000"), std::string::npos) << transcript;
        }
        std::vector<Window> windows;
        ASSERT_TRUE(WaitFor([&] { return !(windows = screen.WindowsNamed(name + " main")).empty(); }, 20000));
        screen.RequestClose(windows.front());
        EXPECT_EQ(bundle.Wait(e2e::kStartMs), 0) << ReadFile(bundle.Log());
    }
}

}  // namespace
