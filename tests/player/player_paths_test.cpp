// The player's page keeps its own files under a folder name of each run, so that a movie's
// absolute paths reach the host even where they name the page's files: an old movie assembled
// by tools/avm1asm (movies/paths.avm1s) loads "/index.html", "/page/...", "/ruffle/...",
// "/~movie" and "/~config.js". The runtime runs in a root of its own (a private mount namespace
// in which the machine's root folders are bound beside the test's files), so that those files
// exist at the top without touching the machine's root. Waits are bounded and generous and assert
// only end states.
#include "e2e/e2eharness.h"
#include "loader/oldmovierun.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

using oldmovie::Bundle;
using oldmovie::ReadFile;
using oldmovie::WaitFor;

namespace {

constexpr int kFirstFrameMs = 120000;

// A root folder of a started process's own: a tmpfs at root holding a bind of every entry of
// the machine's root and of every entry of top (top's win). Everything is worked out before the
// process starts; Enter makes only system calls.
class OwnRoot {
public:
    OwnRoot(const std::string& root, const std::string& top) : m_root(root) {
        Collect("/", false);
        Collect(top + "/", true);
        char cwd[PATH_MAX];
        m_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
    }

    // Whether this machine lets a process have a mount namespace and a root of its own.
    static bool Possible(const std::string& folder) {
        const pid_t pid = fork();
        if (pid == 0) {
            const bool ok = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                            mount("tmpfs", folder.c_str(), "tmpfs", 0, "mode=0755") == 0 && chroot(folder.c_str()) == 0;
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // In the started process: the namespace, the root and the working folder; exits with 125 on
    // a failure.
    void Enter() const {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", m_root.c_str(), "tmpfs", 0, "mode=0755") != 0)
            _exit(125);
        for (const Entry& entry : m_entries) {
            const std::string target = m_root + "/" + entry.name;
            bool ok;
            if (entry.kind == Entry::link) {
                ok = symlink(entry.source.c_str(), target.c_str()) == 0;
            } else {
                if (entry.kind == Entry::folder) {
                    ok = mkdir(target.c_str(), 0755) == 0;
                } else {
                    const int fd = open(target.c_str(), O_WRONLY | O_CREAT, 0644);
                    ok = fd >= 0 && close(fd) == 0;
                }
                ok = ok && mount(entry.source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
            }
            if (!ok) _exit(125);
        }
        if (chroot(m_root.c_str()) != 0 || chdir(m_cwd.c_str()) != 0) _exit(125);
    }

private:
    struct Entry {
        enum Kind { folder, file, link } kind;
        std::string name, source;  // a link's source is its target
    };

    void Collect(const std::string& folder, bool wins) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return;
        while (dirent* item = readdir(dir)) {
            const std::string name = item->d_name;
            const std::string path = folder + name;
            struct stat st;
            if (name == "." || name == ".." || lstat(path.c_str(), &st) != 0 || path == m_root) continue;
            Entry entry{S_ISDIR(st.st_mode) ? Entry::folder : S_ISLNK(st.st_mode) ? Entry::link : Entry::file, name, path};
            if (entry.kind == Entry::link) {
                char target[PATH_MAX];
                const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
                if (n <= 0) continue;
                entry.source.assign(target, static_cast<size_t>(n));
            }
            bool known = false;
            for (Entry& kept : m_entries) {
                if (kept.name != name) continue;
                known = true;
                if (wins) kept = entry;
            }
            if (!known) m_entries.push_back(entry);
        }
        closedir(dir);
    }

    std::string m_root, m_cwd;
    std::vector<Entry> m_entries;
};

TEST(PlayerPaths, AMoviesAbsolutePathsThatNameThePagesOwnFilesReachTheHost) {
    e2e::Screen screen;
    if (!screen.ok()) GTEST_SKIP() << "no X display";
    const std::string title = "player paths";
    Bundle bundle("PlayerPaths");
    const std::string root = bundle.File("root"), top = bundle.File("top"), tmp = bundle.File("tmp");
    for (const std::string& folder : {root, top, top + "/page", top + "/ruffle", tmp})
        std::filesystem::create_directories(folder);
    if (!OwnRoot::Possible(root)) GTEST_SKIP() << "no mount namespace of its own for a process here";
    const std::vector<std::string> paths = {"/index.html", "/page/bridge.js", "/page/logo.png",
                                            "/ruffle/ruffle.js", "/~movie", "/~config.js"};
    for (const std::string& path : paths) std::ofstream(top + path, std::ios::binary) << "host:" << path;
    OwnRoot own(root, top);
    bundle.WritePackage(std::string(QEL_PLAYER_MOVIES) + "/paths.swf", title, 200, 100);
    bundle.Start(tmp, {}, [&] { own.Enter(); });
    const std::string reportPath = bundle.File("report.txt");
    ASSERT_TRUE(WaitFor([&] { return ReadFile(reportPath).find("done") != std::string::npos; }, kFirstFrameMs))
        << bundle.Log();
    std::map<std::string, std::string> results = oldmovie::ReportItems(ReadFile(reportPath), '=');
    for (const std::string& path : paths) EXPECT_EQ(results[path], "host") << path;

    if (const std::vector<Window> forms = screen.WindowsNamed(title); !forms.empty()) screen.RequestClose(forms.front());
    EXPECT_EQ(bundle.Wait(60000), 0) << bundle.Log();
}

}  // namespace
