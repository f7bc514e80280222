// Children started by the two spawning layers: what they inherit of the runtime's descriptors,
// where the PATH search looks, and the reaper that takes the children nobody waits for.
#include "platform/childprocess/childprocess.h"
#include "platform/launcher/launcher.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::vector<std::string> OwnEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// True while a child of the test has not ended (it is not reaped by asking).
bool Running(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Waits (bounded, only to end a hung test) until done() holds.
bool WaitFor(const std::function<bool()>& done, int boundMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Two descriptors of the test without close-on-exec: the lowest free one and number 100.
class LeakedDescriptors {
public:
    LeakedDescriptors() {
        m_low = open("/dev/null", O_RDONLY);
        m_high = dup2(m_low, 100);
    }
    ~LeakedDescriptors() {
        close(m_low);
        close(m_high);
    }
    // A shell script that names each of them that is open in the shell, then prints "end".
    std::string Probe() const {
        return "for n in " + std::to_string(m_low) + " " + std::to_string(m_high) +
               "; do [ -e /proc/$$/fd/$n ] && echo $n; done; echo end";
    }
    bool ok() const { return m_low >= 3 && m_high == 100; }

private:
    int m_low = -1, m_high = -1;
};

TEST(ChildProcess, EveryRoadClosesTheDescriptorsAboveTheStandardThree) {
    LeakedDescriptors leaked;
    ASSERT_TRUE(leaked.ok());
    testsupport::TempDir dir;
    const std::string out = dir / "out";
    const std::vector<std::string> toFile = {"/bin/sh", "-c", "{ " + leaked.Probe() + "; } > '" + out + "'"};
    const std::vector<std::string> environment = OwnEnvironment();
    const struct {
        const char* road;
        std::function<std::string()> run;
    } roads[] = {
        {"Spawn",
         [&] {
             childprocess::SpawnRequest request;
             request.argv = toFile;
             request.environment = environment;
             pid_t pid = -1;
             if (childprocess::Spawn(request, pid) != 0) return std::string("no start");
             childprocess::Reap(pid);
             return ReadFile(out);
         }},
        {"RunAndWait", [&] { return launcher::RunAndWait(toFile, environment, 20000) == 0 ? ReadFile(out) : "failed"; }},
        {"RunBounded", [&] { return launcher::RunBounded(toFile, environment, 20000) == 0 ? ReadFile(out) : "failed"; }},
        {"RunForOutput",
         [&] {
             std::string output;
             launcher::RunForOutput({"/bin/sh", "-c", leaked.Probe()}, environment, 1 << 20, output);
             return output;
         }},
    };
    for (const auto& road : roads) {
        fs::remove(out);
        EXPECT_EQ(road.run(), "end\n") << road.road;
    }
}

TEST(ChildProcess, APathSearchReadsThePathOfTheChildsEnvironment) {
    testsupport::TempDir dir;
    const std::string program = dir / "qel-found-here";
    std::ofstream(program) << "#!/bin/sh\necho found > \"$0.ran\"\n";
    chmod(program.c_str(), 0755);
    std::ofstream(dir / "qel-not-executable") << "#!/bin/sh\n";
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "sub/qel-a-folder");

    const std::vector<std::string> environment = {"PATH=" + dir / "sub" + "::" + dir.path()};
    EXPECT_EQ(childprocess::FindProgram("qel-found-here", environment), program);
    EXPECT_EQ(childprocess::FindProgram("qel-not-executable", environment), "");
    EXPECT_EQ(childprocess::FindProgram("qel-a-folder", environment), "");
    EXPECT_EQ(childprocess::FindProgram("", environment), "");
    EXPECT_EQ(childprocess::FindProgram("./x/y", environment), "./x/y");
    // Without PATH the search looks where execvp looks.
    EXPECT_EQ(childprocess::FindProgram("sh", {"HOME=/"}), "/bin/sh");

    // The runtime's own PATH does not hold the folder: only the child's environment is read.
    ASSERT_EQ(childprocess::FindProgram("qel-found-here", OwnEnvironment()), "");
    childprocess::SpawnRequest request;
    request.argv = {"qel-found-here"};
    request.environment = environment;
    request.searchPath = true;
    pid_t pid = -1;
    ASSERT_EQ(childprocess::Spawn(request, pid), 0);
    childprocess::Reap(pid);
    EXPECT_EQ(ReadFile(program + ".ran"), "found\n");
    request.argv = {"qel-not-executable"};
    EXPECT_EQ(childprocess::Spawn(request, pid), ENOENT);
    EXPECT_EQ(launcher::RunAndWait({"qel-found-here"}, OwnEnvironment(), 20000), -1);
}

TEST(ChildProcess, AHandedOverChildIsReapedOnceItEndsAndNoOtherChildIs) {
    const std::vector<std::string> environment = OwnEnvironment();
    childprocess::SpawnRequest request;
    request.environment = environment;
    pid_t own = -1, running = -1, ended = -1;
    request.argv = {"/bin/true"};
    ASSERT_EQ(childprocess::Spawn(request, own), 0);
    ASSERT_EQ(childprocess::Spawn(request, ended), 0);
    request.argv = {"/bin/sleep", "1000"};
    ASSERT_EQ(childprocess::Spawn(request, running), 0);

    // One that has already ended (a zombie now) and one that still runs, with and without a pidfd.
    ASSERT_TRUE(WaitFor([&] { return !Running(ended); }));
    childprocess::ReapWhenEnded(ended);
    childprocess::ReapWhenEnded(running, childprocess::OpenPidfd(running));
    const std::string endedEntry = "/proc/" + std::to_string(ended);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(endedEntry); })) << "the ended child stays a zombie";
    EXPECT_TRUE(Running(running)) << "a handed-over child is not signalled";
    ASSERT_EQ(kill(running, SIGTERM), 0);
    const std::string runningEntry = "/proc/" + std::to_string(running);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(runningEntry); })) << "the running child stays a zombie";

    // The child that was not handed over is still there for its own parent to reap.
    int status = -1;
    EXPECT_EQ(waitpid(own, &status, 0), own);
    EXPECT_TRUE(WIFEXITED(status));
}

TEST(Launcher, ABoundedRunLeavesALateChildToTheReaper) {
    testsupport::TempDir dir;
    const std::string pidFile = dir / "pid";
    const std::vector<std::string> argv = {"/bin/sh", "-c", "echo $$ > '" + pidFile + ".tmp'; mv '" + pidFile +
                                                                ".tmp' '" + pidFile + "'; exec sleep 1000"};
    EXPECT_EQ(launcher::RunBounded(argv, OwnEnvironment(), 0), -2);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(pidFile); }));
    const pid_t pid = std::stoi(ReadFile(pidFile));
    EXPECT_TRUE(Running(pid));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const std::string entry = "/proc/" + std::to_string(pid);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(entry); }));
    EXPECT_EQ(launcher::RunBounded({"/bin/sh", "-c", "exit 4"}, OwnEnvironment(), 20000), 4);
    EXPECT_EQ(launcher::RunBounded({"no-such-program-here"}, OwnEnvironment(), 20000), -1);
}

}  // namespace
