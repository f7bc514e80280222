// MariaDB's client library is loaded by the first MySQL connection, not at start: a program of its
// own, since nothing else in the process may load it. The server is the CTest fixture's
// (mariadb_start.sh); run alone, the program starts and stops one of its own.
#include "core/commandcentre.h"
#include "modules/database/qeldatabase.h"
#include "support/mappedlibraries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

using testsupport::CallJson;
using testsupport::LibraryMapped;

std::map<std::string, std::string> ReadState(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The fixture's server while it runs, else one started for this program and stopped with it.
class TestServer {
public:
    TestServer() {
        auto values = ReadState(QEL_MYSQL_FIXTURE_STATE);
        if (values.count("QEL_MYSQL_PID") && kill(std::atoi(values["QEL_MYSQL_PID"].c_str()), 0) == 0) {
            m_values = values;
            return;
        }
        m_own = m_dir / "server.env";
        // Watched by its own watchdog: the server goes when this program does, however it ends.
        const std::string command = "bash " + std::string(QEL_DATABASE_TESTS) + "/mariadb_start.sh '" + m_own + "' " +
                                    std::to_string(getpid()) + " >/dev/null";
        if (std::system(command.c_str()) == 0) m_values = ReadState(m_own);
    }
    ~TestServer() {
        if (m_own.empty()) return;
        const std::string command = "bash " + std::string(QEL_DATABASE_TESTS) + "/mariadb_stop.sh '" + m_own + "'";
        std::system(command.c_str());
    }
    std::string operator[](const std::string& name) const {
        const auto value = m_values.find("QEL_MYSQL_" + name);
        return value == m_values.end() ? std::string() : value->second;
    }

private:
    testsupport::TempDir m_dir;
    std::string m_own;
    std::map<std::string, std::string> m_values;
};

TEST(MySQLLoading, ClientLibraryIsMappedOnlyFromTheFirstConnectionOn) {
    TestServer server;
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
