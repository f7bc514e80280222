#include "modules/http/qelhttp.h"

#include "core/moduleframe.h"
#include "modules/http/curlhttp.h"

module_t qelHTTP::g_module = {qelHTTP::Initialise, qelHTTP::Shutdown, nullptr, 0};

namespace {

ObjectTable<CurlHttp> g_mHttp;

std::shared_ptr<CurlHttp> Object(int argc, qelVariant* argv, int expected) {
    return argc == expected ? g_mHttp.Find(ArgInt(argv[0])) : nullptr;
}

qelVariant create(const vorn4CallInfo_t* call, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_mHttp.Add(std::make_shared<CurlHttp>(call->formId, call->instanceId)));
}

qelVariant abort(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto http = Object(argc, argv, 1)) http->abort();
    return NewInt(0);
}

qelVariant close(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto http = Object(argc, argv, 1)) http->close();
    return NewInt(0);
}

qelVariant getFile(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto http = Object(argc, argv, 5);
    if (http && !ArgHoldsNul(argv[1]) && !ArgHoldsNul(argv[4]))
        http->getFile(ArgString(argv[1]), ArgString(argv[2]), ArgString(argv[3]), ArgString(argv[4]));
    return NewInt(0);
}

qelVariant getString(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto http = Object(argc, argv, 4)) http->getString(ArgString(argv[1]), ArgString(argv[2]), ArgString(argv[3]));
    return NewInt(0);
}

}  // namespace

module_t* qelHTTP::GetModule() { return &g_module; }

bool qelHTTP::Initialise() {
    // The transfer library itself is set up by the FTP module, which starts first.
    ModuleClear(g_module);
    g_module.Initialise = Initialise;
    g_module.Shutdown = Shutdown;
    ModuleAddCommand(g_module, "qel.HTTP.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.HTTP.abort", abort, ProxyCallback);
    ModuleAddCommand(g_module, "qel.HTTP.close", close, ProxyCallback);
    ModuleAddCommand(g_module, "qel.HTTP.getFile", getFile, ProxyCallback);
    ModuleAddCommand(g_module, "qel.HTTP.getString", getString, ProxyCallback);
    return true;
}

void qelHTTP::Shutdown() {
    // Destroying an object closes its transfer first.
    g_mHttp.Clear();
    ModuleClear(g_module);
    g_module.Initialise = Initialise;
    g_module.Shutdown = Shutdown;
}
