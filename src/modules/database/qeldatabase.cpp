// The Database module's command table.
#include "modules/database/qeldatabase.h"

#include "core/moduleframe.h"
#include "modules/database/dbmysql.h"
#include "modules/database/dbsqlite.h"

#include <mysql.h>

namespace {

ObjectTable<DbMySQL> g_mMySQL;
ObjectTable<DbSQLite> g_mSQLite;

template <class T>
std::shared_ptr<T> Find(ObjectTable<T>& table, int argc, qelVariant* argv, int wanted) {
    if (argc != wanted || !argv) return nullptr;
    return table.Find(ArgInt(argv[0]));
}

qelVariant NewTable(const std::vector<std::vector<wxString>>& rows) {
    qelVariant table = qelVariantNewArray();
    for (const auto& row : rows) qelVariantArrayAdd(table, NewStringArray(row));
    return table;
}

qelVariant create(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(0); }
qelVariant ADO_create(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }
qelVariant MSAccess_create(const vorn4CallInfo_t*, int, qelVariant*) { return NewInt(-1); }

qelVariant MySQL_create(const vorn4CallInfo_t*, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_mMySQL.Add(std::make_shared<DbMySQL>()));
}

qelVariant MySQL_close(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto db = Find(g_mMySQL, argc, argv, 1)) db->close();
    return NewInt(0);
}

qelVariant MySQL_connect(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 7);
    if (!db) return NewBool(false);
    return NewBool(db->connect(ArgUtf8(argv[1]), ArgUtf8(argv[2]), ArgUtf8(argv[3]), ArgUtf8(argv[4]), ArgUtf8(argv[5]),
                               ArgUtf8(argv[6])));
}

qelVariant MySQL_getData(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 1);
    return db ? NewTable(db->getData()) : qelVariantNewArray();
}

qelVariant MySQL_getField(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 3);
    return NewString(db ? db->getField(ArgInt(argv[1]), ArgInt(argv[2])) : wxString());
}

qelVariant MySQL_getLastError(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 1);
    return NewString(db ? db->getLastError() : wxString());
}

qelVariant MySQL_getLastInsertedId(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 1);
    return NewInt(db ? db->getLastInsertedId() : 0);
}

qelVariant MySQL_getRecordCount(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 1);
    return NewInt(db ? db->getRecordCount() : 0);
}

qelVariant MySQL_getStatus(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 1);
    return NewString(db ? db->getStatus() : wxString());
}

qelVariant MySQL_isConnected(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 1);
    return NewBool(db && db->isConnected());
}

qelVariant MySQL_runQuery(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mMySQL, argc, argv, 2);
    return NewBool(db && db->runQuery(ArgUtf8(argv[1])));
}

qelVariant SQLite_create(const vorn4CallInfo_t*, int argc, qelVariant*) {
    if (argc != 0) return NewInt(-1);
    return NewInt(g_mSQLite.Add(std::make_shared<DbSQLite>()));
}

qelVariant SQLite_close(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto db = Find(g_mSQLite, argc, argv, 1)) db->close();
    return NewInt(0);
}

qelVariant SQLite_error(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mSQLite, argc, argv, 1);
    return NewBool(db && db->error());
}

qelVariant SQLite_errorDetails(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mSQLite, argc, argv, 1);
    return NewString(db ? db->errorDetails() : wxString());
}

qelVariant SQLite_getData(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mSQLite, argc, argv, 1);
    return db ? NewTable(db->getData()) : qelVariantNewArray();
}

qelVariant SQLite_getField(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mSQLite, argc, argv, 3);
    return NewString(db ? db->getField(ArgInt(argv[1]), ArgInt(argv[2])) : wxString());
}

qelVariant SQLite_getRecordCount(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mSQLite, argc, argv, 1);
    return NewInt(db ? db->getRecordCount() : 0);
}

qelVariant SQLite_getXML(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mSQLite, argc, argv, 1);
    return NewString(db ? db->getXML() : wxString());
}

qelVariant SQLite_open(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    auto db = Find(g_mSQLite, argc, argv, 2);
    return NewBool(db && !ArgHoldsNul(argv[1]) && db->open(ArgUtf8(argv[1])));
}

qelVariant SQLite_runQuery(const vorn4CallInfo_t*, int argc, qelVariant* argv) {
    if (auto db = Find(g_mSQLite, argc, argv, 2)) db->runQuery(ArgUtf8(argv[1]));
    return NewInt(0);
}

}  // namespace

module_t qelDatabase::g_module = {qelDatabase::Initialise, qelDatabase::Shutdown, nullptr, 0};

module_t* qelDatabase::GetModule() {
    if (!g_module.Initialise) g_module = {Initialise, Shutdown, nullptr, 0};
    return &g_module;
}

bool qelDatabase::Initialise() {
    // The client library's global set-up, once, before any thread makes a handle.
    mysql_library_init(0, nullptr, nullptr);
    ModuleAddCommand(g_module, "qel.Database.create", create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.ADO.create", ADO_create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MSAccess.create", MSAccess_create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.create", MySQL_create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.close", MySQL_close, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.connect", MySQL_connect, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.getData", MySQL_getData, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.getField", MySQL_getField, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.getLastError", MySQL_getLastError, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.getLastInsertedId", MySQL_getLastInsertedId, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.getRecordCount", MySQL_getRecordCount, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.getStatus", MySQL_getStatus, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.isConnected", MySQL_isConnected, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.MySQL.runQuery", MySQL_runQuery, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.create", SQLite_create, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.close", SQLite_close, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.error", SQLite_error, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.errorDetails", SQLite_errorDetails, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.getData", SQLite_getData, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.getField", SQLite_getField, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.getRecordCount", SQLite_getRecordCount, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.getXML", SQLite_getXML, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.open", SQLite_open, ProxyCallback);
    ModuleAddCommand(g_module, "qel.Database.SQLite.runQuery", SQLite_runQuery, ProxyCallback);
    return true;
}

void qelDatabase::Shutdown() {
    g_mMySQL.Clear();
    g_mSQLite.Clear();
    ModuleClear(g_module);
}
