#include "modules/database/sqliteapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <memory>

namespace database {

namespace {

// SQLite 3's soname: the header is SQLite 3's.
constexpr const char* kSoname = "libsqlite3.so.0";
static_assert(SQLITE_VERSION_NUMBER / 1000000 == 3, "sqlite3.h is not SQLite 3's: kSoname names another library");

std::unique_ptr<SqliteApi> Open() {
    return OpenTable<SqliteApi>(kSoname, "no SQLite databases", [](const LoadedLibrary& library, SqliteApi& api) {
#define QEL_SQLITE_FIND(name) &&library.Find(#name, api.name)
        return true QEL_SQLITE_FUNCTIONS(QEL_SQLITE_FIND);
#undef QEL_SQLITE_FIND
    });
}

}  // namespace

const SqliteApi* LoadSqlite() {
    // Kept to the process's end: a database may still be open while static objects go.
    static const SqliteApi* const api = Open().release();
    return api;
}

}  // namespace database
