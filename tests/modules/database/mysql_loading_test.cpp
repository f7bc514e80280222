// MariaDB's client library is loaded by the first MySQL connection, not at start: a program of its
// own, since nothing else in the process may load it. The server is the CTest fixture's
// (mariadb_start.sh); run alone, the program starts and stops one of its own.
#include "core/commandcentre.h"
#include "modules/database/qeldatabase.h"
#include "mysqlserver.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::CallJson;
using testsupport::LibraryMapped;

TEST(MySQLLoading, ClientLibraryIsMappedOnlyFromTheFirstConnectionOn) {
    mysqltest::TestServer server;
    ASSERT_NE(server["PORT"], "") << "the test server did not start";

    testsupport::EnsureToolkit();
    CommandCentre* centre = CommandCentre::GetSingleton();
    ASSERT_TRUE(centre->Initialise({qelDatabase::GetModule()}));
    auto call = [centre](const std::string& json) {
        return testsupport::DecodeReply(centre->DispatchCommandUtf8(false, 0, 0, json));
    };
    const std::string id = call("[\"qel.Database.MySQL.create\"]");
    EXPECT_EQ(call("[\"qel.Database.MySQL.runQuery\"," + id + ",\"SELECT 1\"]"), "false");
    EXPECT_FALSE(LibraryMapped("libmariadb.so")) << "mapped before any connection";

    EXPECT_EQ(call(CallJson("qel.Database.MySQL.connect", {std::stoi(id), server["HOST"], server["PORT"], "false",
                                                            server["USER"], server["PASSWORD"], server["DATABASE"]})),
              "true")
        << call("[\"qel.Database.MySQL.getLastError\"," + id + "]");
    EXPECT_TRUE(LibraryMapped("libmariadb.so"));
    ASSERT_EQ(call("[\"qel.Database.MySQL.runQuery\"," + id + ",\"SELECT 6 * 7, CONCAT('qel', NULL), 'Grüße'\"]"),
              "true")
        << call("[\"qel.Database.MySQL.getLastError\"," + id + "]");
    EXPECT_EQ(call("[\"qel.Database.MySQL.getData\"," + id + "]"), "[ [ \"42\", \"NULL\", \"Grüße\" ] ]");

    ASSERT_TRUE(centre->Shutdown());
}

}  // namespace
