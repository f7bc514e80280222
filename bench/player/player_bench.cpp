// The player plug-in playing a real movie (compiled with Haxe) in a window of the display:
//   - the first frame: NPP_New to the movie's first command at the host (a fresh instance,
//     and so a fresh web process, each time), for the process's first form, which gets the
//     view the plug-in made ready at start-up, and for a further form beside a playing one;
//   - the bridge: the page's synchronous request through the scheme handler and NPN_Evaluate of
//     a command that does nothing, timed in the page over 2000 calls;
//   - a movie's call: 1000 ExternalInterface calls of that command, timed in the movie, beside
//     its anchor, a page's synchronous request in a plain view answered at once (the ratio last);
//   - an event: the host's CallFunction to the movie's callback and its answer;
//   - memory: the resident size of a form's web process, and the growth of this process;
//   - idle processor: the web processes' processor time while a still movie plays, its form
//     shown and hidden.
#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "flashhost/flashhost.h"
#include "flashhost/flashinstance.h"
#include "avm1asm/avm1asm.h"
#include "shownform.h"
#include "platform/swfformat/swfformat.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/init.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_reported{-1};
std::atomic<bool> g_started{false};

qelVariant Nothing(const vorn4CallInfo_t*, int, qelVariant*) { return qelVariantNewNull(); }
qelVariant Started(const vorn4CallInfo_t*, int, qelVariant*) {
    g_started = true;
    return qelVariantNewNull();
}
qelVariant Report(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    g_reported = argc == 1 ? ArgInt(argv[0]) : -2;
    return NewBool(true);
}

constexpr CommandRow kCommands[] = {
    {"qel.Bench.nothing", Nothing},
    {"qel.Bench.report", Report},
    {"qel.Bench.started", Started},
};
module_t* BenchModule() { return ModuleFrame<kCommands>::Get(); }

// Runs the main loop as the runtime's does, sleeping until a source is ready (a sleep between
// polls would add its length to every hop of the page's calls), and looking at done() at least
// every 10 ms.
bool Pump(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const guint tick = g_timeout_add(10, [](gpointer) { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = false;
    for (;;) {
        if (wxAppConsole::GetInstance()) wxAppConsole::GetInstance()->ProcessPendingEvents();
        if ((ok = done()) || Clock::now() > end) break;
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

std::vector<unsigned char> Movie() {
    std::ifstream in(QEL_BENCH_MOVIE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

// The ActionScript 2 movie (AVM1, SWF 8, one frame): 1000 ExternalInterface calls of the empty
// command timed with getTimer, then the milliseconds to qel.Bench.report through a function of
// the page (the movie has no Base64 of its own). Its form number comes in the flashvar "form".
const char kAvm1Calls[] = R"asm(
.macro externalcall         ; ExternalInterface.call: its arguments and their count on the stack
push "flash"
getvariable
push "external"
getmember
push "ExternalInterface"
getmember
push "call"
callmethod
pop
.endm
push "form", "form"
getvariable
tonumber
setvariable
push "start"
gettime
setvariable
push "i", 0
setvariable
loop:
push "i"
getvariable
push 1000
less2
not
if done
push "WyJxZWwuQmVuY2gubm90aGluZyJd", 1, "form"
getvariable
push false, "RuvOnCommand", 5
externalcall
push "i", "i"
getvariable
increment
setvariable
jump loop
done:
push "start"
getvariable
gettime
subtract
push -1
multiply
push "(function (ms) { return RuvOnCommand(false, 1, 1, btoa(JSON.stringify(['qel.Bench.report', ms]))); })", 2
externalcall
stop
)asm";

std::vector<unsigned char> Avm1Movie() {
    std::vector<unsigned char> actions;
    std::string error;
    if (!avm1::Assemble(kAvm1Calls, actions, error)) {
        fprintf(stderr, "the ActionScript 2 movie: %s\n", error.c_str());
        return {};
    }
    // The stage 200 x 150 px: a rectangle of 5 + 4 * 15 bits (0, 4000, 0, 3000 twips).
    std::vector<unsigned char> body;
    swf::AppendRect(body, 15, 0, 4000, 0, 3000);
    body.insert(body.end(), {0, 30, 1, 0});                // 30 frames a second, one frame
    swf::AppendTag(body, 9, {0x1D, 0x2B, 0x3A}, true);  // the background #1d2b3a
    swf::AppendTag(body, 12, actions, true);            // DoAction
    swf::AppendTag(body, 1, {}, true);                  // ShowFrame
    body.insert(body.end(), {0, 0});                    // End
    std::vector<unsigned char> movie = {'F', 'W', 'S', 8};
    swf::AppendU32(movie, static_cast<uint32_t>(body.size() + 8));
    movie.insert(movie.end(), body.begin(), body.end());
    return movie;
}

// The processor time of a process so far (user and system), in seconds.
double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return atol(line.c_str() + 6);
    return 0;
}

// Web processes below this one (the sandbox runs them under bwrap): pid of each.
void WebProcesses(pid_t parent, std::vector<pid_t>& out) {
    DIR* proc = opendir("/proc");
    if (!proc) return;
    std::vector<pid_t> children;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), {});
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.size() < close + 4 || atoi(stat.c_str() + close + 4) != parent) continue;
        children.push_back(pid);
        if (stat.find("(WebKitWebProces") != std::string::npos) out.push_back(pid);
    }
    closedir(proc);
    for (pid_t child : children) WebProcesses(child, out);
}

// A form with its player widget in a window of its own, playing the benchmark movie in a mode.
class Form : public benchplayer::ShownForm {
public:
    using ShownForm::ShownForm;
    bool Start(const std::string& mode, const std::vector<unsigned char>& movie = Movie()) {
        return ShownForm::Start("mode=" + mode + "&form=" + std::to_string(m_id), movie);
    }
    bool Answering() {
        const std::string ping = CommandCentre::MakeEventRequest("ping", 1, "{ }");
        std::string answer;
        return Pump([&] { return CallFunction(ping, answer) && answer == "<string>ack:ping</string>"; }, 120000);
    }
    WebKitWebView* web() { return WEBKIT_WEB_VIEW(widget()); }
    void Shown(bool shown) {
        if (shown) gtk_widget_show_all(window());
        else gtk_widget_hide(window());
    }
};

struct Setup {
    wxInitializer initializer;
    bool ok = false;
    Setup() {
        if (!gtk_init_check(nullptr, nullptr)) return;
        CommandCentre::GetSingleton()->Initialise({BenchModule()});
        // QEL_BENCH_PLAYER names another bundle (an earlier build, for a figure before a change).
        const char* other = getenv("QEL_BENCH_PLAYER");
        ok = FlashHost::GetSingleton()->Initialise(other && *other ? std::string(other)
                                                                   : std::string(QEL_PLAYER_DIR) + "/Flash Player.plugin");
    }
};
Setup& Fixture() {
    static Setup* setup = new Setup();
    return *setup;
}

// One form whose movie plays and answers, kept for the benchmarks that use a running movie.
Form* Running() {
    static Form* form = nullptr;
    if (!form) {
        form = new Form(1);
        if (!form->Start("idle") || !form->Answering()) return nullptr;
    }
    return form;
}

// The first form of the process, made 2 s after the plug-in started (as the runtime's start-up
// takes its time): it gets the view the plug-in made ready then. Runs before any other form.
void BM_FirstFormAfterStartUp(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    static bool first = true;
    if (!first) return state.SkipWithError("only the process's first form gets the ready view");
    first = false;
    Pump([] { return false; }, 2000);
    for (auto _ : state) {
        g_started = false;
        auto form = std::make_unique<Form>(5);
        const auto start = Clock::now();
        if (!form->Start("idle")) return state.SkipWithError("the form did not start");
        if (!Pump([] { return g_started.load(); }, 120000)) return state.SkipWithError("the movie did not start");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_FirstFormAfterStartUp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Each iteration: a new form, from NPP_New to its movie's first command (qel.Bench.started).
void TimeNewForms(benchmark::State& state, int& next) {
    for (auto _ : state) {
        auto form = std::make_unique<Form>(next++);
        g_started = false;
        const auto start = Clock::now();
        if (!form->Start("idle")) return state.SkipWithError("the form did not start");
        if (!Pump([] { return g_started.load(); }, 120000)) return state.SkipWithError("the movie did not start");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_FirstFrame(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    static int next = 10;
    TimeNewForms(state, next);
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// A further form of a running application: NPP_New to the movie's first command while another
// form plays, so that the new form's page joins that form's web process and its engine.
void BM_NextForm(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    if (!Running()) return state.SkipWithError("the running form did not start");
    static int next = 40;
    TimeNewForms(state, next);
}
BENCHMARK(BM_NextForm)->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Runs a script in the page and gives its result as text ("" when it gave none in 120 s).
std::string Evaluate(WebKitWebView* view, const char* script) {
    bool done = false;
    std::string result;
    struct Answer {
        bool* done;
        std::string* text;
    } answer{&done, &result};
    webkit_web_view_evaluate_javascript(
        view, script, -1, nullptr, nullptr, nullptr,
        +[](GObject* object, GAsyncResult* res, gpointer data) {
            auto* a = static_cast<Answer*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), res, nullptr)) {
                gchar* text = jsc_value_to_string(value);
                *a->text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            *a->done = true;
        },
        &answer);
    if (!Pump([&] { return done; }, 120000)) return std::string();
    return result;
}

// The figures the last benchmark sets beside each other.
double g_movieCallMs = 0, g_syncXhrMs = 0;

// The bridge, timed in the page: 2000 synchronous calls of a command that does nothing, in 40
// runs of 50 (the page's clock counts whole milliseconds, too coarse for one call): the median
// of the runs' times per call, and the mean of all.
void BM_Bridge(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    Form* form = Running();
    if (!form) return state.SkipWithError("the movie did not start");
    const char* script =
        "(function () { var t = [], empty = btoa('[\"qel.Bench.nothing\"]'), all = 0;"
        "  for (var run = 0; run < 40; ++run) { var a = performance.now();"
        "    for (var i = 0; i < 50; ++i) RuvOnCommand(false, 1, 1, empty);"
        "    var d = performance.now() - a; all += d; t.push(d / 50); }"
        "  t.sort(function (x, y) { return x - y; });"
        "  return JSON.stringify({ median: (t[19] + t[20]) / 2, mean: all / 2000 }); })()";
    double median = 0, mean = 0;
    for (auto _ : state) {
        const std::string result = Evaluate(form->web(), script);
        if (result.empty()) return state.SkipWithError("the page did not answer");
        median = atof(result.c_str() + result.find(':') + 1);
        mean = atof(result.c_str() + result.rfind(':') + 1);
    }
    state.counters["median_ms"] = median;
    state.counters["mean_ms"] = mean;
}
BENCHMARK(BM_Bridge)->Iterations(3)->Unit(benchmark::kMillisecond);

// A movie's calls, timed in the movie (a fresh form whose movie makes 1000 calls at start).
void BM_MovieCall(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    static int next = 100;
    double each = 0;
    for (auto _ : state) {
        g_reported = -1;
        auto form = std::make_unique<Form>(next++);
        if (!form->Start("calls")) return state.SkipWithError("the form did not start");
        if (!Pump([] { return g_reported.load() >= 0; }, 120000)) return state.SkipWithError("no report");
        each = g_reported.load() / 1000.0;  // the movie reports milliseconds for 1000 calls
    }
    state.counters["ms_per_call"] = each;
    g_movieCallMs = each;
}
BENCHMARK(BM_MovieCall)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same calls from an ActionScript 2 movie (AVM1), played by the engine directly.
void BM_MovieCallAvm1(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    static int next = 200;
    const std::vector<unsigned char> movie = Avm1Movie();
    if (movie.empty()) return state.SkipWithError("the movie was not assembled");
    double each = 0;
    for (auto _ : state) {
        g_reported = -1;
        auto form = std::make_unique<Form>(next++);
        if (!form->Start("calls", movie)) return state.SkipWithError("the form did not start");
        if (!Pump([] { return g_reported.load() >= 0; }, 120000)) return state.SkipWithError("no report");
        each = g_reported.load() / 1000.0;
    }
    state.counters["ms_per_call"] = each;
}
BENCHMARK(BM_MovieCallAvm1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The anchor of a movie's call: a page's synchronous request in a plain view (a context and a
// view of their own in a window, no plug-in), answered at once by the view's scheme handler,
// timed in the page as the bridge is.
void OnPlainScheme(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string body = uri == "plain://app/index.html" ? "<!DOCTYPE html><html><body></body></html>" : "Rundefined";
    GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body.c_str()), gssize(body.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, gint64(body.size()), body[0] == '<' ? "text/html" : "text/plain");
    g_object_unref(stream);
}

void BM_PlainViewSyncXhr(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    static WebKitWebView* view = nullptr;
    if (!view) {
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
        webkit_web_context_set_sandbox_enabled(context, TRUE);
        webkit_web_context_register_uri_scheme(context, "plain", OnPlainScheme, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, "plain");
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "plain");
        view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 200, 150);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        webkit_web_view_load_uri(view, "plain://app/index.html");
        if (!Pump([] { return !webkit_web_view_is_loading(view) && Evaluate(view, "document.readyState") == "complete"; },
                  120000))
            return state.SkipWithError("the plain page did not load");
    }
    const char* script =
        "(function () { var t = [], r = new XMLHttpRequest(), all = 0;"
        "  for (var run = 0; run < 40; ++run) { var a = performance.now();"
        "    for (var i = 0; i < 50; ++i) { r.open('POST', 'plain://app/~call', false);"
        "      r.send('RuvOnCommand(false,1,1,\"WyJxZWwuQmVuY2gubm90aGluZyJd\")'); }"
        "    var d = performance.now() - a; all += d; t.push(d / 50); }"
        "  t.sort(function (x, y) { return x - y; });"
        "  return JSON.stringify({ median: (t[19] + t[20]) / 2, mean: all / 2000 }); })()";
    double median = 0;
    for (auto _ : state) {
        const std::string result = Evaluate(view, script);
        if (result.empty()) return state.SkipWithError("the page did not answer");
        median = atof(result.c_str() + result.find(':') + 1);
    }
    state.counters["median_ms"] = median;
    g_syncXhrMs = median;
}
BENCHMARK(BM_PlainViewSyncXhr)->Iterations(3)->Unit(benchmark::kMillisecond);

// An event: the host's CallFunction, the movie's callback and its answer.
void BM_Event(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    Form* form = Running();
    if (!form) return state.SkipWithError("the movie did not start");
    const std::string request = CommandCentre::MakeEventRequest("onTick", 3, "{ \"n\": 1 }");
    std::string answer;
    for (auto _ : state)
        if (!form->CallFunction(request, answer)) return state.SkipWithError("the call failed");
}
BENCHMARK(BM_Event)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// Memory: the web process of the running form, and this process's growth for each further form.
void BM_Memory(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    Form* form = Running();
    if (!form) return state.SkipWithError("the movie did not start");
    for (auto _ : state) {
        // The form's steady size: a page that has just started still holds the memory of compiling
        // the engine until the script engine collects it, so the figure is read once it stops falling.
        std::vector<pid_t> web;
        WebProcesses(getpid(), web);
        auto Largest = [&web] {
            long largest = 0;
            for (pid_t pid : web) largest = std::max(largest, RssKb(pid));
            return largest;
        };
        long largest = Largest();
        for (int i = 0; i < 30; ++i) {
            Pump([] { return false; }, 1000);
            const long now = Largest();
            if (now >= largest) break;
            largest = now;
        }
        const long before = RssKb(getpid());
        {
            Form second(500);
            if (!second.Start("idle") || !second.Answering()) return state.SkipWithError("a second form did not start");
            std::vector<pid_t> more;
            WebProcesses(getpid(), more);
            long all = 0;
            for (pid_t pid : more) all += RssKb(pid);
            state.counters["second_form_all_web_MB"] = all / 1024.0;
            state.counters["runtime_growth_second_form_MB"] = (RssKb(getpid()) - before) / 1024.0;
        }
        state.counters["web_process_MB"] = largest / 1024.0;
        state.counters["runtime_MB"] = before / 1024.0;
    }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

// The processor a still movie's web processes take (per cent of one core over 5 s), its form
// shown and then hidden (the movie's script runs on, nothing is drawn and no sound is mixed).
void BM_IdleProcessor(benchmark::State& state) {
    if (!Fixture().ok) return state.SkipWithError("no display or no player");
    Form* form = Running();
    if (!form) return state.SkipWithError("the movie did not start");
    auto Busy = [] {
        std::vector<pid_t> web;
        WebProcesses(getpid(), web);
        std::vector<double> before;
        for (pid_t pid : web) before.push_back(CpuSeconds(pid));
        const auto start = Clock::now();
        Pump([] { return false; }, 5000);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        double used = 0;
        for (size_t i = 0; i < web.size(); ++i) used += CpuSeconds(web[i]) - before[i];
        return 100 * used / wall;
    };
    for (auto _ : state) {
        Pump([] { return false; }, 2000);  // past the start's collection of the engine's compile
        state.counters["shown_cpu_percent"] = Busy();
        form->Shown(false);
        Pump([] { return false; }, 1000);
        state.counters["hidden_cpu_percent"] = Busy();
        form->Shown(true);
        if (!form->Answering()) return state.SkipWithError("the movie stopped answering");
    }
}
BENCHMARK(BM_IdleProcessor)->Iterations(1)->Unit(benchmark::kMillisecond);

// The movie's synchronous call of the empty command beside the plain view's synchronous request.
void BM_SideBySide(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (g_movieCallMs <= 0 || g_syncXhrMs <= 0) return state.SkipWithError("a figure is missing");
    state.counters["movie_call_ms"] = g_movieCallMs;
    state.counters["plain_sync_xhr_ms"] = g_syncXhrMs;
    state.counters["ratio"] = g_movieCallMs / g_syncXhrMs;
}
BENCHMARK(BM_SideBySide)->Iterations(1);

}  // namespace
