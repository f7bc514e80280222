#include "modules/database/mariadbapi.h"

#include "platform/loadedlibrary/loadedlibrary.h"

#include <syslog.h>

#include <memory>

namespace database {

namespace {

// The soname of MariaDB Connector/C 3.x, whose major version the header gives as the leading
// digit of MARIADB_PACKAGE_VERSION_ID (30320 for 3.3.20): the library opened is the one the
// header describes.
constexpr const char* kSoname = "libmariadb.so.3";
static_assert(MARIADB_PACKAGE_VERSION_ID / 10000 == 3, "mysql.h is not Connector/C 3's: kSoname names another library");

std::unique_ptr<MariadbApi> Open() {
    LoadedLibrary library{kSoname, "no MySQL databases"};
    if (!library.Open()) return nullptr;
    auto api = std::make_unique<MariadbApi>();
    bool found = true;
#define QEL_MARIADB_FIND(name) found = found && library.Find(#name, api->name);
    QEL_MARIADB_FUNCTIONS(QEL_MARIADB_FIND)
#undef QEL_MARIADB_FIND
    if (found) {
        // The global set-up, before any thread makes a handle: here, since this runs once.
        if (api->mysql_server_init(0, nullptr, nullptr) == 0) return api;
        syslog(LOG_USER | LOG_WARNING, "qel: no MySQL databases: %s does not initialise", kSoname);
    }
    library.Close();
    return nullptr;
}

}  // namespace

const MariadbApi* LoadMariadb() {
    // Kept to the process's end: a connection may still be open while static objects go.
    static const MariadbApi* const api = Open().release();
    return api;
}

}  // namespace database
