// The runtime with the player plug-in on a package of one form whose movie is an old movie
// (SWF 8): a bundle in a temporary folder, started with its own HOME and temporary folder and
// with QEL_LOADER_REPORT naming the file the movie writes its results to. Shared by the
// loader's gui case and its benchmark.
#pragma once

#include "tools/qelpack/packwriter.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oldmovie {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The items of a movie's report "key<separator>value,...,done", by key.
inline std::map<std::string, std::string> ReportItems(const std::string& report, char separator) {
    std::map<std::string, std::string> items;
    std::stringstream in(report);
    for (std::string item; std::getline(in, item, ',');) {
        const size_t at = item.find(separator);
        if (at != std::string::npos) items[item.substr(0, at)] = item.substr(at + 1);
    }
    return items;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "qeloldmovie.XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A bundle of the runtime with the player plug-in and a package of one form.
class Bundle {
public:
    explicit Bundle(const std::string& name) : m_name(name) {
        m_app = m_dir / (name + ".app");
        fs::create_directories(m_app + "/Contents/MacOS");
        fs::create_directories(Resources());
        fs::copy_file(QEL_RUNTIME_PATH, m_app + "/Contents/MacOS/" + name);
        fs::create_directory_symlink(std::string(QEL_PLAYER_DIR) + "/Flash Player.plugin", Resources() + "/Flash Player.plugin");
        fs::create_directories(m_dir / "home");
    }
    ~Bundle() { Stop(); }
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    std::string Resources() const { return m_app + "/Contents/Resources"; }
    std::string File(const std::string& name) const { return m_dir / name; }

    void WritePackage(const std::string& movie, const std::string& title, int width, int height) {
        fs::copy_file(movie, m_dir / "main.swf");
        const std::string manifest =
            R"({ "version": 15, "forms": [ { "version": 14, "name": "main", "title": ")" + title +
            R"(", "x": 40, "y": 40, "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
            R"(, "noCaption": false, "closeBox": true, "visible": true, "movie": "main.swf" } ] })";
        json_object* json = json_tokener_parse(manifest.c_str());
        if (!json) return;
        const std::string bytes = qelpack::BuildPackage(json, m_dir.path());
        json_object_put(json);
        std::ofstream(Resources() + "/qel.dat", std::ios::binary) << bytes;
    }
    // Starts the runtime with the temporary folder tmp and the report file the movie writes, and
    // the environment variables of extra; inChild runs in the new process before the runtime.
    void Start(const std::string& tmp, const std::vector<std::pair<std::string, std::string>>& extra = {},
               const std::function<void()>& inChild = {}) {
        const std::string exe = m_app + "/Contents/MacOS/" + m_name;
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (inChild) inChild();
            const int log = open(File("runtime.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
                close(log);
            }
            setenv("HOME", File("home").c_str(), 1);
            setenv("TMPDIR", tmp.c_str(), 1);
            setenv("QEL_LOADER_REPORT", File("report.txt").c_str(), 1);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_CACHE_HOME");
            unsetenv("XDG_DATA_HOME");
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            setenv("GDK_BACKEND", "x11", 1);
            // The player's protocol trace and the page's console go to the log, which a failed
            // wait prints: it shows how far the engine came.
            setenv("QEL_PLAYER_CONSOLE", "1", 1);
            for (const auto& [name, value] : extra) setenv(name.c_str(), value.c_str(), 1);
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::string Log() const { return ReadFile(File("runtime.log")); }
    int Wait(int timeoutMs) {
        if (m_pid <= 0) return -1;
        int status = 0;
        if (!WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutMs)) return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    oldmovie::Folder m_dir;
    std::string m_name;
    std::string m_app;
    pid_t m_pid = -1;
};

}  // namespace oldmovie
