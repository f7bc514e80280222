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
    return OpenTable<MariadbApi>(kSoname, "no MySQL databases", [](const LoadedLibrary& library, MariadbApi& api) {
#define QEL_MARIADB_FIND(name) &&library.Find(#name, api.name)
        if (!(true QEL_MARIADB_FUNCTIONS(QEL_MARIADB_FIND))) return false;
#undef QEL_MARIADB_FIND
        // The global set-up, before any thread makes a handle: here, since this runs once.
        if (api.mysql_server_init(0, nullptr, nullptr) == 0) return true;
        syslog(LOG_USER | LOG_WARNING, "qel: no MySQL databases: %s does not initialise", kSoname);
        return false;
    });
}

}  // namespace

const MariadbApi* LoadMariadb() {
    // Kept to the process's end: a connection may still be open while static objects go.
    static const MariadbApi* const api = Open().release();
    return api;
}

}  // namespace database
