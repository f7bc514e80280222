// The Zip module's command table.
#include "modules/zip/qelzip.h"

#include "core/moduleframe.h"
#include "modules/zip/zipper.h"

namespace {

ObjectTable<Zipper> g_mZipper;

qelVariant create(const vorn4CallInfo_t*, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_mZipper.Add(std::make_shared<Zipper>()));
}

qelVariant zipFolder(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto zipper = argc == 3 && argv && !ArgsHoldNul(argv, {1, 2}) ? g_mZipper.Find(ArgInt(argv[0])) : nullptr;
    if (!zipper) return NewBool(false);
    return NewBool(zipper->Zip(ArgUtf8(argv[1]), ArgUtf8(argv[2])));
}

qelVariant unzipFolder(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto zipper = argc == 3 && argv && !ArgsHoldNul(argv, {1, 2}) ? g_mZipper.Find(ArgInt(argv[0])) : nullptr;
    if (!zipper) return NewInt(0);
    return NewInt(zipper->Unzip(ArgUtf8(argv[1]), ArgUtf8(argv[2])) ? 1 : 0);
}

}  // namespace

module_t qelZip::g_module = {qelZip::Initialise, qelZip::Shutdown, nullptr, 0};

module_t* qelZip::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelZip::Initialise() {
    ModuleAddCommand(g_module, "qel.Zip.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Zip.zip", zipFolder, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Zip.unzip", unzipFolder, ProxyCallback);
    return true;
}

void qelZip::Shutdown() {
    g_mZipper.Clear();
    ModuleClear(g_module);
}
