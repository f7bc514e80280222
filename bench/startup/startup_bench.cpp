// The runtime started on generated application bundles (packages of 1, 2, 4 and 8 forms written
// by qelpack, each form playing a small movie of its own colour written by swfmovie), seen from
// outside, each figure beside its anchor:
//   - start to the first frame on the screen (the form's colour at its place): the runtime with
//     the player plug-in beside plainview (one GTK window, one WebKitGTK 4.0 view playing the
//     player's page with the same Ruffle), and with the stand-in plug-in beside plainframe (one
//     wxGTK frame of the colour);
//   - memory: the proportional set size (smaps_rollup) of the runtime and of all its web
//     processes with 1, 2, 4 and 8 forms, and the start to the last form's first frame; with one
//     form, beside that of plainview and its processes; and the same a minute later, the forms'
//     still movies having played on (what their pages' frames leave behind until it is collected);
//   - the processor time of the runtime's own process while its movie plays, beside plainview's,
//     and that of the web and network processes each one started.
// Needs a display (scripts/bench.sh starts Xvfb with a window manager). Each run starts its
// program afresh; the times are wall times from fork to the colour seen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 200, kHeight = 150;
constexpr int kWaitMs = 120000;  // the bound of a start that hangs

// Form i: its place on the screen and its movie's colour.
int FormX(int i) { return 40 + (i % 4) * 300; }
int FormY(int i) { return 60 + (i / 4) * 300; }
unsigned FormColour(int i) { return 0x2a905a + unsigned(i) * 0x0b0000; }

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A bundle of count forms in a folder of its own, with the player's plug-in or the stand-in's.
struct App {
    std::string folder, exe;
    ~App() {
        if (!folder.empty()) fs::remove_all(folder);
    }
};
// The first form may play a movie of its own (copied) at a size of its own; the others play
// swfmovie's still movie of their colour.
struct FirstForm {
    std::string movie;
    int width = kWidth, height = kHeight;
};
std::unique_ptr<App> MakeApp(int count, bool standin, const FirstForm& first = FirstForm()) {
    auto app = std::make_unique<App>();
    char name[] = "/tmp/qel-startup-bench-XXXXXX";
    if (!mkdtemp(name)) return nullptr;
    app->folder = name;
    std::string forms;
    for (int i = 0; i < count; ++i) {
        char colour[8];
        std::snprintf(colour, sizeof colour, "%06x", FormColour(i));
        const std::string movie = app->folder + "/form" + std::to_string(i) + ".swf";
        const bool own = i == 0 && !first.movie.empty();
        std::error_code error;
        if (own ? !fs::copy_file(first.movie, movie, error)
                : !Sh(Quoted(QEL_SWFMOVIE) + " --version 10 --size 200x150 --rate 30 --fill --bg " + colour +
                      " --text 'handshake\\nbg " + colour + "\\ninvalidate' -o " + Quoted(movie) + " >/dev/null"))
            return nullptr;
        const int width = i == 0 ? first.width : kWidth, height = i == 0 ? first.height : kHeight;
        forms += std::string(i ? "," : "") + "{ \"version\": 14, \"name\": \"form" + std::to_string(i) +
                 "\", \"title\": \"form " + std::to_string(i) + "\", \"x\": " + std::to_string(FormX(i)) +
                 ", \"y\": " + std::to_string(FormY(i)) + ", \"width\": " + std::to_string(width) +
                 ", \"height\": " + std::to_string(height) + ", \"noCaption\": false, "
                 "\"closeBox\": true, \"visible\": true, \"movie\": \"form" + std::to_string(i) + ".swf\" }";
    }
    std::ofstream(app->folder + "/manifest.json") << "{ \"version\": 15, \"forms\": [" << forms << "] }";
    const std::string bundle = app->folder + "/Bench.app";
    if (!Sh("QEL_BUILD_DIR=" + Quoted(QEL_BUILD_DIR) + " bash " + Quoted(QEL_MAKE_APP) + (standin ? " --standin " : " ") +
            Quoted(app->folder + "/manifest.json") + " " + Quoted(bundle) + " >/dev/null"))
        return nullptr;
    app->exe = bundle + "/Contents/MacOS/Bench";
    fs::create_directories(app->folder + "/home");
    return app;
}

// A program started with a home of its own, ended (with all it started) when the object goes.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::string& home) {
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setpgid(0, 0);
            const std::string log = home + "/log.txt";
            if (FILE* out = std::fopen(log.c_str(), "w")) {
                dup2(fileno(out), STDOUT_FILENO);
                dup2(fileno(out), STDERR_FILENO);
            }
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("XDG_DATA_HOME");
            // The cache folder is this home's: the software renderer keeps its compiled shaders
            // in $XDG_CACHE_HOME, else in the password database's home (not $HOME), which is a
            // user's $HOME but not this child's. WebKit's sandbox lets the web processes write
            // the user's cache folder, so both programs keep their shaders as a user's would.
            setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Process() {
        if (m_pid <= 0) return;
        kill(-m_pid, SIGTERM);
        if (m_ended) return;  // already reaped: only what it started is left
        kill(m_pid, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-m_pid, SIGKILL);
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    pid_t pid() const { return m_pid; }
    bool Alive() {
        if (m_pid <= 0 || m_ended) return false;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid) return true;
        m_ended = true;
        m_status = status;
        return false;
    }
    // How it ended, once Alive() has seen it end.
    std::string Ending() const {
        if (!m_ended) return "still running";
        if (WIFSIGNALED(m_status)) return std::string("killed by signal ") + std::to_string(WTERMSIG(m_status));
        return "exited with status " + std::to_string(WEXITSTATUS(m_status));
    }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
};

// The screen, read around the places of the forms.
class Screen {
public:
    Screen() : m_display(XOpenDisplay(nullptr)) {}
    ~Screen() {
        if (m_display) XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    // Whether the colour shows in the area around the place (a frame of the window manager
    // moves the window a little).
    bool Shows(int x, int y, unsigned colour) {
        const int w = kWidth + 80, h = kHeight + 80;
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image) return false;
        bool found = false;
        for (int py = 0; py < h && !found; py += 4) {
            for (int px = 0; px < w && !found; px += 4) {
                found = (XGetPixel(image, px, py) & 0xffffff) == colour;
            }
        }
        XDestroyImage(image);
        return found;
    }
    // Empty places: nothing of an earlier run may still show.
    bool Clear(int count) {
        for (int i = 0; i < count; ++i)
            if (Shows(FormX(i), FormY(i), FormColour(i))) return false;
        return true;
    }

private:
    Display* m_display;
};
Screen& TheScreen() {
    static Screen screen;
    return screen;
}

// Waits (polling every 2 ms) for the first count forms' colours: the seconds since start, or -1.
double UntilShown(Process& process, int count, Clock::time_point start) {
    std::vector<bool> shown(size_t(count), false);
    int left = count;
    while (Since(start) * 1000 < kWaitMs && process.Alive()) {
        for (int i = 0; i < count; ++i) {
            if (!shown[size_t(i)] && TheScreen().Shows(FormX(i), FormY(i), FormColour(i))) {
                shown[size_t(i)] = true;
                --left;
            }
        }
        if (left == 0) return Since(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

bool WaitClear(int count) {
    const auto start = Clock::now();
    while (!TheScreen().Clear(count)) {
        if (Since(start) > 10) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string MovieFile(const App& app) { return app.folder + "/form0.swf"; }

std::vector<std::string> PlainView(const App& app, int width = kWidth, int height = kHeight) {
    return {QEL_PLAINVIEW, QEL_PLAYER_RESOURCES, MovieFile(app), std::to_string(FormX(0)), std::to_string(FormY(0)),
            std::to_string(width), std::to_string(height)};
}

std::vector<std::string> PlainFrame() {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", FormColour(0));
    return {QEL_PLAINFRAME, std::to_string(FormX(0)), std::to_string(FormY(0)), std::to_string(kWidth),
            std::to_string(kHeight), colour};
}

// The last lines of a program's log in its home.
std::string LogTail(const App& app) {
    std::ifstream in(app.folder + "/home/log.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string tail;
    for (size_t i = lines.size() > 12 ? lines.size() - 12 : 0; i < lines.size(); ++i) tail += "\n    " + lines[i];
    return tail;
}

// The start of one program to its first frame, in seconds; -1 when it did not show, and why.
double StartOnce(const std::vector<std::string>& argv, const App& app, std::string& why) {
    if (!WaitClear(1)) {
        why = "an earlier window still showed after 10 s";
        return -1;
    }
    const auto start = Clock::now();
    Process process(argv, app.folder + "/home");
    const double shown = UntilShown(process, 1, start);
    if (shown < 0)
        why = (process.Alive() ? "no first frame in " + std::to_string(kWaitMs / 1000) + " s"
                               : "it " + process.Ending() + " after " + std::to_string(Since(start)) + " s") +
              "; its log ends:" + LogTail(app);
    return shown;
}

// Argument 0: the player plug-in beside plainview; 1: the stand-in beside plainframe.
void BM_StartToFirstFrame(benchmark::State& state) {
    if (!TheScreen().ok()) return state.SkipWithError("no display");
    const bool standin = state.range(0) == 1;
    auto app = MakeApp(1, standin);
    if (!app) return state.SkipWithError("the bundle was not made");
    const std::vector<std::string> anchor = standin ? PlainFrame() : PlainView(*app);
    std::vector<double> runtime, plain;
    for (auto _ : state) {
        std::string why;
        const std::string which = " (start " + std::to_string(runtime.size() + 1) + ")";
        const double a = StartOnce({app->exe}, *app, why);
        if (a < 0) return state.SkipWithError(("the runtime's first frame did not show" + which + ": " + why).c_str());
        const double b = StartOnce(anchor, *app, why);
        if (b < 0) return state.SkipWithError(("the anchor's first frame did not show" + which + ": " + why).c_str());
        runtime.push_back(a);
        plain.push_back(b);
        state.SetIterationTime(a);
    }
    std::sort(runtime.begin(), runtime.end());
    std::sort(plain.begin(), plain.end());
    const double r = runtime[runtime.size() / 2], p = plain[plain.size() / 2];
    state.counters["runtime_ms"] = r * 1e3;
    state.counters[standin ? "wxframe_ms" : "plainview_ms"] = p * 1e3;
    state.counters["ratio"] = r / p;
}
BENCHMARK(BM_StartToFirstFrame)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The processes below pid (pid included).
void Family(pid_t pid, std::vector<pid_t>& out) {
    out.push_back(pid);
    DIR* proc = opendir("/proc");
    if (!proc) return;
    std::vector<pid_t> children;
    while (dirent* entry = readdir(proc)) {
        const pid_t child = atoi(entry->d_name);
        if (child <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(child) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), {});
        const size_t close = stat.rfind(')');
        if (close != std::string::npos && stat.size() > close + 4 && atoi(stat.c_str() + close + 4) == pid)
            children.push_back(child);
    }
    closedir(proc);
    for (pid_t child : children) Family(child, out);
}

// The proportional set size of a process in KiB (0 when it is gone).
long PssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 4, "Pss:") == 0) return atol(line.c_str() + 4);
    return 0;
}

// The processor time (user and system) of one process, in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (size_t i = close + 2; i <= stat.size(); ++i) {
        if (i == stat.size() || stat[i] == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += stat[i];
        }
    }
    if (fields.size() < 13) return 0;
    return double(atol(fields[11].c_str()) + atol(fields[12].c_str())) / double(sysconf(_SC_CLK_TCK));
}

// The proportional set size of pid and the processes below it, in KiB.
long FamilyPssKb(pid_t pid) {
    std::vector<pid_t> family;
    Family(pid, family);
    long all = 0;
    for (pid_t p : family) all += PssKb(p);
    return all;
}

// The family's memory once it has settled: read every second until it stops falling (a page
// that has just started still holds the memory of compiling the engine until its script engine
// collects it), 30 s at most.
void SettledPss(pid_t pid, long& runtimeKb, long& allKb) {
    auto read = [pid, &runtimeKb] {
        runtimeKb = PssKb(pid);
        return FamilyPssKb(pid);
    };
    allKb = read();
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long now = read();
        if (now >= allKb) break;
        allKb = now;
    }
}

// Starts the program and waits for its first count forms' frames, then for its family's memory to
// settle, and for a minute more (laterKb: the family's memory then): the seconds to the last first
// frame, or -1 (an earlier window still showed, or a form did not show).
double ShownAndSettled(const std::vector<std::string>& argv, const App& app, int count, long& ownKb, long& allKb,
                       long& laterKb) {
    if (!WaitClear(count)) return -1;
    const auto start = Clock::now();
    Process process(argv, app.folder + "/home");
    const double shown = UntilShown(process, count, start);
    if (shown < 0) return shown;
    SettledPss(process.pid(), ownKb, allKb);
    std::this_thread::sleep_for(std::chrono::minutes(1));
    laterKb = FamilyPssKb(process.pid());
    return shown;
}

// Argument: the package's count of forms (the player plug-in).
void BM_Memory(benchmark::State& state) {
    if (!TheScreen().ok()) return state.SkipWithError("no display");
    const int count = int(state.range(0));
    auto app = MakeApp(count, false);
    if (!app) return state.SkipWithError("the bundle was not made");
    long runtimeKb = 0, allKb = 0, laterKb = 0;
    double shown = 0;
    for (auto _ : state) {
        shown = ShownAndSettled({app->exe}, *app, count, runtimeKb, allKb, laterKb);
        if (shown < 0) return state.SkipWithError("a form did not show its first frame");
        state.SetIterationTime(shown);
    }
    state.counters["runtime_and_web_PSS_MB"] = double(allKb) / 1024;
    state.counters["runtime_PSS_MB"] = double(runtimeKb) / 1024;
    state.counters["runtime_and_web_PSS_MB_a_minute_later"] = double(laterKb) / 1024;
    state.counters["last_first_frame_ms"] = shown * 1e3;
    // One form: beside plainview and its processes, playing the same movie.
    if (count != 1) return;
    long plainKb = 0, plainAllKb = 0, plainLaterKb = 0;
    if (ShownAndSettled(PlainView(*app), *app, 1, plainKb, plainAllKb, plainLaterKb) < 0)
        return state.SkipWithError("plainview did not show its first frame");
    state.counters["plainview_and_web_PSS_MB"] = double(plainAllKb) / 1024;
    state.counters["plainview_PSS_MB"] = double(plainKb) / 1024;
    state.counters["plainview_and_web_PSS_MB_a_minute_later"] = double(plainLaterKb) / 1024;
    state.counters["ratio"] = double(allKb) / double(plainAllKb);
    state.counters["ratio_a_minute_later"] = double(laterKb) / double(plainLaterKb);
}
BENCHMARK(BM_Memory)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The processor time over 5 s while the movie plays: of the runtime's own process, beside that of
// plainview's own process playing the same movie, and of the processes each one started (its web
// and network processes). Argument 0: a still, filled stage of 200 x 150; 1: a square moving
// on a stage of 800 x 600 at 30 frames a second (every frame a new picture).
void BM_CpuWhilePlaying(benchmark::State& state) {
    if (!TheScreen().ok()) return state.SkipWithError("no display");
    FirstForm first;
    if (state.range(0) == 1) {
#ifdef QEL_MOVING_MOVIE
        first = {QEL_MOVING_MOVIE, 800, 600};
#else
        return state.SkipWithError("no moving movie (Haxe was not found)");
#endif
    }
    auto app = MakeApp(1, false, first);
    if (!app) return state.SkipWithError("the bundle was not made");
    struct Share {
        double own = -1, started = 0;
    };
    auto measure = [&app](const std::vector<std::string>& argv) {
        Share share;
        if (!WaitClear(1)) return share;
        const auto start = Clock::now();
        Process process(argv, app->folder + "/home");
        if (UntilShown(process, 1, start) < 0) return share;
        std::this_thread::sleep_for(std::chrono::seconds(2));  // past the start's work
        std::vector<pid_t> family;
        Family(process.pid(), family);
        auto started = [&family, &process] {
            double seconds = 0;
            for (pid_t pid : family)
                if (pid != process.pid()) seconds += CpuSeconds(pid);
            return seconds;
        };
        const double before = CpuSeconds(process.pid()), startedBefore = started();
        const auto from = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double took = Since(from);
        share.own = (CpuSeconds(process.pid()) - before) / took;
        share.started = (started() - startedBefore) / took;
        return share;
    };
    Share runtime, plain;
    for (auto _ : state) {
        runtime = measure({app->exe});
        plain = measure(PlainView(*app, first.width, first.height));
        if (runtime.own < 0 || plain.own < 0) return state.SkipWithError("a first frame did not show");
    }
    state.counters["runtime_cpu_percent"] = runtime.own * 100;
    state.counters["plainview_cpu_percent"] = plain.own * 100;
    state.counters["ratio"] = plain.own > 0 ? runtime.own / plain.own : 0;
    state.counters["runtime_web_cpu_percent"] = runtime.started * 100;
    state.counters["plainview_web_cpu_percent"] = plain.started * 100;
    state.counters["web_ratio"] = plain.started > 0 ? runtime.started / plain.started : 0;
}
BENCHMARK(BM_CpuWhilePlaying)->ArgName("moving")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
