#include "modules/ftp/qelftp.h"

#include "core/environment.h"
#include "core/moduleframe.h"
#include "core/qelcurl.h"
#include "modules/ftp/curlftp.h"

#include <cstdlib>

module_t qelFTP::g_module = {qelFTP::Initialise, qelFTP::Shutdown, nullptr, 0};

namespace {

ObjectTable<CurlFTP> g_mFTP;

// The session named by the first argument when the count is right and no text argument holds a
// NUL (each is a remote or local path or goes into an FTP command line).
std::shared_ptr<CurlFTP> Session(int argc, qelVariant* argv, int expected) {
    if (argc != expected) return nullptr;
    for (int i = 1; i < argc; ++i)
        if (ArgHoldsNul(argv[i])) return nullptr;
    return g_mFTP.Find(ArgInt(argv[0]));
}

qelVariant Zero() { return NewInt(0); }

qelVariant EntryRows(const std::vector<ftpEntry_s>& entries, bool folders) {
    qelVariant rows = qelVariantNewArray();
    for (const auto& entry : entries) {
        qelVariantArrayAdd(rows, NewStringArray(std::vector<wxString>{entry.name, entry.date, folders ? wxString("0") : entry.size,
                                                                      entry.attribs, entry.owner, entry.group}));
    }
    return rows;
}

qelVariant create(const vorn4CallInfo_t* call, int argc, qelVariant* argv) {
    if (argc != 2 || ArgHoldsNul(argv[0])) return NewInt(-1);
    return NewInt(g_mFTP.Add(std::make_shared<CurlFTP>(ArgString(argv[0]), ArgInt(argv[1]), call->formId, call->instanceId)));
}

#define QEL_FTP_ACTION0(fn)                                                  \
    qelVariant fn(const vorn4CallInfo_t*, int argc, qelVariant* argv) {      \
        if (auto session = Session(argc, argv, 1)) session->fn();            \
        return Zero();                                                       \
    }
#define QEL_FTP_ACTION1(fn, method)                                          \
    qelVariant fn(const vorn4CallInfo_t*, int argc, qelVariant* argv) {      \
        if (auto session = Session(argc, argv, 2)) session->method(ArgString(argv[1])); \
        return Zero();                                                       \
    }
#define QEL_FTP_ACTION2(fn)                                                  \
    qelVariant fn(const vorn4CallInfo_t*, int argc, qelVariant* argv) {      \
        if (auto session = Session(argc, argv, 3)) session->fn(ArgString(argv[1]), ArgString(argv[2])); \
        return Zero();                                                       \
    }
#define QEL_FTP_TEXT_QUERY(fn)                                               \
    qelVariant fn(const vorn4CallInfo_t*, int argc, qelVariant* argv) {      \
        wxString text;                                                       \
        if (auto session = Session(argc, argv, 2)) session->fn(ArgString(argv[1]), text); \
        return NewString(text);                                              \
    }

QEL_FTP_ACTION0(abort)
QEL_FTP_ACTION0(close)
QEL_FTP_ACTION1(chDir, chDir)
QEL_FTP_ACTION1(deleteDir, deleteDir)
QEL_FTP_ACTION1(deleteFile, deleteFile)
QEL_FTP_ACTION1(makeDir, makeDir)
QEL_FTP_ACTION1(set_account, set_account)
QEL_FTP_ACTION1(set_currentFolder, set_currentFolder)
QEL_FTP_ACTION2(getFile)
QEL_FTP_ACTION2(login)
QEL_FTP_ACTION2(moveFile)
QEL_FTP_ACTION2(renameFile)
QEL_FTP_ACTION2(sendFile)
QEL_FTP_TEXT_QUERY(getDirAttribs)
QEL_FTP_TEXT_QUERY(getDirDateTime)
QEL_FTP_TEXT_QUERY(getFileAttribs)
QEL_FTP_TEXT_QUERY(getFileDateTime)

qelVariant dirExists(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 2);
    return NewBool(session && session->dirExists(ArgString(argv[1])));
}

qelVariant fileExists(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 2);
    return NewBool(session && session->fileExists(ArgString(argv[1])));
}

qelVariant getFileList(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    std::vector<ftpEntry_s> entries;
    if (auto session = Session(argc, argv, 1)) session->getFileList(entries);
    return EntryRows(entries, false);
}

qelVariant getFolderList(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    std::vector<ftpEntry_s> entries;
    if (auto session = Session(argc, argv, 1)) session->getFolderList(entries);
    return EntryRows(entries, true);
}

qelVariant getFileSize(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    int64_t size = 0;
    if (auto session = Session(argc, argv, 2)) session->getFileSize(ArgString(argv[1]), size);
    return qelVariantNewInt64(size);
}

qelVariant sendCommand(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    wxString reply;
    if (auto session = Session(argc, argv, 2)) session->sendCommand(ArgString(argv[1]), reply);
    return NewString(reply);
}

qelVariant setProxy(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto session = Session(argc, argv, 6))
        session->setProxy(ArgString(argv[1]), ArgString(argv[2]), ArgInt(argv[3]), ArgString(argv[4]), ArgString(argv[5]));
    return Zero();
}

qelVariant get_bytesTransferred(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 1);
    return qelVariantNewInt64(session ? session->get_bytesTransferred() : -1);
}

qelVariant get_currentFolder(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 1);
    return NewString(session ? session->get_currentFolder() : wxString());
}

qelVariant get_error(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 1);
    return NewString(session ? session->get_error() : wxString());
}

qelVariant get_isConnected(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 1);
    return NewBool(session && session->get_isConnected());
}

qelVariant get_lastReply(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 1);
    return NewString(session ? session->get_lastReply() : wxString());
}

qelVariant get_loggerData(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto session = Session(argc, argv, 1);
    return NewString(session ? session->get_loggerData() : wxString());
}

}  // namespace

module_t* qelFTP::GetModule() { return &g_module; }

bool qelFTP::Initialise() {
    ModuleClear(g_module);
    g_module.Initialise = Initialise;
    g_module.Shutdown = Shutdown;
    QEL::Curl::Initialise();
    const std::string password = QEL::GetEnvOr("QEL_FTP_ANONYMOUS_PASSWORD");
    if (!password.empty()) CurlFTP::SetDefaultAnonymousPassword(wxString::FromUTF8(password));
    ModuleAddCommand(g_module, "qel.FTP.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.abort", abort, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.chDir", chDir, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.close", close, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.deleteDir", deleteDir, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.deleteFile", deleteFile, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.dirExists", dirExists, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.fileExists", fileExists, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getDirAttribs", getDirAttribs, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getDirDateTime", getDirDateTime, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getFile", getFile, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getFileAttribs", getFileAttribs, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getFileDateTime", getFileDateTime, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getFileList", getFileList, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getFileSize", getFileSize, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.getFolderList", getFolderList, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.login", login, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.makeDir", makeDir, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.moveFile", moveFile, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.renameFile", renameFile, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.sendCommand", sendCommand, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.sendFile", sendFile, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.setProxy", setProxy, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.set_account", set_account, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.get_bytesTransferred", get_bytesTransferred, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.get_currentDir", get_currentFolder, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.set_currentDir", set_currentFolder, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.get_error", get_error, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.get_isConnected", get_isConnected, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.get_lastReply", get_lastReply, ProxyCallback);
    ModuleAddCommand(g_module, "qel.FTP.get_loggerData", get_loggerData, ProxyCallback);
    return true;
}

void qelFTP::Shutdown() {
    // Destroying a session closes it and stops its transfer.
    g_mFTP.Clear();
    ModuleClear(g_module);
    g_module.Initialise = Initialise;
    g_module.Shutdown = Shutdown;
}
