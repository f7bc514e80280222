// The QuickTime module's command table. A create takes an id only when the movie opened; every
// other command takes the id first, and a wrong count or an unknown id gives its neutral result.
#include "modules/quicktime/qelquicktime.h"

#include "app/recthelper.h"
#include "app/viewplace.h"
#include "modules/quicktime/quicktimecocoa.h"

#include <wx/window.h>

using viewplace::OnMain;

ObjectTable<QuickTime> qelQuickTime::g_mQuickTime;
module_t qelQuickTime::g_module = {qelQuickTime::Initialise, qelQuickTime::Shutdown, nullptr, 0};

namespace {

std::shared_ptr<QuickTime> Find(int argc, int count, qelVariant* argv) {
    return argc == count && argv ? qelQuickTime::g_mQuickTime.Find(ArgInt(argv[0])) : nullptr;
}

qelVariant create(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    if (argc != 5 || !argv || !call) return NewInt(-1);
    const wxString x = ArgString(argv[0]), y = ArgString(argv[1]), w = ArgString(argv[2]), h = ArgString(argv[3]);
    const wxString path = ArgString(argv[4]);
    const int formId = call->formId;
    auto player = std::make_shared<QuickTimeCocoa>();
    const bool opened = OnMain(false, [&] {
        wxWindow* form = viewplace::FindFormWindow(formId);
        wxRect rect;
        if (!form) return false;
        const wxSize client = form->GetClientSize();
        if (!CalcRect(client.x, client.y, x, y, w, h, rect)) return false;
        return player->open(form, rect.x, rect.y, rect.width, rect.height, path);
    });
    if (!opened) return NewInt(-1);
    return NewInt(qelQuickTime::g_mQuickTime.Add(player));
}

// A command of no arguments after the id that answers 0.
template <void (*Work)(QuickTime&)>
qelVariant Action(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 1, argv)) OnMain(0, [&] { Work(*player); return 0; });
    return NewInt(0);
}

void Close(QuickTime& p) { p.close(); }
void Hide(QuickTime& p) { p.hide(); }
void HideControl(QuickTime& p) { p.hideControl(); }
void Play(QuickTime& p) { p.play(); }
void Show(QuickTime& p) { p.show(); }
void ShowControl(QuickTime& p) { p.showControl(); }
void Stop(QuickTime& p) { p.stop(); }

// A getter of an integer.
template <int (QuickTime::*Get)()>
qelVariant IntGetter(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto player = Find(argc, 1, argv);
    if (!player) return NewInt(0);
    return NewInt(OnMain(0, [&] { return ((*player).*Get)(); }));
}

// A setter of an integer, answering 0.
template <void (QuickTime::*Set)(int)>
qelVariant IntSetter(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 2, argv)) {
        const int value = ArgInt(argv[1]);
        OnMain(0, [&] { ((*player).*Set)(value); return 0; });
    }
    return NewInt(0);
}

qelVariant mute(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 2, argv)) {
        const bool muted = ArgBool(argv[1]);
        OnMain(0, [&] { player->mute(muted); return 0; });
    }
    return NewInt(0);
}

qelVariant set_position(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 2, argv)) {
        const int position = ArgInt(argv[1]);
        OnMain(0, [&] { player->set_position(position); return 0; });
    }
    return NewInt(0);
}

qelVariant set_visible(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto player = Find(argc, 2, argv)) {
        const bool visible = ArgBool(argv[1]);
        OnMain(0, [&] { player->set_visible(visible); return 0; });
    }
    return NewInt(0);
}

qelVariant get_isInstalled(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto player = Find(argc, 1, argv);
    return NewBool(player && player->get_isInstalled());
}

qelVariant get_visible(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto player = Find(argc, 1, argv);
    if (!player) return NewBool(false);
    return NewBool(OnMain(false, [&] { return player->get_visible(); }));
}

}  // namespace

module_t* qelQuickTime::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelQuickTime::Initialise() {
    ModuleAddCommand(g_module, "qel.QuickTime.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.close", Action<Close>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.hide", Action<Hide>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.hideControl", Action<HideControl>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.mute", mute, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.play", Action<Play>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.show", Action<Show>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.showControl", Action<ShowControl>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.stop", Action<Stop>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_duration", IntGetter<&QuickTime::get_duration>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_height", IntGetter<&QuickTime::get_height>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.set_height", IntSetter<&QuickTime::set_height>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_isInstalled", get_isInstalled, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_position", IntGetter<&QuickTime::get_position>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.set_position", set_position, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_visible", get_visible, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.set_visible", set_visible, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_width", IntGetter<&QuickTime::get_width>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.set_width", IntSetter<&QuickTime::set_width>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_x", IntGetter<&QuickTime::get_x>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.set_x", IntSetter<&QuickTime::set_x>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.get_y", IntGetter<&QuickTime::get_y>, ProxyCallback);
    ModuleAddCommand(g_module, "qel.QuickTime.set_y", IntSetter<&QuickTime::set_y>, ProxyCallback);
    return true;
}

void qelQuickTime::Shutdown() {
    const auto players = g_mQuickTime.Snapshot();
    RunOnMainThread([&] {
        for (const auto& entry : players)
            if (auto* player = dynamic_cast<QuickTimeCocoa*>(entry.second.get())) player->Forget();
    }, viewplace::kViewWorkTimeoutMs);
    g_mQuickTime.Clear();
    ModuleClear(g_module);
}
