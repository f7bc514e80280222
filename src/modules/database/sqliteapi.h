// SQLite, opened at the first database file instead of at start: the dynamic loader would
// otherwise map it and bind its 1,600 symbols at every start of the runtime, for the many movies
// that never open a database. The types of the functions come from SQLite's own header.
//
//   const database::SqliteApi* lite = database::LoadSqlite();   // null: not installed
//   if (lite) rc = lite->sqlite3_open(path, &handle);
#pragma once

#include <sqlite3.h>

namespace database {

// The functions DbSQLite calls.
#define QEL_SQLITE_FUNCTIONS(X) \
    X(sqlite3_open)             \
    X(sqlite3_close_v2)         \
    X(sqlite3_errmsg)           \
    X(sqlite3_errstr)           \
    X(sqlite3_get_table)        \
    X(sqlite3_free_table)       \
    X(sqlite3_free)

struct SqliteApi {
#define QEL_SQLITE_MEMBER(name) decltype(&::name) name;
    QEL_SQLITE_FUNCTIONS(QEL_SQLITE_MEMBER)
#undef QEL_SQLITE_MEMBER
};

// Opens the library and looks the functions up, once per process (any thread); null when the
// library or a function is missing, which is logged (syslog) once. The library stays loaded.
const SqliteApi* LoadSqlite();

}  // namespace database
