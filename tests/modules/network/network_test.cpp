// The "qel.Network" family and the Linux layers under it: the resolver, the Ethernet addresses
// from sysfs, the reachability check, ping run without a shell and bounded, and the browser
// launcher. Nothing here reaches beyond loopback: the hosts and the browser are settings that the
// tests point at harmless local things.
#include "networktest.h"

#include "core/environment.h"
#include "platform/launcher/launcher.h"
#include "platform/netinfo/netinfo.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

using nettest::NetworkModuleTest;
using testsupport::CallJson;
using testsupport::JsonValue;

// The temporary stream is closed at the end of the statement, so a script written here is
// complete, and no longer open for writing, when it is run.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// A file that does not exist yet reads as empty text, so a test can poll for what a child process
// is still to write.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stand-in program that writes its arguments, one a line, to the file out and exits with rc
// (or sleeps for ever when rc is "sleep").
std::string RecordingProgram(const testsupport::TempDir& dir, const std::string& name, const std::string& rc) {
    const std::string path = dir / name;
    // The > starts the .args file afresh on each run, so it holds the arguments of the last run
    // alone. With "exec" the sleep takes over the shell's process, and ending that process leaves
    // no sleep behind.
    WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dir / (name + ".args") +
                        "'\n" + (rc == "sleep" ? "exec sleep 1000\n" : "exit " + rc + "\n"));
    chmod(path.c_str(), 0755);
    return path;
}

class Network : public NetworkModuleTest {
protected:
    void SetUp() override {
        // The base class registers the module and sets its defaults, which the create call below
        // needs.
        NetworkModuleTest::SetUp();
        // Ids run on across the tests of a program: every call names the id it was given.
        id = std::stoi(Call("[\"qel.Network.create\"]"));
    }
    // A call of a qel.Network command on this test's object: Net("getIPbyHost", {"localhost"}).
    std::string Net(const std::string& command, std::vector<JsonValue> values = {}) {
        // The object's id goes before the command's own values, so Net("getMACAddress", {0}) sends
        // the id and then 0.
        values.insert(values.begin(), id);
        return Call(CallJson("qel.Network." + command, values));
    }
    int id = -1;
};

// Replies are compared as JSON text, so a string keeps its quotes and a failed look-up is a pair
// of quotes with nothing between.
TEST_F(Network, NameLookUpsUseTheResolver) {
    EXPECT_EQ(Net("getIPbyHost", {"localhost"}), "\"127.0.0.1\"");
    EXPECT_EQ(Net("getIPbyHost", {"127.0.0.7"}), "\"127.0.0.7\"");
    EXPECT_EQ(Net("getIPbyHost", {nettest::kUnresolvableHost}), "\"\"");
    EXPECT_EQ(Net("getIPbyHost", {""}), "\"\"");
    EXPECT_EQ(Net("getHostByIP", {"127.0.0.1"}), "\"localhost\"");
    EXPECT_EQ(Net("getHostByIP", {"not an address"}), "\"\"");
    // A value of another type is no address (a number would be one: 12 reads as 0.0.0.12, whose
    // name would be asked of a name server).
    EXPECT_EQ(Net("getHostByIP", {true}), "\"\"");
}

TEST_F(Network, OwnAddressIsThatOfTheHostName) {
    // Only where /etc/hosts names this machine: elsewhere the look-up would ask a name server.
    char name[256] = {0};
    // One byte less than the zeroed buffer is offered, so a name that is cut still ends in a NUL.
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    std::ifstream hosts("/etc/hosts");
    std::vector<std::string> listed;
    for (std::string line; std::getline(hosts, line);) {
        // Without a '#' find gives npos, and substr then takes the whole line.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string address, word;
        words >> address;
        in_addr parsed;
        // Only IPv4 lines count: empty lines and addresses such as ::1 do not parse as AF_INET.
        if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) continue;
        while (words >> word)
            if (word == name) listed.push_back("\"" + address + "\"");
    }
    if (listed.empty()) GTEST_SKIP() << "/etc/hosts does not name " << name;
    const std::string own = Net("get_IPAddress");
    EXPECT_NE(std::find(listed.begin(), listed.end(), own), listed.end()) << own;
}

TEST_F(Network, MacAddressIsColonSeparatedLowerCaseHexOrEmpty) {
    const std::string first = Net("getMACAddress", {0});
    // An empty answer passes too, since a machine may have no Ethernet device.
    EXPECT_TRUE(std::regex_match(first, std::regex("^\"([0-9a-f]{2}(:[0-9a-f]{2}){5})?\"$"))) << first;
    // Valid indexes run from 0 to count - 1, so -1 and count are the nearest ones outside on
    // either side. With two addresses these are -1 and 2.
    const size_t count = netinfo::EthernetMacAddresses().size();
    EXPECT_EQ(Net("getMACAddress", {-1}), "\"\"");
    EXPECT_EQ(Net("getMACAddress", {count}), "\"\"");
}

TEST(NetInfo, EthernetAddressesComeFromDevicesInInterfaceOrder) {
    testsupport::TempDir sys;
    // Lays out one interface as sysfs does, a folder with the files type, ifindex and address,
    // plus a device link for hardware.
    auto add = [&](const std::string& name, const char* type, int index, const std::string& mac, bool device) {
        mkdir((sys / name).c_str(), 0755);
        WriteFile(sys / name + "/type", std::string(type) + "\n");
        WriteFile(sys / name + "/ifindex", std::to_string(index) + "\n");
        WriteFile(sys / name + "/address", mac + "\n");
        if (device) symlink("/", (sys / name + "/device").c_str());
    };
    add("lo", "772", 1, "00:00:00:00:00:00", false);             // loopback
    add("enp3s0", "1", 7, "AA:BB:CC:00:11:22", true);             // upper case on the way in
    add("eth0", "1", 2, "02:fc:00:00:00:01", true);
    add("ifb0", "1", 3, "76:bc:b8:a9:53:83", false);              // virtual: no device link
    add("wlan0", "1", 4, "not-an-address", true);
    // The order is that of ifindex, 2 before 7, although enp3s0 was added first and comes first by
    // name. Its address comes out in lower case, and wlan0 drops out for an address that does not
    // parse.
    EXPECT_EQ(netinfo::EthernetMacAddresses(sys.path()),
              (std::vector<std::string>{"02:fc:00:00:00:01", "aa:bb:cc:00:11:22"}));
    EXPECT_TRUE(netinfo::EthernetMacAddresses(sys / "missing").empty());
}

TEST_F(Network, ConnectionCheckAsksTheConfiguredHosts) {
    EXPECT_EQ(Net("checkConnection"), "true");
    // One host that answers is enough, and a failing one before it does not end the check. An
    // empty name counts as a failure, and an empty list answers false.
    NetworkSettings::SetReachabilityHosts({nettest::kUnresolvableHost, "127.0.0.1"});
    EXPECT_EQ(Net("checkConnection"), "true");
    NetworkSettings::SetReachabilityHosts({nettest::kUnresolvableHost, ""});
    EXPECT_EQ(Net("checkConnection"), "false");
    NetworkSettings::SetReachabilityHosts({});
    EXPECT_EQ(Net("checkConnection"), "false");
}

TEST_F(Network, PingGetsItsArgumentsInOrderWithTheHostAsOneArgument) {
    testsupport::TempDir dir;
    NetworkSettings::SetPingProgram(RecordingProgram(dir, "ping", "0"));
    // The time-out in milliseconds reaches ping in whole seconds, rounded down: 2500 gives 2, 3999
    // gives 3 and 999 gives 0.
    const struct {
        const char* host;
        int timeout;
        const char* wait;
    } cases[] = {
        {"127.0.0.1", 2500, "2"},
        {"127.0.0.1", 999, "0"},
        {"-x 127.0.0.1", 1000, "1"},
        {"a b; rm -rf /", 3999, "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Net("checkConnectionPing", {c.host, c.timeout}),
                  "true");
        // The program writes one argument a line, so a host with spaces or a semicolon on a single
        // line was neither split nor read by a shell. The "--" keeps a host that starts with a
        // dash from being taken as an option.
        EXPECT_EQ(ReadFile(dir / "ping.args"), "-c\n1\n-W\n" + std::string(c.wait) + "\n--\n" + c.host + "\n")
            << c.host;
    }
    // A program that exits with 1 and one that cannot be started both answer false.
    NetworkSettings::SetPingProgram(RecordingProgram(dir, "failing", "1"));
    EXPECT_EQ(Net("checkConnectionPing", {"127.0.0.1", 1000}), "false");
    NetworkSettings::SetPingProgram(dir / "missing");
    EXPECT_EQ(Net("checkConnectionPing", {"127.0.0.1", 1000}), "false");
}

TEST_F(Network, PingThatNeverEndsIsEndedAfterItsTimeOut) {
    // ping -W 0 waits for ever; the runtime ends it and answers false.
    testsupport::TempDir dir;
    NetworkSettings::SetPingProgram(RecordingProgram(dir, "ping", "sleep"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Net("checkConnectionPing", {"192.0.2.1", 999}), "false");
    const auto took = std::chrono::steady_clock::now() - start;
    // The answer may not come before a full second, though 999 was asked for, and the upper bound
    // is far below the 1000 seconds the program sleeps.
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(4000));
}

TEST_F(Network, RealPingAnswersForLoopbackAndRefusesAnOptionLikeHost) {
    if (access("/bin/ping", X_OK) != 0) GTEST_SKIP() << "iputils-ping is not installed";
    EXPECT_EQ(Net("checkConnectionPing", {"127.0.0.1", 2000}), "true");
    // After "--" this text is a host name, and it names no host, so ping fails.
    EXPECT_EQ(Net("checkConnectionPing", {"-x 127.0.0.1", 1000}), "false");
}

TEST_F(Network, UrlGoesToTheBrowserAsOneArgumentWithoutAShell) {
    testsupport::TempDir dir;
    NetworkSettings::SetBrowserProgram(RecordingProgram(dir, "browser", "0"));
    // A shell would split this at the space and the &, and run the touch, which would create the
    // file looked for at the end.
    const std::string url = "http://127.0.0.1/a b?x=1&y=$(touch " + dir / "pwned" + ")";
    EXPECT_EQ(Net("getURL", {url}), "0");
    // The opener runs as a process of its own, so its file may appear after getURL has answered.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return ReadFile(dir / "browser.args") == url + "\n"; }, 5000));
    EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0);
}

TEST_F(Network, PingAndTheUrlOpenerGetNoDescriptorOfTheRuntimeBeyondTheStandardThree) {
    // Such a descriptor passes to a child over exec unless the launcher closes it, which is what
    // the probe looks for.
    const int leaked = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(leaked, 3);
    testsupport::TempDir dir;
    const std::string program = dir / "probe";
    // The probe looks up the descriptor's number among its own in /proc. Its result file is named
    // after the first argument up to a colon: "-c" for ping, "http" for the URL. It is written as
    // .tmp and then renamed, so a result that can be seen is complete.
    WriteFile(program, "#!/bin/sh\n{ [ -e /proc/$$/fd/" + std::to_string(leaked) +
                           " ] && echo leaked; echo end; } > \"$0.${1%%:*}.tmp\"; mv \"$0.${1%%:*}.tmp\" \"$0.${1%%:*}\"\n");
    chmod(program.c_str(), 0755);
    NetworkSettings::SetPingProgram(program);
    NetworkSettings::SetBrowserProgram(program);
    EXPECT_EQ(Net("checkConnectionPing", {"127.0.0.1", 1000}), "true");
    EXPECT_EQ(Net("getURL", {"http://127.0.0.1/"}), "0");
    ASSERT_TRUE(testsupport::PumpUntil([&] { return access((program + ".http").c_str(), F_OK) == 0; }, 20000));
    // Closed only after both probes have finished: closed earlier, it could not have been
    // inherited and the test would prove nothing.
    close(leaked);
    // The "end" line alone shows that the probe ran through and did not find the descriptor.
    EXPECT_EQ(ReadFile(program + ".-c"), "end\n") << "ping";
    EXPECT_EQ(ReadFile(program + ".http"), "end\n") << "opener";
}

// An xdg-open of the test's own first on PATH (the default browser program is looked up there);
// the old PATH comes back when the object goes.
class FakeOpener {
public:
    explicit FakeOpener(const std::string& script) {
        fs::create_directory(m_dir / "bin");
        const std::string path = m_dir / "bin/xdg-open";
        WriteFile(path, "#!/bin/sh\n" + script);
        chmod(path.c_str(), 0755);
        const char* old = std::getenv("PATH");
        // Copied before setenv, which may make the pointer from getenv invalid.
        m_oldPath = old ? old : "";
        // The system folders stay on the path because the scripts call programs such as sleep.
        setenv("PATH", (m_dir / "bin" + ":/usr/bin:/bin").c_str(), 1);
        NetworkSettings::SetBrowserProgram("xdg-open");  // the default, which the fixture replaced
    }
    ~FakeOpener() { setenv("PATH", m_oldPath.c_str(), 1); }
    std::string operator/(const std::string& name) const { return m_dir / name; }

private:
    testsupport::TempDir m_dir;
    std::string m_oldPath;
};

// The kernel keeps one folder for each thread of the process in /proc/self/task.
size_t ThreadCount() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) count += entry.is_directory() ? 1 : 0;
    return count;
}

TEST_F(Network, UrlOpenerGetsOnlyHttpHttpsFtpAndMailtoUrls) {
    // Appends, so the log gathers the URLs of all the runs in order. $0 is the script's own path,
    // which puts the log beside it.
    FakeOpener opener("printf '%s\\n' \"$1\" >> \"$0.log\"\n");
    const struct {
        const char* url;
        bool opened;
    } cases[] = {
        {"http://127.0.0.1/a", true},
        {"HTTPS://127.0.0.1/b", true},
        {"ftp://127.0.0.1/c", true},
        {"mailto:someone@127.0.0.1", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"about:blank", false},
        {"127.0.0.1/no-scheme", false},
        {" http://127.0.0.1/leading-space", false},
        {"-http://127.0.0.1/option", false},
        {"http", false},
        {"", false},
    };
    std::string expected;
    for (const auto& c : cases) {
        // The answer is "0" for a refused URL as well, so only the log tells which ones were
        // opened.
        EXPECT_EQ(Net("getURL", {c.url}), "0") << c.url;
        if (c.opened) expected += std::string(c.url) + "\n";
    }
    // Each opener that was started has ended within getURL's wait: the log is complete.
    EXPECT_EQ(ReadFile(opener / "bin/xdg-open.log"), expected);
}

TEST_F(Network, UrlOpenersThatNeverEndCostNoThreadEachAndAreReapedOnceEnded) {
    // exec keeps the process id, so the number the shell logs is that of the sleep that follows.
    FakeOpener opener("echo $$ >> \"$0.pids\"; exec sleep 1000\n");
    EXPECT_EQ(Net("getURL", {"http://127.0.0.1/1"}), "0");
    // Counted after the first call, so a thread that call may have started for good is in the
    // baseline. Two more openers still running must then add none.
    const size_t threads = ThreadCount();
    EXPECT_EQ(Net("getURL", {"http://127.0.0.1/2"}), "0");
    EXPECT_EQ(Net("getURL", {"http://127.0.0.1/3"}), "0");
    EXPECT_EQ(ThreadCount(), threads);
    std::vector<pid_t> pids;
    std::stringstream log(ReadFile(opener / "bin/xdg-open.pids"));
    for (pid_t pid; log >> pid;) pids.push_back(pid);
    ASSERT_EQ(pids.size(), 3u);
    for (pid_t pid : pids) {
        // Signal 0 is not delivered: kill only reports whether the process exists.
        EXPECT_EQ(kill(pid, 0), 0) << "left running";
        kill(pid, SIGKILL);
    }
    for (pid_t pid : pids) {
        // A killed child keeps its /proc entry until its parent has waited for it, so the entry
        // goes only once the runtime has reaped it.
        const std::string entry = "/proc/" + std::to_string(pid);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !fs::exists(entry); }, 20000)) << "a zombie: " << pid;
    }
}

TEST_F(Network, ConstantsAndNeutralResults) {
    EXPECT_EQ(Net("checkConnectionAdv"), "\"\"");
    EXPECT_EQ(Net("get_isPresent"), "false");
    // An argument too many makes create refuse with -1.
    EXPECT_EQ(Call("[\"qel.Network.create\", 1]"), "-1");
    // Ids that name no Network object (a TCP object's id among them), and wrong counts.
    int tcp;
    // The first TCP id may equal this test's Network id, and the calls below would then reach a
    // real Network object, so more are created until the two differ.
    do tcp = std::stoi(Call("[\"qel.Network.TCP.FileServer.create\"]"));
    while (tcp == id);
    EXPECT_EQ(Call(CallJson("qel.Network.getIPbyHost", {tcp, "localhost"})), "\"\"");
    EXPECT_EQ(Call(CallJson("qel.Network.checkConnection", {tcp})), "false");
    // One value too many here, one too few in the next call and in the last: each gets the
    // command's neutral answer.
    EXPECT_EQ(Net("checkConnection", {1}), "false");
    EXPECT_EQ(Net("getMACAddress"), "\"\"");
    EXPECT_EQ(Call("[\"qel.Network.getURL\", 99999, \"http://127.0.0.1/\"]"), "0");
    EXPECT_EQ(Net("checkConnectionPing", {"127.0.0.1"}), "false");
}

TEST(Launcher, RunAndWaitGivesTheExitStatusAndEndsAChildOnCancel) {
    EXPECT_EQ(launcher::RunAndWait({"/bin/sh", "-c", "exit 3"}, QEL::GetEnvironment(), 5000), 3);
    // A program that is not found and an empty command line both give -1, which no exit status can
    // be.
    EXPECT_EQ(launcher::RunAndWait({"no-such-program-here"}, QEL::GetEnvironment(), 5000), -1);
    EXPECT_EQ(launcher::RunAndWait({}, QEL::GetEnvironment(), 5000), -1);
    const auto start = std::chrono::steady_clock::now();
    // Atomic because the canceller thread sets it while this thread reads it through the callback.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel = true;
    });
    EXPECT_EQ(launcher::RunAndWait({"sleep", "1000"}, QEL::GetEnvironment(), 60000, [&] { return cancel.load(); }), -1);
    // Joined before cancel goes out of scope; a thread still joinable when destroyed would end the
    // program.
    canceller.join();
    // Three seconds is well under both the 60 second limit and the 1000 second sleep, so only the
    // cancel can have ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
