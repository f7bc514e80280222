/*
 * Runs the FTP module end to end against a real server on loopback, sending it JSON commands and
 * checking the JSON results, the events and the files on disk. The suite set-up builds one folder
 * tree, starts one throttled server on it and initialises the command centre. Each test then
 * creates its own session by id and talks to it through its own client. Most commands return at
 * once with a neutral "0", so success or failure is read from the events. Server, folder tree and
 * command centre are shared, so a test that changes them must restore whatever later tests read.
 */
#include "core/commandcentre.h"
#include "loopbackserver.h"
#include "moduleclient.h"
#include "modules/ftp/curlftp.h"
#include "modules/ftp/qelftp.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using testservers::LoopbackServer;
using testservers::ModuleClient;
using testsupport::CallJson;
using testsupport::JsonValue;
namespace fs = std::filesystem;

// A missing file yields an empty string, not an error, so comparing the result with non-empty text
// also proves that the file exists. Binary mode keeps every byte as stored.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the missing parent folders first, because an ofstream does not. The stream is a
// temporary, so the file is flushed and closed when the statement ends and can be read or served
// straight away. An existing file is replaced.
void WriteFile(const std::string& path, const std::string& data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

// The fixed seed gives the same bytes on every run, so a failure can be reproduced. Two calls with
// the same size return equal data, and a shorter result is the beginning of a longer one.
std::string RandomBytes(size_t n) {
    std::mt19937 random(42);
    std::string data(n, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

// 3 * 2^30 = 3221225472, which is above the largest signed 32-bit value, 2147483647. The operand
// is widened before the shift because the product does not fit in an int.
const uint64_t kHuge = uint64_t(3) << 30;

// One pyftpdlib server for the program: user "tester" with "secret", anonymous logins, data
// connections limited to 1 MB/s so that a 4 MB download runs long enough to be stopped.
class FtpSession : public ::testing::Test {
protected:
    // Runs once before the first test. The tree is filled before the server starts on it, and the
    // port that Url() needs exists only after a successful start. A failed ASSERT returns from
    // this function at once, so the command centre is not initialised without a server.
    static void SetUpTestSuite() {
        testsupport::EnsureToolkit();
        folder = new testsupport::TempDir();
        root = *folder / "root";
        WriteFile(root + "/a.txt", "alpha");
        WriteFile(root + "/docs/a.txt", "docs alpha");
        WriteFile(root + "/Größe.txt", "umlaut");
        fs::create_directories(root + "/archive");
        fs::create_directories(root + "/pub");
        // 4 << 20 is 4194304 bytes, which takes about four seconds at the 1000000 bytes per second
        // set below. The tests that stop a transfer need that time to catch it while it is
        // running.
        WriteFile(root + "/big.bin", RandomBytes(4 << 20));
        // 3 GiB that take no room (a hole).
        WriteFile(root + "/huge.bin", "");
        // Growing the empty file sets its length without writing data. It reads back as zeros, so
        // an upload still has to move the full 3 GiB.
        fs::resize_file(root + "/huge.bin", kHuge);
        ASSERT_TRUE(server.Start({testservers::Python(), testservers::ScriptPath("modules/ftp/ftpserver.py"), "--root", root,
                                  "--user", "tester", "--password", "secret", "--log", *folder / "pass.log",
                                  "--throttle", "1000000"}));
        ASSERT_TRUE(CommandCentre::GetSingleton()->Initialise({qelFTP::GetModule()}));
    }
    // Goes in the reverse order of the set-up: the module stops first, then the server, and the
    // folder goes last because the server works inside it until then.
    static void TearDownTestSuite() {
        CommandCentre::GetSingleton()->Shutdown();
        server.Stop();
        delete folder;
    }

    // Valid only after the server has started, as the port is read on each call. The path becomes
    // the folder in which the session starts, as the tests with "/pub/" show.
    static std::string Url(const std::string& path = "/") {
        return "ftp://127.0.0.1:" + std::to_string(server.port()) + path;
    }
    // A new session, logged in as the tester; its login events are consumed.
    int LoggedIn(const std::string& path = "/") {
        // The id comes back as JSON text. stoi throws if the answer is not a number, which ends
        // the test here and not later with a meaningless id.
        const int id = std::stoi(client.Call(CallJson("qel.FTP.create", {Url(path), 5})));
        client.Call(CallJson("qel.FTP.login", {id, "tester", "secret"}));
        EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(2)),
                  (std::vector<std::string>{"onConnected { }", "onLoggedIn { }"}));
        // Both login events have been taken from the queue by now, so the next event a test waits
        // for belongs to its own command.
        return id;
    }
    // command (after "qel.FTP.") on session id, with the values after the id.
    std::string Call(const std::string& command, int id, std::vector<JsonValue> values = {}) {
        // The id is always the first argument of a session command: Call("renameFile", 3, {"a",
        // "b"}) sends qel.FTP.renameFile with 3, "a", "b". The vector is taken by value, so the
        // insertion does not alter the caller's table of steps.
        values.insert(values.begin(), id);
        return client.Call(CallJson("qel.FTP." + command, values));
    }

    // Static because googletest builds a new fixture object for every test, while these have to
    // last for the whole suite. The client below is an ordinary member, so no test sees events
    // left in another test's client.
    static LoopbackServer server;
    static testsupport::TempDir* folder;
    static std::string root;
    ModuleClient client;
};
LoopbackServer FtpSession::server;
// A pointer, so that the folder is created in the set-up and removed in the tear-down and not at
// some point during program start or exit.
testsupport::TempDir* FtpSession::folder = nullptr;
std::string FtpSession::root;

TEST_F(FtpSession, EmptyCredentialsLogInAsAnonymousWithTheNeutralDefaultPassword) {
    const int id = std::stoi(client.Call(CallJson("qel.FTP.create", {Url(), 0})));
    EXPECT_EQ(Call("get_isConnected", id), "false");
    EXPECT_EQ(Call("login", id, {"", ""}), "0");
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(2)),
              (std::vector<std::string>{"onConnected { }", "onLoggedIn { }"}));
    EXPECT_EQ(Call("get_isConnected", id), "true");
    // A named user with an empty password also gets the default; here the server refuses it.
    EXPECT_EQ(Call("login", id, {"tester", ""}), "0");
    // A refused login sends a single onError and no onConnected before it, so one event is awaited
    // here and not two.
    auto events = client.WaitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "onError");
    EXPECT_NE(events[0].data.find("530"), std::string::npos) << events[0].data;  // the server's reply
    // The refusal is reported by the event alone: the stored error text stays empty, unlike after
    // a failed file or folder command.
    EXPECT_EQ(Call("get_error", id), "\"\"");
    EXPECT_EQ(Call("get_isConnected", id), "false");
    // Compares the whole log, so it relies on no earlier login to the shared server. googletest
    // runs the tests of a suite in the order of their declaration by default, so this test has to
    // stay the first one. The exact text also shows that each login sent its password once.
    EXPECT_EQ(ReadFile(*folder / "pass.log"), "anonymous ftp@example.com\ntester ftp@example.com\n");
}

// The steps build on each other and their order matters. The second makeDir fails because the
// first one worked, and the session must go back to "/" before deleteDir, since "newdir" is a
// relative name and the session was inside that folder. Likewise the second renameFile and the
// second deleteFile fail because their source is already gone.
TEST_F(FtpSession, FolderAndFileCommandsSendTheirEventsAndRefusalsTheirTexts) {
    const int id = LoggedIn();
    WriteFile(root + "/old.txt", "o");
    WriteFile(root + "/gone.txt", "g");
    const struct {
        std::string command;
        std::vector<JsonValue> values;
        std::string event;
    } steps[] = {
        {"makeDir", {"newdir"}, "onDirCreated { }"},
        {"makeDir", {"newdir"}, "onError { \"error\": \"Error creating directory 'newdir'!\" }"},
        {"chDir", {"newdir"}, "onDirChanged { }"},
        {"chDir", {"nosuch"}, "onError { \"error\": \"Error changing working directory to 'nosuch'!\" }"},
        {"set_currentDir", {"/"}, "onDirChanged { }"},
        {"deleteDir", {"newdir"}, "onDirDeleted { }"},
        {"deleteDir", {"nosuch"}, "onError { \"error\": \"Error removing directory 'nosuch'!\" }"},
        {"renameFile", {"old.txt", "new.txt"}, "onFileRenamed { }"},
        {"renameFile", {"old.txt", "x"}, "onError { \"error\": \"Error renaming file from 'old.txt' to 'x'!\" }"},
        {"deleteFile", {"gone.txt"}, "onFileDeleted { }"},
        {"deleteFile", {"gone.txt"}, "onError { \"error\": \"Error removing file 'gone.txt'!\" }"},
        {"moveFile", {"nosuch.txt", "archive"},
         "onError { \"error\": \"Error moving file 'nosuch.txt' to 'archive\\/nosuch.txt'!\" }"},
    };
    for (const auto& step : steps) {
        // The result is "0" for the steps that fail as well; only the event tells them apart.
        // Waiting for one event per step keeps each event matched to its command.
        EXPECT_EQ(Call(step.command, id, step.values), "0") << step.command;
        EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)), std::vector<std::string>{step.event})
            << CallJson(step.command, step.values);
    }
    EXPECT_FALSE(fs::exists(root + "/newdir"));
    EXPECT_EQ(ReadFile(root + "/new.txt"), "o");
    // The stored text is that of the latest failure, here the last step of the table. The target
    // named in it is the folder, a slash and the file name; the slash appears as \/ because the
    // answer is JSON.
    EXPECT_EQ(Call("get_error", id), "\"Error moving file 'nosuch.txt' to 'archive\\/nosuch.txt'!\"");

    // A move is silent when it works.
    EXPECT_EQ(Call("moveFile", id, {"docs/a.txt", "archive"}), "0");
    // Silence has to be checked by collecting for a while, as there is no event to wait for. The
    // moved file on disk is then the only proof of success.
    EXPECT_TRUE(client.TakeEvents(100).empty());
    EXPECT_EQ(ReadFile(root + "/archive/a.txt"), "docs alpha");
    // Puts the file back, because the proxy test downloads docs/a.txt later and expects its
    // content.
    EXPECT_EQ(Call("moveFile", id, {"archive/a.txt", "docs"}), "0");

    EXPECT_NE(Call("sendCommand", id, {"NOOP"}).find("200"), std::string::npos);
    // A refused raw command returns an empty string and puts the server's reply in an event, while
    // an accepted one returns its reply directly.
    EXPECT_EQ(Call("sendCommand", id, {"BOGUS"}), "\"\"");
    auto events = client.WaitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].data.find("500"), std::string::npos) << events[0].data;
    EXPECT_NE(Call("get_loggerData", id).find("250"), std::string::npos);
}

TEST_F(FtpSession, PathsLongerThanACommandLineAreRefusedBeforeAnythingIsSent) {
    const int id = LoggedIn();
    // Snapshot of the log after the login. Comparing it again after all the refused calls shows
    // that none of them exchanged anything with the server.
    const std::string logged = Call("get_loggerData", id);
    const size_t limit = CurlFTP::kMaxRemotePathBytes;
    // limit + 1 bytes is the shortest path that must be refused. The next string has limit - 2
    // single-byte letters and two letters of two bytes each, which makes limit + 2 bytes, so it is
    // refused only if bytes are counted and not characters.
    const std::string tooLong = std::string(limit, 'a') + "b";
    // Two-byte letters: fewer characters than the limit, more bytes.
    const std::string tooLongInBytes = std::string(limit - 2, 'a') + "\u00e9\u00e9";
    // The name alone has the full permitted length, so the folder in front of it pushes the whole
    // path over the limit.
    const std::string localTooLong = *folder / std::string(CurlFTP::kMaxLocalPathBytes, 'l');
    // "NOOP " has 5 bytes, so this line has kMaxLineBytes - 1 bytes and is refused. The CWD line
    // at the end of the test has 4 + kMaxLineBytes - 6 = kMaxLineBytes - 2 bytes and is accepted.
    // The difference matches the two bytes, CR and LF, that end an FTP command.
    const std::string commandTooLong = "NOOP " + std::string(CurlFTP::kMaxLineBytes - 6, 'n');
    const std::string local = *folder / "long.txt";
    WriteFile(*folder / "long.txt", "l");
    const std::string pathError = "onError { \"error\": \"Path too long.\" }";
    const struct {
        std::string command;
        std::vector<JsonValue> values;
        std::string result, event;  // event empty: none
    } calls[] = {
        {"chDir", {tooLong}, "0", pathError},
        {"set_currentDir", {tooLongInBytes}, "0", pathError},
        {"makeDir", {tooLong}, "0", pathError},
        {"deleteDir", {tooLong}, "0", pathError},
        {"deleteFile", {tooLongInBytes}, "0", pathError},
        {"renameFile", {"a.txt", tooLong}, "0", pathError},
        {"renameFile", {tooLong, "a.txt"}, "0", pathError},
        {"moveFile", {tooLong, "archive"}, "0", pathError},
        {"moveFile", {"a.txt", tooLong}, "0", pathError},
        {"sendFile", {local, tooLong}, "0", pathError},
        {"sendFile", {localTooLong, "x.txt"}, "0", pathError},
        {"getFile", {tooLong, local}, "0", pathError},
        {"getFile", {"a.txt", localTooLong}, "0", pathError},
        {"sendCommand", {commandTooLong}, "\"\"", "onError { \"error\": \"Command line too long.\" }"},
        {"fileExists", {tooLong}, "false", ""},
        {"dirExists", {tooLong}, "false", ""},
        {"getFileSize", {tooLong}, "0", ""},
        {"getFileDateTime", {tooLong}, "\"\"", ""},
        {"getFileAttribs", {tooLong}, "\"\"", ""},
        {"getDirDateTime", {tooLong}, "\"\"", ""},
        {"getDirAttribs", {tooLong}, "\"\"", ""},
    };
    // Commands that change something or transfer report the refusal by an event; the queries only
    // give their neutral result. An unexpected event from a query would turn up in a later wait or
    // in the check after the loop.
    for (const auto& call : calls) {
        EXPECT_EQ(Call(call.command, id, call.values), call.result) << call.command;
        if (!call.event.empty())
            EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)), std::vector<std::string>{call.event}) << call.command;
    }
    EXPECT_TRUE(client.TakeEvents(100).empty());
    // No command went out: no reply was logged and no transfer started.
    EXPECT_EQ(Call("get_loggerData", id), logged);
    EXPECT_EQ(Call("get_bytesTransferred", id), "-1");
    // One of the refused downloads named this existing file as its target, so its old content must
    // still be there.
    EXPECT_EQ(ReadFile(*folder / "long.txt"), "l");

    // At the limit the line is sent and answered once (the server finds the name too long for
    // its disk): the next command gets its own reply.
    const std::string atLimit(limit, 'c');
    EXPECT_EQ(Call("makeDir", id, {atLimit}), "0");
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)),
              std::vector<std::string>{"onError { \"error\": \"Error creating directory '" + atLimit + "'!\" }"});
    EXPECT_NE(Call("get_lastReply", id).find("550"), std::string::npos);
    // A path made only of slashes is the root folder, so the server can accept a line of the
    // greatest length. Getting 250 here and not the 550 of the makeDir before it shows that no
    // reply was left over.
    const std::string reply = Call("sendCommand", id, {"CWD " + std::string(CurlFTP::kMaxLineBytes - 6, '/')});
    EXPECT_NE(reply.find("250"), std::string::npos) << reply;
    Call("close", id);
}

TEST_F(FtpSession, ListingsSeparateFilesAndFolders) {
    const int id = LoggedIn();
    const std::string files = Call("getFileList", id);
    EXPECT_NE(files.find("[ \"a.txt\", \""), std::string::npos) << files;
    EXPECT_NE(files.find("\"Größe.txt\""), std::string::npos) << files;
    // The quotes are part of the search text, so only an entry named exactly docs would match, not
    // a longer name that contains it.
    EXPECT_EQ(files.find("\"docs\""), std::string::npos) << files;
    EXPECT_EQ(files.find("\".\""), std::string::npos) << files;
    const std::string folders = Call("getFolderList", id);
    EXPECT_NE(folders.find("[ \"docs\", "), std::string::npos) << folders;
    EXPECT_EQ(folders.find("a.txt"), std::string::npos) << folders;
    // Every folder row carries "0" as its size.
    EXPECT_NE(folders.find("\"0\", \"drwx"), std::string::npos) << folders;

    EXPECT_EQ(Call("getFileSize", id, {"a.txt"}), "5");
    // Asking for the file size of a folder gives 0, the same as for something that is not a file
    // at all, so 0 alone does not prove an empty file.
    EXPECT_EQ(Call("getFileSize", id, {"docs"}), "0");
    EXPECT_EQ(Call("fileExists", id, {"a.txt"}), "true");
    EXPECT_EQ(Call("fileExists", id, {"docs"}), "false");
    EXPECT_EQ(Call("dirExists", id, {"docs"}), "true");
    EXPECT_EQ(Call("dirExists", id, {"a.txt"}), "false");
    // The answer is a JSON string, so the first of the three characters is its opening quote. The
    // other two are the file type, "-" or "d", and the owner's read permission.
    EXPECT_EQ(Call("getFileAttribs", id, {"a.txt"}).substr(0, 3), "\"-r");
    EXPECT_EQ(Call("getDirAttribs", id, {"docs"}).substr(0, 3), "\"dr");
    char today[16];
    const time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    strftime(today, sizeof today, "%Y-%m-%d", &local);
    const std::string modified = Call("getFileDateTime", id, {"big.bin"});
    // big.bin was written in the set-up, so its date is that of the test run, in local time. The
    // answer is the date alone, without a time of day.
    EXPECT_EQ(modified, testsupport::JsonString(today));
    EXPECT_EQ(Call("getDirDateTime", id, {"nosuch"}), "\"\"");
    // Called asynchronously, a listing still runs and sends nothing.
    client.Call(CallJson("qel.FTP.getFileList", {id}), true);
    EXPECT_TRUE(client.TakeEvents(100).empty());
}

TEST_F(FtpSession, CurrentFolderIsRightAlsoAfterAReconnect) {
    const int id = LoggedIn("/pub/");
    // The folder is reported without the trailing slash that the URL has.
    EXPECT_EQ(Call("get_currentDir", id), "\"\\/pub\"");
    // The server drops the control connection; the next exchange logs in again, and the
    // library's own PWD reply comes first in that exchange's reply text.
    EXPECT_NE(Call("sendCommand", id, {"XDRP"}).find("200"), std::string::npos);
    EXPECT_EQ(Call("get_currentDir", id), "\"\\/pub\"");
    // The first 257 line in this reply names "/" and belongs to the new login, yet the answer
    // above was /pub. The current folder therefore must not be taken from the first 257 line of
    // the text. The search string looks for 257 "/" in its JSON-escaped form.
    EXPECT_NE(Call("get_lastReply", id).find("257 \\\"\\/\\\""), std::string::npos) << Call("get_lastReply", id);
}

// The server answers 200 and then drops the connection when the next command arrives: the
// library takes the connection, which still looks alive, and no reply comes back. That one
// exchange runs again on a new connection. Once a reply has come back, nothing is repeated.
TEST_F(FtpSession, AConnectionFoundDeadBeforeAnyReplyIsOpenedAgainAndNothingRunsTwice) {
    const int id = LoggedIn("/pub/");
    // The second round shows that reopening is not limited to once per session. Each time the
    // session is back in /pub, and no event tells the caller about the new connection.
    for (int round = 0; round < 2; ++round) {
        EXPECT_NE(Call("sendCommand", id, {"XDRN"}).find("200"), std::string::npos);
        EXPECT_EQ(Call("get_currentDir", id), "\"\\/pub\"") << round;
        EXPECT_TRUE(client.TakeEvents(100).empty()) << round;
    }
    EXPECT_NE(Call("sendCommand", id, {"XDRN"}).find("200"), std::string::npos);
    EXPECT_EQ(Call("makeDir", id, {"fresh"}), "0");
    // A single onDirCreated shows that the command took effect once; a repeated one would have
    // been refused because the folder already existed.
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)), std::vector<std::string>{"onDirCreated { }"});
    EXPECT_TRUE(fs::is_directory(root + "/pub/fresh"));

    EXPECT_NE(Call("sendCommand", id, {"XDRA"}).find("200"), std::string::npos);
    // This is the case that must not be repeated: the command fails with its usual error, and the
    // missing folder below proves that it was not quietly run again on a new connection.
    EXPECT_EQ(Call("makeDir", id, {"once"}), "0");
    auto events = client.WaitForEvents(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "onError");
    EXPECT_NE(events[0].data.find("Error creating directory 'once'!"), std::string::npos) << events[0].data;
    EXPECT_FALSE(fs::exists(root + "/pub/once"));
    // The next exchange finds the connection closed and opens a new one.
    EXPECT_EQ(Call("get_currentDir", id), "\"\\/pub\"");
    EXPECT_TRUE(client.TakeEvents(100).empty());
}

TEST_F(FtpSession, UploadAndDownloadAreByteExactAndCounted) {
    const int id = LoggedIn();
    // -1 means that there is no transfer to count, which differs from a transfer that has moved 0
    // bytes.
    EXPECT_EQ(Call("get_bytesTransferred", id), "-1");
    // Random data contains zero bytes and line-end characters, so a transfer in text mode or one
    // that stops at a zero byte would change the result.
    const std::string data = RandomBytes(300000);
    WriteFile(*folder / "up.bin", data);
    EXPECT_EQ(Call("sendFile", id, {*folder / "up.bin", "docs/up.bin"}), "0");
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)), std::vector<std::string>{"onFileSent { }"});
    EXPECT_TRUE(client.TakeEvents(100).empty());  // once
    EXPECT_EQ(ReadFile(root + "/docs/up.bin"), data);
    // The count outlives a finished transfer and reading it does not reset it. After an abort or a
    // close it is -1 again, as a later test checks.
    EXPECT_EQ(Call("get_bytesTransferred", id), std::to_string(data.size()));
    EXPECT_EQ(Call("get_bytesTransferred", id), std::to_string(data.size()));  // stays readable

    EXPECT_EQ(Call("getFile", id, {"docs/up.bin", *folder / "down.bin"}), "0");
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)), std::vector<std::string>{"onFileReceived { }"});
    EXPECT_EQ(ReadFile(*folder / "down.bin"), data);
    EXPECT_EQ(Call("get_bytesTransferred", id), std::to_string(data.size()));
}

TEST_F(FtpSession, SizesAndCountsPast2GiBAreAnsweredWhole) {
    const int id = LoggedIn();
    // Squeezed into a signed 32-bit number, this size would come out as 3221225472 - 4294967296 =
    // -1073741824.
    EXPECT_EQ(Call("getFileSize", id, {"huge.bin"}), "3221225472");
    const std::string files = Call("getFileList", id);
    EXPECT_NE(files.find("[ \"huge.bin\", \"" ), std::string::npos) << files;
    EXPECT_NE(files.find("\"3221225472\""), std::string::npos) << files;

    // The whole hole uploaded to a server of its own, unthrottled, that stores it nowhere.
    LoopbackServer sink;
    ASSERT_TRUE(sink.Start({testservers::Python(), testservers::ScriptPath("modules/ftp/ftpserver.py"), "--root", root,
                            "--sink", "sink.bin"}));
    const std::string url = "ftp://127.0.0.1:" + std::to_string(sink.port()) + "/";
    const int upload = std::stoi(client.Call(CallJson("qel.FTP.create", {url, 0})));
    // The second server was started without a user, so the login uses empty credentials, which the
    // module turns into an anonymous login.
    client.Call(CallJson("qel.FTP.login", {upload, "", ""}));
    ASSERT_EQ(client.WaitForEvents(2).size(), 2u);
    EXPECT_EQ(Call("sendFile", upload, {root + "/huge.bin", "sink.bin"}), "0");
    // Bounded only against a hung transfer (it moves 3 GiB through loopback).
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1, 600000)), std::vector<std::string>{"onFileSent { }"});
    EXPECT_EQ(Call("get_bytesTransferred", upload), "3221225472");
    // Both servers use the same root, so a stored upload would show up here.
    EXPECT_FALSE(fs::exists(root + "/sink.bin"));
}

TEST_F(FtpSession, FailedDownloadKeepsTheExistingLocalFile) {
    const int id = LoggedIn();
    // The file gets a folder of its own, so that the count at the end of the test can reveal any
    // partial or temporary file left beside it.
    WriteFile(*folder / "keep/precious.txt", "precious");
    EXPECT_EQ(Call("getFile", id, {"nosuch.bin", *folder / "keep/precious.txt"}), "0");
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)),
              std::vector<std::string>{"onError { \"error\": \"Transferring.\" }"});
    EXPECT_EQ(ReadFile(*folder / "keep/precious.txt"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(*folder / "keep"), fs::directory_iterator()), 1);
}

TEST_F(FtpSession, NewTransferAbortsTheRunningOne) {
    const int id = LoggedIn();
    EXPECT_EQ(Call("getFile", id, {"big.bin", *folder / "big.bin"}), "0");
    // Waits until bytes have really arrived. Without this the second getFile could come before the
    // first transfer is running, and the test would not cover an abort in the middle. Before any
    // data the count is not above 0, so the condition cannot hold too early.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return std::stoi(Call("get_bytesTransferred", id)) > 0; }));
    EXPECT_EQ(Call("getFile", id, {"a.txt", *folder / "a.txt"}), "0");
    // The order is part of the check: the old transfer reports its end before the new one reports
    // success.
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(2)),
              (std::vector<std::string>{"onAborted { }", "onFileReceived { }"}));
    EXPECT_FALSE(fs::exists(*folder / "big.bin"));
    EXPECT_EQ(ReadFile(*folder / "a.txt"), "alpha");
}

TEST_F(FtpSession, AbortAndCloseStopARunningTransfer) {
    const int id = LoggedIn();
    for (const std::string command : {"abort", "close"}) {
        // The first pass has used the session for an abort, so it logs in again before the second.
        // Its two events are consumed here, otherwise they would be counted among the events of
        // the close, which must be none.
        if (command == "close") Call("login", id, {"tester", "secret"}), client.WaitForEvents(2);
        EXPECT_EQ(Call("getFile", id, {"big.bin", *folder / "big.bin"}), "0");
        ASSERT_TRUE(testsupport::PumpUntil([&] { return std::stoi(Call("get_bytesTransferred", id)) > 0; }));
        EXPECT_EQ(Call(command, id), "0");
        // Collects for a fixed span and does not wait for a number of events, because the close is
        // expected to send nothing.
        const auto events = ModuleClient::Names(client.TakeEvents(300));
        // An abort reports the stopped transfer; a close stops it without any event.
        EXPECT_EQ(events, command == "abort" ? std::vector<std::string>{"onAborted { }"} : std::vector<std::string>{})
            << command;
        EXPECT_EQ(Call("get_bytesTransferred", id), "-1") << command;
        EXPECT_FALSE(fs::exists(*folder / "big.bin"));
    }
    // Checked after the loop, so it describes the state left by the close, which is the last
    // command.
    EXPECT_EQ(Call("get_isConnected", id), "false");
}

TEST_F(FtpSession, ShutdownStopsARunningTransferQuickly) {
    const int id = LoggedIn();
    EXPECT_EQ(Call("getFile", id, {"big.bin", *folder / "shutdown.bin"}), "0");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return std::stoi(Call("get_bytesTransferred", id)) > 0; }));
    const auto start = std::chrono::steady_clock::now();
    // Shuts down the command centre that the whole suite shares, so it has to be initialised again
    // below for the tests that follow and for the tear-down.
    ASSERT_TRUE(CommandCentre::GetSingleton()->Shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The time limit catches a shutdown that hangs; the missing file shows that the transfer was
    // cut off and not allowed to finish.
    EXPECT_FALSE(fs::exists(*folder / "shutdown.bin"));
    ASSERT_TRUE(CommandCentre::GetSingleton()->Initialise({qelFTP::GetModule()}));
    // Discards whatever the stopped session may still have sent; the events are deliberately not
    // checked.
    client.TakeEvents(0);
}

TEST_F(FtpSession, SendFileNeedsAnExistingLocalFileAndARemoteName) {
    const int id = LoggedIn();
    EXPECT_EQ(Call("sendFile", id, {*folder / "missing.bin", "x.bin"}), "0");
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)),
              std::vector<std::string>{"onError { \"error\": \"Input file doesn't exist.\" }"});
    WriteFile(*folder / "present.bin", "p");
    // The local file exists here, so the empty remote name is the only thing wrong. Unlike a
    // missing local file, an empty remote name is ignored without an event, in both directions,
    // and the count of -1 shows that no transfer began.
    EXPECT_EQ(Call("sendFile", id, {*folder / "present.bin", ""}), "0");
    EXPECT_EQ(Call("getFile", id, {"", *folder / "x"}), "0");
    EXPECT_TRUE(client.TakeEvents(200).empty());
    EXPECT_EQ(Call("get_bytesTransferred", id), "-1");
}

TEST_F(FtpSession, HttpProxyTunnelsTheCommandsAndTheTransfers) {
    LoopbackServer proxy;
    ASSERT_TRUE(proxy.Start({testservers::Python(), testservers::ScriptPath("core_curl/connectproxy.py"), "--log",
                             *folder / "proxy.log"}));
    const int id = std::stoi(client.Call(CallJson("qel.FTP.create", {Url(), 0})));
    // The proxy has to be set before the login, because the login opens the connection.
    EXPECT_EQ(Call("setProxy", id, {"unused", "127.0.0.1", proxy.port(), "pu", "pp"}), "0");
    Call("login", id, {"tester", "secret"});
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(2)),
              (std::vector<std::string>{"onConnected { }", "onLoggedIn { }"}));
    // Commands reach the server only through a tunnel (a plain proxy request would drop them).
    Call("makeDir", id, {"viaproxy"});
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)), std::vector<std::string>{"onDirCreated { }"});
    // Looks at the server's own disk, which proves that the command went through the proxy to the
    // server and was not merely answered on the way.
    EXPECT_TRUE(fs::is_directory(root + "/viaproxy"));
    Call("getFile", id, {"docs/a.txt", *folder / "proxied.txt"});
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(1)), std::vector<std::string>{"onFileReceived { }"});
    EXPECT_EQ(ReadFile(*folder / "proxied.txt"), "docs alpha");
    const std::string log = ReadFile(*folder / "proxy.log");
    // find() == 0 requires the log to begin with this line, so the very first request to the proxy
    // was a CONNECT to the FTP server's port and already carried credentials.
    EXPECT_EQ(log.find("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " Basic cHU6cHA=\n"), 0u) << log;
    Call("close", id);
}

TEST_F(FtpSession, SessionWithoutLoginAndUnknownIdsGiveNeutralResults) {
    // Written as raw JSON to send a wrong number of arguments: one, then three, where create takes
    // two. Both give -1 and not a session id.
    EXPECT_EQ(client.Call("[\"qel.FTP.create\", \"ftp:\\/\\/x\\/\"]"), "-1");
    EXPECT_EQ(client.Call("[\"qel.FTP.create\", \"ftp:\\/\\/x\\/\", 1, 2]"), "-1");
    const int id = std::stoi(client.Call(CallJson("qel.FTP.create", {Url(), 0})));
    const int next = std::stoi(client.Call(CallJson("qel.FTP.create", {Url(), 0})));
    // Ids are handed out one after another, so two creates in a row differ by 1.
    EXPECT_EQ(next, id + 1);
    // close on a session that never logged in: both exchanges fail.
    EXPECT_EQ(Call("close", id), "0");
    EXPECT_EQ(ModuleClient::Names(client.WaitForEvents(2)),
              (std::vector<std::string>{"onError { \"error\": \"Error aborting session!\" }",
                                        "onError { \"error\": \"Error quitting session!\" }"}));
    // 99 stands for an id without a session. As ids count upwards, this holds only while the
    // program creates fewer sessions than that. The rows that use id address an existing session
    // that never logged in, and they must give the same kind of neutral result.
    const std::pair<std::string, std::string> neutral[] = {
        {"[\"qel.FTP.abort\", 99]", "0"},
        {"[\"qel.FTP.chDir\", 99, \"x\"]", "0"},
        {"[\"qel.FTP.dirExists\", 99, \"x\"]", "false"},
        {"[\"qel.FTP.getFileSize\", 99, \"x\"]", "0"},
        {"[\"qel.FTP.getFileList\", 99]", "[ ]"},
        {CallJson("qel.FTP.getFolderList", {id}), "[ ]"},
        {"[\"qel.FTP.get_bytesTransferred\", 99]", "-1"},
        {"[\"qel.FTP.get_currentDir\", 99]", "\"\""},
        {"[\"qel.FTP.sendCommand\", 99, \"NOOP\"]", "\"\""},
        {"[\"qel.FTP.setProxy\", 99, \"\", \"h\", 1, \"\"]", "0"},
        {"[\"qel.FTP.login\", 99, \"a\"]", "0"},
        {CallJson("qel.FTP.getFile", {id, "a.txt", "/tmp/never"}), "0"},
    };
    for (const auto& c : neutral) EXPECT_EQ(client.Call(c.first), c.second) << c.first;
    // None of these calls may send an event, not even the getFile on the session without a login.
    EXPECT_TRUE(client.TakeEvents(100).empty());
}

}  // namespace
