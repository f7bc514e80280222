// The Video module's command table.
#include "modules/video/qelvideo.h"

#include "app/recthelper.h"
#include "app/viewplace.h"

#include <wx/window.h>

using viewplace::OnMain;

ObjectTable<QuickTimeCocoa> qelVideo::g_mVideo;
module_t qelVideo::g_module = {qelVideo::Initialise, qelVideo::Shutdown, nullptr, 0};

namespace {

std::shared_ptr<QuickTimeCocoa> Find(int argc, int count, qelVariant* argv) {
    return argc == count && argv ? qelVideo::g_mVideo.Find(ArgInt(argv[0])) : nullptr;
}

// The id is taken once the rectangle is known, whatever the opening of the movie gives.
qelVariant create(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    if (argc != 5 || !argv || !call) return NewInt(-1);
    const wxString x = ArgString(argv[0]), y = ArgString(argv[1]), w = ArgString(argv[2]), h = ArgString(argv[3]);
    const wxString path = ArgString(argv[4]);
    const int formId = call->formId;
    int id = -1;
    RunOnMainThread([&] {
        wxWindow* form = viewplace::FindFormWindow(formId);
        wxRect rect;
        if (!form) return;
        const wxSize client = form->GetClientSize();
        if (!CalcRect(client.x, client.y, x, y, w, h, rect)) return;
        auto player = std::make_shared<QuickTimeCocoa>();
        id = qelVideo::g_mVideo.Add(player);
        player->open(form, rect.x, rect.y, rect.width, rect.height, path);
    }, viewplace::kViewWorkTimeoutMs);
    return NewInt(id);
}

template <void (*Work)(QuickTimeCocoa&)>
qelVariant Action(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 1, argv)) OnMain(0, [&] { Work(*player); return 0; });
    return NewInt(0);
}

void Close(QuickTimeCocoa& p) { p.close(); }
void Play(QuickTimeCocoa& p) { p.play(); }
void Pause(QuickTimeCocoa& p) { p.pause(); }
void Stop(QuickTimeCocoa& p) { p.stop(); }

template <int (QuickTimeCocoa::*Get)()>
qelVariant IntGetter(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto player = Find(argc, 1, argv);
    if (!player) return NewInt(0);
    return NewInt(OnMain(0, [&] { return ((*player).*Get)(); }));
}

template <void (QuickTimeCocoa::*Set)(int)>
qelVariant IntSetter(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 2, argv)) {
        const int value = ArgInt(argv[1]);
        OnMain(0, [&] { ((*player).*Set)(value); return 0; });
    }
    return NewInt(0);
}

qelVariant open(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 2, argv)) {
        const wxString path = ArgString(argv[1]);
        OnMain(false, [&] { return player->load(path); });
    }
    return NewInt(0);
}

// Volume and duration pass through single precision.
qelVariant get_volume(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto player = Find(argc, 1, argv);
    if (!player) return NewDouble(0);
    return NewDouble(OnMain(0.0f, [&] { return player->get_volume(); }));
}

qelVariant set_volume(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 2, argv)) {
        const float volume = static_cast<float>(ArgDouble(argv[1]));
        OnMain(0, [&] { player->set_volume(volume); return 0; });
    }
    return NewInt(0);
}

qelVariant get_duration(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto player = Find(argc, 1, argv);
    if (!player) return NewDouble(0);
    const int duration = OnMain(0, [&] { return player->get_duration(); });
    return NewDouble(static_cast<double>(static_cast<float>(duration)));
}

}  // namespace

module_t* qelVideo::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelVideo::Initialise() {
    ModuleAddCommand(g_module, "qel.Video.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.open", open, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.close", Action<Close>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.play", Action<Play>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.pause", Action<Pause>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.stop", Action<Stop>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.get_volume", get_volume, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.set_volume", set_volume, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.get_x", IntGetter<&QuickTimeCocoa::get_x>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.set_x", IntSetter<&QuickTimeCocoa::set_x>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.get_y", IntGetter<&QuickTimeCocoa::get_y>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.set_y", IntSetter<&QuickTimeCocoa::set_y>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.get_width", IntGetter<&QuickTimeCocoa::get_width>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.set_width", IntSetter<&QuickTimeCocoa::set_width>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.get_height", IntGetter<&QuickTimeCocoa::get_height>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.set_height", IntSetter<&QuickTimeCocoa::set_height>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Video.get_duration", get_duration, ProxyCallback);
    return true;
}

void qelVideo::Shutdown() {
    const auto players = g_mVideo.Snapshot();
    RunOnMainThread([&] {
        for (const auto& entry : players) entry.second->Forget();
    }, viewplace::kViewWorkTimeoutMs);
    g_mVideo.Clear();
    ModuleClear(g_module);
}
