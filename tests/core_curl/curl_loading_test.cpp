// libcurl is loaded by the first transfer, not at start: a program of its own, since nothing else
// in the process may load it (the other transfer tests load it in their set-up). Every built-in
// module is started, as the runtime starts them. Its second part runs with a library of libcurl's
// name that has none of its functions found first (see CMakeLists.txt): transfers then fail as
// ones to an unreachable server do.
#include "core/builtinmodules.h"
#include "core/commandcentre.h"
#include "loopbackserver.h"
#include "moduleclient.h"
#include "platform/proxy/systemproxy.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testservers::ModuleClient;
using testsupport::CallJson;
using testsupport::LibraryMapped;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

class CurlLoading : public ::testing::Test {
protected:
    void SetUp() override {
        // The dynamic loader took LD_LIBRARY_PATH in at start; the server's Python runs without it.
        unsetenv("LD_LIBRARY_PATH");
        testsupport::EnsureToolkit();
        std::filesystem::create_directories(folder / "www");
        std::string bytes(300000, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        WriteFile(folder / "www/data.bin", bytes);
        ASSERT_TRUE(server.Start({testservers::Python(), testservers::ScriptPath("core_curl/httpserver.py"), "--root",
                                  folder / "www"}));
        ASSERT_TRUE(centre->Initialise(BuiltinModules()));
        client = std::make_unique<ModuleClient>();
    }
    void TearDown() override {
        client.reset();
        EXPECT_TRUE(centre->Shutdown());
        server.Stop();
    }

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
    int Create() { return std::stoi(client->Call("[\"qel.HTTP.create\"]")); }
    // Starts a download into local and returns the event that ends it ("name data"), or "" when
    // none came within a minute (only a hung test waits that long).
    std::string Download(int id, const std::string& url, const std::string& local) {
        EXPECT_EQ(client->Call(CallJson("qel.HTTP.getFile", {id, url, "", "", local})), "0");
        std::vector<std::string> ends;
        testsupport::PumpUntil(
            [&] {
                for (const auto& event : client->TakeEvents(0))
                    if (event.name != "onProgress") ends.push_back(event.name + " " + event.data);
                return !ends.empty();
            },
            60000);
        return ends.empty() ? std::string() : ends.front();
    }

    CommandCentre* centre = CommandCentre::GetSingleton();
    testsupport::TempDir folder;
    testservers::LoopbackServer server;
    std::unique_ptr<ModuleClient> client;
};

// libproxy, which only the plug-in's requests consult, is opened by the first proxy look-up.
TEST_F(CurlLoading, LibcurlAndLibproxyAreMappedOnlyFromTheirFirstUseOn) {
    const int id = Create();
    ASSERT_GE(id, 0);
    EXPECT_FALSE(LibraryMapped("libcurl.so")) << "mapped before any transfer";
    EXPECT_FALSE(LibraryMapped("libproxy.so")) << "mapped before any transfer";

    const std::string local = folder / "copy.bin";
    const std::string end = Download(id, Url("/data.bin"), local);
    EXPECT_EQ(end.substr(0, end.find(' ')), "onBinaryTransferComplete") << end;
    EXPECT_EQ(ReadFile(local), ReadFile(folder / "www/data.bin"));
    EXPECT_TRUE(LibraryMapped("libcurl.so"));
    EXPECT_FALSE(LibraryMapped("libproxy.so")) << "mapped by a transfer of a module";

    setenv("http_proxy", "http://127.0.0.1:9/", 1);
    const auto proxies = platform::MakeSystemProxy()->ProxiesFor("http://host.invalid/");
    unsetenv("http_proxy");
    EXPECT_TRUE(LibraryMapped("libproxy.so"));
    ASSERT_FALSE(proxies.empty());
    EXPECT_EQ(proxies.front(), "http://127.0.0.1:9/");
}

using CurlLoadingWithoutLibcurl = CurlLoading;

TEST_F(CurlLoadingWithoutLibcurl, TransfersFailAsToAnUnreachableServer) {
    // A download from a server that answers: one error event, and the local file is kept.
    const std::string local = folder / "kept.txt";
    WriteFile(local, "kept");
    EXPECT_EQ(Download(Create(), Url("/data.bin"), local), "onError { }");
    EXPECT_EQ(ReadFile(local), "kept");

    // An FTP login: the error of a failed connection.
    const testservers::ClosedPort closed;
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(closed.port()) + "/";
    const int session = std::stoi(client->Call(CallJson("qel.FTP.create", {ftp, 0})));
    EXPECT_EQ(client->Call(CallJson("qel.FTP.login", {session, "tester", "secret"})), "0");
    EXPECT_EQ(ModuleClient::Names(client->WaitForEvents(1)), std::vector<std::string>{"onError { \"error\": \"\" }"});
    EXPECT_EQ(client->Call(CallJson("qel.FTP.get_isConnected", {session})), "false");

    EXPECT_FALSE(LibraryMapped("libcurl.so"));
}

}  // namespace
