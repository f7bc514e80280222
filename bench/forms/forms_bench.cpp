// The window modules on a real form window (needs $DISPLAY): a Forms query through the
// synchronous road beside the empty command's round trip, the same query from another thread
// (marshalled to the main thread, whose loop runs meanwhile), and a long menu built and checked.
#include "app/vornformosx.h"
#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "modules/forms/qelforms.h"
#include "modules/menu/qelmenu.h"
#include "package/packageform.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Does no work of its own, so timing a call of it measures the dispatch alone, the base for
// judging the other figures.
qelVariant Nothing(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }

constexpr CommandRow kCommands[] = {
    {"qel.Bench.nothing", Nothing},
};
module_t* BenchModule() { return ModuleFrame<kCommands>::Get(); }

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// Handles whatever is queued and returns without waiting for more, since FALSE keeps GTK from
// blocking. A caller that waits for something has to call it in a loop.
void Pump() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    wxTheApp->ProcessPendingEvents();
}

// The toolkit on $DISPLAY and one form named "bench" (id 1); null without a display.
VornFormOSX* Form() {
    // The lambda runs once, at the first call. A null result is kept as well, so after a failed
    // start each later benchmark is skipped without another attempt.
    static VornFormOSX* form = [] () -> VornFormOSX* {
        if (!getenv("DISPLAY")) return nullptr;
        // The final 0 leaves a value already in the environment alone. Both variables have to be
        // set before wxEntryStart, because GTK reads them while it initialises.
        setenv("GDK_BACKEND", "x11", 0);
        setenv("NO_AT_BRIDGE", "1", 0);
        // Set before wxEntryStart, which uses an application object that already exists.
        wxApp::SetInstance(new BenchApp);
        static int argc = 1;
        static char name[] = "forms_bench";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return nullptr;
        // A null handler turns wxWidgets assertions off, so no assertion dialog can stop an
        // unattended run.
        wxSetAssertHandler(nullptr);
        CommandCentre* centre = CommandCentre::GetSingleton();
        for (module_t* module : {BenchModule(), qelForms::GetModule(), qelMenu::GetModule()}) {
            module->Initialise();
            centre->RegisterCommands(*module);
        }
        // Static because the form is given its address and lives on after this lambda returns.
        static CPackageForm record;
        record.m_sName = L"bench";
        record.m_sTitle = L"bench";
        record.m_nWidth = 200;
        record.m_nHeight = 150;
        record.m_bVisible = true;
        record.m_nAlpha = 255;
        createParams_t params;
        auto* made = new VornFormOSX(params, nullptr, &record, nullptr, 1, "", wxDefaultPosition, wxDefaultSize,
                                     wxDEFAULT_FRAME_STYLE, "form");
        // Pumps for the full two seconds, so the new window's first events are handled before any
        // timing starts.
        const auto end = Clock::now() + std::chrono::seconds(2);
        while (Clock::now() < end) Pump();
        return made;
    }();
    return form;
}

// The JSON is an array of the command's name followed by its arguments; the reply comes back as
// text.
std::string Call(const std::string& json) { return CommandCentre::GetSingleton()->DispatchCommandUtf8(false, 1, 0, json); }

void BM_EmptyCommand(benchmark::State& state) {
    if (!Form()) return state.SkipWithError("no display");
    for (auto _ : state) benchmark::DoNotOptimize(Call("[\"qel.Bench.nothing\"]"));
}
BENCHMARK(BM_EmptyCommand);

void BM_GetWidthSynchronous(benchmark::State& state) {
    if (!Form()) return state.SkipWithError("no display");
    for (auto _ : state) benchmark::DoNotOptimize(Call("[\"qel.Forms.get_width\",\"bench\"]"));
}
BENCHMARK(BM_GetWidthSynchronous);

// One call at a time from a worker thread; the main thread runs its loop until it is answered.
void BM_GetWidthFromAnotherThread(benchmark::State& state) {
    if (!Form()) return state.SkipWithError("no display");
    std::vector<double> latencies;
    for (auto _ : state) {
        // The worker sets done after writing micros, and micros is read only after the join, so
        // the plain double needs no lock.
        std::atomic<bool> done{false};
        double micros = 0;
        std::thread worker([&] {
            // The clock starts inside the worker, so creating the thread is not counted, while the
            // wait for the main loop is.
            const auto start = Clock::now();
            benchmark::DoNotOptimize(
                CommandCentre::GetSingleton()->DispatchCommandUtf8(true, 1, 0, "[\"qel.Forms.get_width\",\"bench\"]"));
            micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            done = true;
        });
        while (!done) Pump();
        // Joining before done is set would deadlock: the worker waits for the main thread to run
        // its command, and a joining thread pumps no events.
        worker.join();
        latencies.push_back(micros);
        // The library expects seconds: 250 microseconds are passed as 0.00025.
        state.SetIterationTime(micros / 1e6);
    }
    std::sort(latencies.begin(), latencies.end());
    // For an even count this takes the upper of the two middle values: 4 samples give index 2, as
    // 5 do.
    if (!latencies.empty()) state.counters["p50_us"] = latencies[latencies.size() / 2];
}
BENCHMARK(BM_GetWidthFromAnotherThread)->UseManualTime();

// 1,000 items inserted under one header and 1,000 of them checked.
void BM_ThousandItemsInsertedAndChecked(benchmark::State& state) {
    if (!Form()) return state.SkipWithError("no display");
    // Static because the library may enter this function more than once; the menu object is
    // created at the first entry and reused.
    static int object = -1;
    if (object < 0) object = std::atoi(Call("[\"qel.Menu.Main.create\"]").c_str());
    const std::string id = std::to_string(object);
    for (auto _ : state) {
        Call("[\"qel.Menu.Main.insertHeader\"," + id + ",\"Long\"]");
        for (int i = 0; i < 1000; ++i)
            Call("[\"qel.Menu.Main.insertItem\"," + id + ",\"Long\",\"Item " + std::to_string(i) + "\"]");
        for (int i = 0; i < 1000; ++i)
            Call("[\"qel.Menu.Main.itemChecked\"," + id + ",\"Long\",\"Item " + std::to_string(i) + "\",true]");
        // Removing the header is untimed and lets the next iteration insert "Long" afresh. Each
        // iteration times 2001 calls: one header, 1000 inserts and 1000 checks.
        state.PauseTiming();
        Call("[\"qel.Menu.Main.removeHeader\"," + id + ",\"Long\"]");
        Pump();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ThousandItemsInsertedAndChecked)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
