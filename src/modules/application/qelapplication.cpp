// The Application module's command table: the application commands, then the Library family;
// the Kiosk, Timer and Screensaver families follow (inertfamilies.cpp).
#include "modules/application/qelapplication.h"

#include "core/moduleframe.h"
#include "modules/application/application.h"
#include "modules/application/inertfamilies.h"
#include "modules/application/library.h"
#include "modules/application/speech.h"

namespace {

ObjectTable<Application> g_mApplication;
ObjectTable<Library> g_mLibrary;

// The Application named by the first argument when the call has exactly count arguments.
std::shared_ptr<Application> Find(int argc, qelVariant* argv, int count) {
    return argc == count && argv ? g_mApplication.Find(ArgInt(argv[0])) : nullptr;
}

// The text queries: Null for exactly the not-found marker.
qelVariant TextOrNull(const wxString& text) {
    return text == kNotFound ? qelVariantNewNull() : NewString(text);
}

qelVariant create(const vorn4CallInfo_t* call, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_mApplication.Add(std::make_shared<Application>(call->formId, call->instanceId)));
}

// The commands that take only the id and give 0.
template <void (Application::*operation)()>
qelVariant Plain(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 1)) (application.get()->*operation)();
    return NewInt(0);
}

qelVariant createForm(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto application = Find(argc, argv, 8);
    if (!application) return NewBool(false);
    return NewBool(application->createForm(ArgString(argv[1]), ArgString(argv[2]), ArgString(argv[3]), ArgInt(argv[4]),
                                           ArgInt(argv[5]), ArgInt(argv[6]), ArgInt(argv[7])));
}

qelVariant delay(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 2)) application->delay(ArgInt(argv[1]));
    return NewInt(0);
}

qelVariant exit(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 3)) application->exit(ArgString(argv[1]), ArgString(argv[2]));
    return NewInt(0);
}

qelVariant exitWithCode(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 2)) application->exitWithCode(ArgInt(argv[1]));
    return NewInt(0);
}

qelVariant getCMDParams(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto application = Find(argc, argv, 2);
    return application ? TextOrNull(application->getCMDParams(ArgInt(argv[1]))) : NewString("");
}

template <wxString (Application::*query)(const wxString&)>
qelVariant NamedText(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto application = Find(argc, argv, 2);
    return application ? TextOrNull((application.get()->*query)(ArgString(argv[1]))) : NewString("");
}

qelVariant getFormNames(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto application = Find(argc, argv, 1);
    return NewStringArray(application ? application->getFormNames() : std::vector<wxString>());
}

qelVariant init(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }

qelVariant minimizeToTray(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 2)) application->minimizeToTray(ArgBool(argv[1]));
    return NewInt(0);
}

qelVariant printVar(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 3)) application->printVar(ArgString(argv[1]), ArgBool(argv[2]));
    return NewInt(0);
}

qelVariant say(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 2)) application->say(ArgString(argv[1]), call->async != 0);
    return NewInt(0);
}

qelVariant setEnvVar(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 3)) application->setEnvVar(ArgString(argv[1]), ArgString(argv[2]));
    return NewInt(0);
}

qelVariant shake(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 2)) application->shake(ArgInt(argv[1]));
    return NewInt(0);
}

template <wxString (Application::*query)()>
qelVariant Text(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto application = Find(argc, argv, 1);
    return NewString(application ? (application.get()->*query)() : wxString());
}

qelVariant get_isMinimized(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto application = Find(argc, argv, 1);
    return NewBool(application ? application->get_isMinimized() : true);
}

qelVariant set_title(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 2)) application->set_title(ArgString(argv[1]));
    return NewInt(0);
}

qelVariant set_windowStaysOnTop(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto application = Find(argc, argv, 2)) application->set_windowStaysOnTop(ArgBool(argv[1]));
    return NewInt(0);
}

qelVariant set_ieversion(const vorn4CallInfo_t*, int, qelVariant*) { return NewBool(false); }

// The Library family.

std::shared_ptr<Library> FindLibrary(int argc, qelVariant* argv, int count) {
    return argc == count && argv ? g_mLibrary.Find(ArgInt(argv[0])) : nullptr;
}

qelVariant libraryCreate(const vorn4CallInfo_t* call, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_mLibrary.Add(std::make_shared<Library>(call->formId, call->instanceId)));
}

// A bool result, reported by event when the call is asynchronous.
qelVariant Reported(const vorn4CallInfo_t* call, Library& library, bool ok) {
    if (call->async) {
        if (ok) library.SendCompleteEvent(wxString());
        else library.SendIOErrorEvent();
    }
    return NewBool(ok);
}

qelVariant extractAllToDir(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    auto library = FindLibrary(argc, argv, 2);
    if (!library) return NewBool(false);
    if (ArgHoldsNul(argv[1])) return Reported(call, *library, false);
    return Reported(call, *library, library->extractAllToDir(ArgString(argv[1])));
}

qelVariant extractAllToExecPath(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    auto library = FindLibrary(argc, argv, 1);
    if (!library) return NewBool(false);
    return Reported(call, *library, library->extractAllToExecPath());
}

qelVariant extractToExecPath(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    auto library = FindLibrary(argc, argv, 3);
    if (!library) return NewBool(false);
    if (ArgHoldsNul(argv[1]) || ArgHoldsNul(argv[2])) return Reported(call, *library, false);
    return Reported(call, *library, library->extractToExecPath(ArgString(argv[1]), ArgString(argv[2])));
}

qelVariant extractToFile(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    auto library = FindLibrary(argc, argv, 3);
    if (!library) return NewBool(false);
    if (ArgHoldsNul(argv[1]) || ArgHoldsNul(argv[2])) return Reported(call, *library, false);
    return Reported(call, *library, library->extractToFile(ArgString(argv[1]), ArgString(argv[2])));
}

qelVariant extractToVar(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    auto library = FindLibrary(argc, argv, 2);
    if (!library) return NewString("");
    const wxString text = library->extractToVar(ArgString(argv[1]));
    if (call->async) {
        if (text.empty()) library->SendIOErrorEvent();
        else library->SendCompleteEvent(text);
    }
    return NewString(text);
}

}  // namespace

module_t qelApplication::g_module = {qelApplication::Initialise, qelApplication::Shutdown, nullptr, 0};

module_t* qelApplication::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelApplication::Initialise() {
    ModuleClear(g_module);
    g_module.Initialise = Initialise;
    g_module.Shutdown = Shutdown;
    auto add = [](const char* name, command_fn command) { ModuleAddCommand(g_module, name, command, ProxyCallback); };
    add("qel.Application.create", create);
    add("qel.Application.bringToFront", Plain<&Application::bringToFront>);
    add("qel.Application.createForm", createForm);
    add("qel.Application.delay", delay);
    add("qel.Application.doEvents", Plain<&Application::doEvents>);
    add("qel.Application.enableExitHandler", Plain<&Application::enableExitHandler>);
    add("qel.Application.exit", exit);
    add("qel.Application.exitWithCode", exitWithCode);
    add("qel.Application.getCMDParams", getCMDParams);
    add("qel.Application.getEnvVar", NamedText<&Application::getEnvVar>);
    add("qel.Application.getFormNames", getFormNames);
    add("qel.Application.getGlobalVar", NamedText<&Application::getGlobalVar>);
    add("qel.Application.getSecureVar", NamedText<&Application::getSecureVar>);
    add("qel.Application.init", init);
    add("qel.Application.maximize", Plain<&Application::maximize>);
    add("qel.Application.minimize", Plain<&Application::minimize>);
    add("qel.Application.minimizeToTray", minimizeToTray);
    add("qel.Application.printVar", printVar);
    add("qel.Application.restore", Plain<&Application::restore>);
    add("qel.Application.say", say);
    add("qel.Application.sendToBack", Plain<&Application::sendToBack>);
    add("qel.Application.setEnvVar", setEnvVar);
    add("qel.Application.shake", shake);
    add("qel.Application.get_filename", Text<&Application::get_filename>);
    add("qel.Application.get_isMinimized", get_isMinimized);
    add("qel.Application.get_path", Text<&Application::get_path>);
    add("qel.Application.get_title", Text<&Application::get_title>);
    add("qel.Application.set_title", set_title);
    add("qel.Application.set_windowStaysOnTop", set_windowStaysOnTop);
    add("qel.Application.set_ieversion", set_ieversion);

    add("qel.Application.Library.create", libraryCreate);
    add("qel.Application.Library.extractAllToDir", extractAllToDir);
    add("qel.Application.Library.extractAllToExecPath", extractAllToExecPath);
    add("qel.Application.Library.extractToExecPath", extractToExecPath);
    add("qel.Application.Library.extractToFile", extractToFile);
    add("qel.Application.Library.extractToVar", extractToVar);

    inertfamilies::Register(g_module);
    return true;
}

void qelApplication::Shutdown() {
    g_mApplication.Clear();
    g_mLibrary.Clear();
    SpeechEspeak::ShutdownEngine();
    ModuleClear(g_module);
}

void qelApplication::DispatchAppEvents(const wxString& name, const wxString& data) {
    for (const auto& entry : g_mApplication.Snapshot()) entry.second->SendEvent(name, data);
}

void qelApplication::DispatchAppEventsToForm(int formId, const wxString& name, const wxString& data) {
    for (const auto& entry : g_mApplication.Snapshot())
        if (entry.second->formId == formId) entry.second->SendEvent(name, data);
}
