// The Input module's command table: the Mouse family, then the Joystick constants.
#include "modules/input/qelinput.h"

#include "core/commandcentre.h"
#include "core/moduleframe.h"
#include "modules/input/mouse.h"

namespace {

ObjectTable<Mouse> g_mMouse;

std::shared_ptr<Mouse> Find(int argc, qelVariant* argv, int count) {
    return argc == count && argv ? g_mMouse.Find(ArgInt(argv[0])) : nullptr;
}

qelVariant create(const vorn4CallInfo_t*, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_mMouse.Add(std::make_shared<Mouse>()));
}

qelVariant generateEvent(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto mouse = Find(argc, argv, 5))
        mouse->generateEvent(ArgString(argv[1]), ArgInt(argv[2]), ArgInt(argv[3]), ArgBool(argv[4]));
    return NewInt(0);
}

qelVariant getPosition(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    qelVariant result = qelVariantNewArray();
    if (auto mouse = Find(argc, argv, 1))
        for (int value : mouse->getPosition()) qelVariantArrayAdd(result, NewInt(value));
    return result;
}

// The form of that name must be open (it is not used otherwise).
bool FormOpen(qelVariant name) { return CommandCentre::GetSingleton()->FindForm(ArgString(name)) != nullptr; }

qelVariant hide(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto mouse = Find(argc, argv, 2);
    if (mouse && FormOpen(argv[1])) mouse->hide();
    return NewInt(0);
}

qelVariant setPosition(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto mouse = Find(argc, argv, 3)) mouse->setPosition(ArgInt(argv[1]), ArgInt(argv[2]));
    return NewInt(0);
}

qelVariant show(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto mouse = Find(argc, argv, 2);
    if (mouse && FormOpen(argv[1])) mouse->show();
    return NewInt(0);
}

qelVariant joystickCreate(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }
qelVariant joystickConstant(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }

}  // namespace

module_t qelInput::g_module = {qelInput::Initialise, qelInput::Shutdown, nullptr, 0};

module_t* qelInput::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelInput::Initialise() {
    ModuleAddCommand(g_module, "qel.Input.Mouse.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Mouse.generateEvent", generateEvent, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Mouse.getPosition", getPosition, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Mouse.hide", hide, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Mouse.setPosition", setPosition, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Mouse.show", show, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Joystick.create", joystickCreate, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Joystick.disable", joystickConstant, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Joystick.enable", joystickConstant, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Input.Joystick.setKey", joystickConstant, ProxyCallback);
    return true;
}

void qelInput::Shutdown() {
    // The cursor comes back with the module's end.
    Mouse::ShowAll();
    g_mMouse.Clear();
    ModuleClear(g_module);
}
