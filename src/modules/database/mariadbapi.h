// MariaDB's client library, opened at the first MySQL connection instead of at start: the dynamic
// loader would otherwise map and relocate it (and run its set-up) at every start of the runtime,
// for the many movies that never use a MySQL database. The types of the functions come from the
// client's own header.
//
//   const database::MariadbApi* my = database::LoadMariadb();   // null: not installed
//   if (my) handle = my->mysql_init(nullptr);
#pragma once

#include <mysql.h>

namespace database {

// The functions DbMySQL calls. mysql_library_init is a macro for mysql_server_init.
#define QEL_MARIADB_FUNCTIONS(X) \
    X(mysql_close)               \
    X(mysql_data_seek)           \
    X(mysql_error)               \
    X(mysql_fetch_lengths)       \
    X(mysql_fetch_row)           \
    X(mysql_field_count)         \
    X(mysql_free_result)         \
    X(mysql_init)                \
    X(mysql_insert_id)           \
    X(mysql_num_fields)          \
    X(mysql_num_rows)            \
    X(mysql_options)             \
    X(mysql_real_connect)        \
    X(mysql_real_query)          \
    X(mysql_server_init)         \
    X(mysql_stat)                \
    X(mysql_store_result)

struct MariadbApi {
#define QEL_MARIADB_MEMBER(name) decltype(&::name) name;
    QEL_MARIADB_FUNCTIONS(QEL_MARIADB_MEMBER)
#undef QEL_MARIADB_MEMBER
};

// Opens the library, looks the functions up and runs the library's global set-up
// (mysql_library_init), once per process (any thread); null when the library or a function is
// missing or the set-up fails, which is logged (syslog) once. The library stays loaded.
const MariadbApi* LoadMariadb();

}  // namespace database
