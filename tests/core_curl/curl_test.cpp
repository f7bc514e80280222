/*
 * Checks how a proxy choice reaches libcurl, from single functions up to whole transfers, and
 * where the CA file is found. The first tests feed tables of proxy entries and environment
 * variables to the translating functions, without any network. The CurlProxy tests then fetch
 * through a local stub server; the body and the logged request line tell whether a request went
 * through a proxy or directly. They share one stub and one folder, while the log, the installed
 * system proxy, the disabled state and http_proxy are reset around each test. The last tests set
 * the process-wide CA path and restore it.
 */
#include "core/curlapi.h"
#include "core/curlproxy.h"
#include "core/qelcurl.h"
#include "loopbackserver.h"
#include "platform/proxy/systemproxy.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using testservers::LoopbackServer;

// curlProxy is compared only for usable entries; for the others just the refusal counts.
struct ProxyEntryCase {
    const char* entry;
    bool usable;
    const char* curlProxy;
};

TEST(CurlProxyFromEntry, GivesCurlTheProxyWithItsKind) {
    const ProxyEntryCase cases[] = {
        {"direct://", true, ""},
        {"http://proxy:8080", true, "http://proxy:8080"},
        {"HTTP://proxy:8080/", true, "http://proxy:8080"},
        {"https://secure:3129", true, "https://secure:3129"},
        {"socks://s:1080", true, "socks5h://s:1080"},
        {"socks5://s:1080", true, "socks5h://s:1080"},
        {"socks4://s:1080", true, "socks4a://s:1080"},
        {"http://user:pw@proxy:3128", true, "http://user:pw@proxy:3128"},
        {"http://[::1]:3128", true, "http://[::1]:3128"},
        {"http://proxy", false, ""},           // no port
        {"http://:8080", false, ""},           // no host
        {"http://proxy:80x", false, ""},
        {"wpad://", false, ""},
        {"proxy:8080", false, ""},
    };
    for (const auto& c : cases) {
        std::string proxy = "unchanged";
        EXPECT_EQ(CurlProxyFromEntry(c.entry, proxy), c.usable) << c.entry;
        if (c.usable) {
            EXPECT_EQ(proxy, c.curlProxy) << c.entry;
        }
    }
}

struct EnvironmentCase {
    const char* url;
    std::map<std::string, std::string> environment;
    std::vector<std::string> expected;
};

TEST(EnvironmentProxies, FollowTheStandardVariables) {
    const EnvironmentCase cases[] = {
        {"http://example.com/a", {}, {"direct://"}},
        {"http://example.com/a", {{"http_proxy", "http://p:1"}}, {"http://p:1"}},
        {"http://example.com/a", {{"http_proxy", "p:1"}}, {"http://p:1"}},
        // HTTP_PROXY can come from a request header under CGI, so only the lower case counts.
        {"http://example.com/a", {{"HTTP_PROXY", "http://p:1"}}, {"direct://"}},
        {"https://example.com/a", {{"HTTPS_PROXY", "http://p:2"}}, {"http://p:2"}},
        {"https://example.com/a", {{"http_proxy", "http://p:1"}}, {"direct://"}},
        {"ftp://example.com/", {{"ftp_proxy", "http://p:3"}}, {"http://p:3"}},
        {"ftp://example.com/", {{"all_proxy", "socks5://s:9"}}, {"socks5://s:9"}},
        {"http://www.example.com/", {{"http_proxy", "http://p:1"}, {"no_proxy", "example.com"}}, {"direct://"}},
        {"http://www.example.com/", {{"http_proxy", "http://p:1"}, {"no_proxy", ".example.com"}}, {"direct://"}},
        {"http://badexample.com/", {{"http_proxy", "http://p:1"}, {"no_proxy", "example.com"}}, {"http://p:1"}},
        {"http://user@host:81/x", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "other, host"}}, {"direct://"}},
        {"http://a.b/", {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}}, {"direct://"}},
        {"file:///etc/hosts", {{"http_proxy", "http://p:1"}}, {}},
    };
    for (const auto& c : cases) {
        // Takes the place of getenv, null for an unset name included, so the cases depend on
        // nothing in the real environment. The returned pointer belongs to the case's map and
        // stays valid during the call.
        auto lookup = [&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(platform::EnvironmentProxiesFor(c.url, lookup), c.expected) << c.url;
    }
}

// Gives the same answer for any URL and counts the questions. The counter is only pointed to,
// because SetSystemProxy takes the fake over and the test still has to read the count; the counter
// must outlive the fake's use.
class FakeSystemProxy : public platform::SystemProxy {
public:
    FakeSystemProxy(std::vector<std::string> answer, std::atomic<int>* lookups) : m_answer(std::move(answer)), m_lookups(lookups) {}
    std::vector<std::string> ProxiesFor(const std::string&) override {
        ++*m_lookups;
        return m_answer;
    }

private:
    std::vector<std::string> m_answer;
    std::atomic<int>* m_lookups;
};

// libcurl hands over bytes without a terminating null, hence the explicit length. Returning
// anything other than the full number of bytes would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// A stub that answers any request, proxied or not, and logs each request line.
class CurlProxy : public ::testing::Test {
protected:
    // The folder has to exist before the stub starts, as it holds both the served files and the
    // log. The text in index.txt differs from the stub's proxy answer, "via proxy", so the body
    // alone reveals the route taken.
    static void SetUpTestSuite() {
        ASSERT_TRUE(QEL::Curl::Initialise());
        folder = new testsupport::TempDir();
        std::ofstream(*folder / "index.txt") << "direct";
        ASSERT_TRUE(stub.Start({testservers::Python(), testservers::ScriptPath("core_curl/httpserver.py"), "--root",
                                folder->path(), "--log", *folder / "requests.log"}));
    }
    static void TearDownTestSuite() {
        // Stopped first, because the server still uses the folder that is deleted next.
        stub.Stop();
        delete folder;
    }
    // Empties the log. Tests also call this part-way through, to see the requests of one step
    // alone; it does not reset lookups.
    void SetUp() override { std::ofstream(*folder / "requests.log", std::ios::trunc); }
    // All three settings outlive the fixture object, so one left in place would reroute the next
    // test's requests.
    void TearDown() override {
        SetSystemProxy(nullptr);
        curlproxy_testing::EnableProxyAgain();
        unsetenv("http_proxy");
    }

    std::string Stub() const { return "http://127.0.0.1:" + std::to_string(stub.port()); }
    // The URL of the stub under the name "localhost": proxied, its request line holds the URL.
    std::string Target() const { return "http://localhost:" + std::to_string(stub.port()) + "/index.txt"; }

    // Performs url with SetProxyToCurl applied (after prepare) and returns the body.
    std::string Fetch(const std::string& url, const std::function<void(CURL*)>& prepare = nullptr) {
        // A fresh handle for each fetch keeps options, a proxy among them, from carrying over
        // between calls.
        CURL* handle = curl->curl_easy_init();
        std::string body;
        curl->curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl->curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
        curl->curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        // Bounds a transfer that takes a wrong route, so that it fails instead of hanging the run.
        curl->curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
        if (prepare) prepare(handle);
        // Applied after prepare, so a test can see whether a proxy set earlier on the handle is
        // replaced or kept.
        SetProxyToCurl(handle, wxString::FromUTF8(url));
        EXPECT_EQ(curl->curl_easy_perform(handle), CURLE_OK) << url;
        curl->curl_easy_cleanup(handle);
        return body;
    }
    std::string RequestLog() {
        std::ifstream in(*folder / "requests.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static LoopbackServer stub;
    static testsupport::TempDir* folder;
    const QEL::CurlApi* curl = QEL::LoadCurl();  // loaded by the suite's set-up
    // GoogleTest builds a new fixture object for each test, so the count starts at zero every
    // time.
    std::atomic<int> lookups{0};
};
LoopbackServer CurlProxy::stub;
testsupport::TempDir* CurlProxy::folder = nullptr;

TEST_F(CurlProxy, RequestGoesThroughTheSystemsWebProxy) {
    SetSystemProxy(std::make_unique<FakeSystemProxy>(std::vector<std::string>{Stub()}, &lookups));
    // Names under .invalid never resolve, so an answer can only have come through the proxy, and
    // the full URL in the request line confirms it.
    EXPECT_EQ(Fetch("http://host.invalid/page"), "via proxy");
    EXPECT_EQ(RequestLog(), "GET http://host.invalid/page -\n");
    EXPECT_EQ(lookups, 1);
    // Behind a proxy, redirects are followed.
    SetUp();
    EXPECT_EQ(Fetch("http://host.invalid/redirect"), "via proxy");
    // The second line shows that the redirect's target is requested through the proxy as well.
    EXPECT_EQ(RequestLog(), "GET http://host.invalid/redirect -\nGET http://host.invalid/after -\n");
}

TEST_F(CurlProxy, DirectAnswerOverridesTheEnvironmentsProxy) {
    setenv("http_proxy", Stub().c_str(), 1);
    SetSystemProxy(std::make_unique<FakeSystemProxy>(std::vector<std::string>{"direct://"}, &lookups));
    EXPECT_EQ(Fetch(Target()), "direct");
    EXPECT_EQ(RequestLog(), "GET /index.txt -\n");
}

TEST_F(CurlProxy, DisabledProxyMakesNoLookUpAndConnectsDirectly) {
    setenv("http_proxy", Stub().c_str(), 1);
    SetSystemProxy(std::make_unique<FakeSystemProxy>(std::vector<std::string>{Stub()}, &lookups));
    DisableProxy();
    EXPECT_TRUE(IsProxyDisabled());
    EXPECT_EQ(Fetch(Target()), "direct");
    // Both the fake and the environment offer a proxy here; a count of zero shows that the
    // disabled state is checked before any look-up.
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(RequestLog(), "GET /index.txt -\n");
}

TEST_F(CurlProxy, FailedLookUpOrUnusableEntryLeavesTheHandleAsItWas) {
    // The empty list stands for a failed look-up, and the entry without a port for one that
    // CurlProxyFromEntry refuses. In both cases the proxy set by the prepare function must
    // survive.
    for (const auto& answer : {std::vector<std::string>{}, std::vector<std::string>{"http://noport"}}) {
        SetUp();
        SetSystemProxy(std::make_unique<FakeSystemProxy>(answer, &lookups));
        // Hides the fixture's server of the same name within the loop; the lambda captures this
        // string.
        const std::string stub = Stub();
        EXPECT_EQ(Fetch("http://host.invalid/kept",
                        [&](CURL* h) { curl->curl_easy_setopt(h, CURLOPT_PROXY, stub.c_str()); }),
                  "via proxy");
        EXPECT_EQ(RequestLog(), "GET http://host.invalid/kept -\n");
    }
}

TEST_F(CurlProxy, LibproxyReadsTheProxyEnvironment) {
    setenv("http_proxy", Stub().c_str(), 1);
    auto system = platform::MakeSystemProxy();
    const auto proxies = system->ProxiesFor("http://host.invalid/");
    // Ends the test here on an empty list, since calling front() on one is undefined.
    ASSERT_FALSE(proxies.empty());
    EXPECT_EQ(proxies.front(), Stub());
    // End to end through the real look-up.
    EXPECT_EQ(Fetch("http://host.invalid/real"), "via proxy");
}

TEST(CurlSetUp, CaFileIsAbsoluteAndStaysWhenTheWorkingFolderChanges) {
    const std::string resolved = QEL::Curl::CaFile();
    EXPECT_EQ(resolved.front(), '/');
    EXPECT_TRUE(std::filesystem::is_regular_file(resolved)) << resolved;

    testsupport::TempDir folder;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // The relative name is resolved against the working folder of this moment, which is why the
    // later move to "/" changes nothing. The file is never created, so setting a path does not
    // depend on its existence.
    QEL::Curl::SetCaFile("cacert.pem");
    const std::string set = QEL::Curl::CaFile();
    std::filesystem::current_path("/");
    EXPECT_EQ(QEL::Curl::CaFile(), set);
    EXPECT_EQ(set, folder / "cacert.pem");
    // Leaves the temporary folder before it is removed; the CA path is then put back for later
    // tests in the same process.
    std::filesystem::current_path(before);
    QEL::Curl::SetCaFile(resolved);
}

TEST(CurlSetUp, CaFileIsTakenFromTheBundlesResourcesFolder) {
    testsupport::TempDir folder;
    const std::filesystem::path top(folder.path());
    const auto macos = top / "My App.app" / "Contents" / "MacOS";
    const auto resources = top / "My App.app" / "Contents" / "Resources";
    std::filesystem::create_directories(macos);
    std::filesystem::create_directories(resources);
    // With no executable folder to search, this yields the fallback that the later steps compare
    // with.
    const std::string system = QEL::Curl::CaFileForExecutableFolder("");
    EXPECT_EQ(QEL::Curl::CaFileForExecutableFolder(macos.string()), system);
    std::ofstream(macos / "cacert.pem") << "beside";
    EXPECT_EQ(QEL::Curl::CaFileForExecutableFolder(macos.string()), (macos / "cacert.pem").string());
    // Both files exist now, and the one in Resources wins over the one beside the executable.
    std::ofstream(resources / "cacert.pem") << "in resources";
    EXPECT_EQ(QEL::Curl::CaFileForExecutableFolder(macos.string()),
              (resources / "cacert.pem").string());
    // Outside a bundle only the executable's own folder counts.
    std::filesystem::create_directories(top / "Resources");
    std::filesystem::create_directories(top / "MacOS");
    std::ofstream(top / "Resources" / "cacert.pem") << "not a bundle";
    EXPECT_EQ(QEL::Curl::CaFileForExecutableFolder((top / "MacOS").string()), system);
}

}  // namespace
