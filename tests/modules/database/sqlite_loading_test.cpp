// SQLite is loaded by the first database file, not at start: a program of its own, since a file
// opened earlier in the process would have loaded it.
#include "modules/database/dbsqlite.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::LibraryMapped;

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

TEST(SQLiteLoading, LibraryIsMappedOnlyFromTheFirstDatabaseFileOn) {
    testsupport::TempDir dir;
    DbSQLite db;
    db.runQuery("SELECT 1");
    EXPECT_EQ(db.getRecordCount(), 0);
    EXPECT_FALSE(LibraryMapped("libsqlite3.so")) << "mapped before any database file";

    ASSERT_TRUE(db.open(dir / "first.db")) << Utf8(db.errorDetails());
    EXPECT_TRUE(LibraryMapped("libsqlite3.so"));
    db.runQuery("SELECT 6 * 7, 'Grüße'");
    ASSERT_FALSE(db.error()) << Utf8(db.errorDetails());
    EXPECT_EQ(Utf8(db.getField(0, 0)), "42");
    EXPECT_EQ(Utf8(db.getField(0, 1)), "Grüße");
    db.runQuery("SELECT * FROM nowhere");
    EXPECT_TRUE(db.error());
    EXPECT_EQ(Utf8(db.errorDetails()), "no such table: nowhere");
}

}  // namespace
