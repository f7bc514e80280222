// The Menu module's command table. The Main family works on the calling form's menu bar; its
// objects name the receivers of the bar's clicks.
#include "modules/menu/qelmenu.h"

#include "core/eventdispatcher.h"
#include "core/moduleframe.h"
#include "modules/forms/formaccess.h"
#include "modules/menu/menubar.h"

#include <wx/frame.h>
#include <wx/menu.h>

namespace {

class Menu : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;
};

class MainMenu : public Menu {
public:
    using Menu::Menu;
};

class ContextMenu : public Menu {
public:
    using Menu::Menu;
};

ObjectTable<MainMenu> g_mMain;
ObjectTable<ContextMenu> g_mContext;  // stays empty on this platform

// Runs work on the calling form's bar when the call has count arguments and its first names a
// MainMenu; always 0.
template <class Work>
qelVariant OnBar(const vorn4CallInfo_t* call, int argc, qelVariant* argv, int count, Work work) {
    if (argc != count || !argv || !call || !g_mMain.Find(ArgInt(argv[0]))) return NewInt(0);
    OnFormWithId(call->formId, 0, [&](VornFormOps& form) {
        if (wxMenuBar* bar = form.GetMenu()) work(*bar, dynamic_cast<wxFrame*>(&form));
        return 0;
    });
    return NewInt(0);
}

qelVariant mainCreate(const vorn4CallInfo_t* call, int argc, qelVariant*) {
    if (argc != 0 || !call) return NewInt(-1);
    return NewInt(g_mMain.Add(std::make_shared<MainMenu>(call->formId, call->instanceId)));
}
qelVariant mainInsertDivider(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    return OnBar(call, argc, argv, 2, [&](wxMenuBar& bar, wxFrame*) { menubar::InsertDivider(bar, ArgString(argv[1])); });
}
qelVariant mainInsertHeader(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    return OnBar(call, argc, argv, 2,
                 [&](wxMenuBar& bar, wxFrame* frame) { menubar::InsertHeader(bar, frame, ArgString(argv[1])); });
}
qelVariant mainInsertItem(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    return OnBar(call, argc, argv, 3,
                 [&](wxMenuBar& bar, wxFrame*) { menubar::InsertItem(bar, ArgString(argv[1]), ArgString(argv[2])); });
}
qelVariant mainItemChecked(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    return OnBar(call, argc, argv, 4, [&](wxMenuBar& bar, wxFrame*) {
        menubar::CheckItem(bar, ArgString(argv[1]), ArgString(argv[2]), ArgBool(argv[3]));
    });
}
qelVariant mainItemEnabled(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    return OnBar(call, argc, argv, 4, [&](wxMenuBar& bar, wxFrame*) {
        menubar::EnableItem(bar, ArgString(argv[1]), ArgString(argv[2]), ArgBool(argv[3]));
    });
}
qelVariant mainRemoveHeader(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    return OnBar(call, argc, argv, 2,
                 [&](wxMenuBar& bar, wxFrame* frame) { menubar::RemoveHeader(bar, frame, ArgString(argv[1])); });
}
qelVariant mainRemoveItem(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    return OnBar(call, argc, argv, 3,
                 [&](wxMenuBar& bar, wxFrame*) { menubar::RemoveItem(bar, ArgString(argv[1]), ArgString(argv[2])); });
}

// No effect on this platform.
qelVariant none(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }
// The Context and Tray families make nothing.
qelVariant noObject(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }
// A Context command on an object of the (empty) Context table.
qelVariant contextCommand(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (argc > 0 && argv) g_mContext.Find(ArgInt(argv[0]));
    return NewInt(0);
}

struct Entry {
    const char* name;
    command_fn command;
};

const Entry kCommands[] = {
    {"qel.Menu.Context.create", noObject},
    {"qel.Menu.Context.disable", contextCommand},
    {"qel.Menu.Context.enable", contextCommand},
    {"qel.Menu.Context.insertDivider", contextCommand},
    {"qel.Menu.Context.insertItem", contextCommand},
    {"qel.Menu.Context.itemChecked", contextCommand},
    {"qel.Menu.Context.itemEnabled", contextCommand},
    {"qel.Menu.Context.itemVisible", contextCommand},
    {"qel.Menu.Context.removeItem", contextCommand},
    {"qel.Menu.Context.set_menuType", contextCommand},
    {"qel.Menu.Main.create", mainCreate},
    {"qel.Menu.Main.insertDivider", mainInsertDivider},
    {"qel.Menu.Main.insertHeader", mainInsertHeader},
    {"qel.Menu.Main.insertItem", mainInsertItem},
    {"qel.Menu.Main.itemChecked", mainItemChecked},
    {"qel.Menu.Main.itemEnabled", mainItemEnabled},
    {"qel.Menu.Main.itemVisible", none},
    {"qel.Menu.Main.removeHeader", mainRemoveHeader},
    {"qel.Menu.Main.removeItem", mainRemoveItem},
    {"qel.Menu.Main.set_menuType", none},
    {"qel.Menu.Tray.create", noObject},
    {"qel.Menu.Tray.hideIcon", none},
    {"qel.Menu.Tray.insertDivider", none},
    {"qel.Menu.Tray.insertItem", none},
    {"qel.Menu.Tray.itemChecked", none},
    {"qel.Menu.Tray.itemEnabled", none},
    {"qel.Menu.Tray.itemVisible", none},
    {"qel.Menu.Tray.removeItem", none},
    {"qel.Menu.Tray.setIcon", none},
    {"qel.Menu.Tray.showBalloon", none},
    {"qel.Menu.Tray.showIcon", none},
    {"qel.Menu.Tray.set_iconHint", none},
    {"qel.Menu.Tray.set_menuType", none},
};

}  // namespace

module_t qelMenu::g_module = {qelMenu::Initialise, qelMenu::Shutdown, nullptr, 0};

module_t* qelMenu::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelMenu::Initialise() {
    for (const Entry& entry : kCommands) ModuleAddCommand(g_module, entry.name, entry.command, ProxyCallback);
    return true;
}

void qelMenu::Shutdown() {
    g_mMain.Clear();
    g_mContext.Clear();
    ModuleClear(g_module);
}

void qelMenu::DispatchMainMenuEventsToForm(int formId, const wxString& name, const wxString& data) {
    // The toolkit has toggled a chosen check item; the mark is the one the movie set.
    if (auto* form = dynamic_cast<VornFormOps*>(CommandCentre::GetSingleton()->GetForm(formId))) {
        if (wxMenuBar* bar = form->GetMenu()) menubar::RestoreMarks(*bar);
    }
    for (const auto& entry : g_mMain.Snapshot()) {
        if (entry.second->formId == formId) entry.second->SendEvent(name, data);
    }
}
