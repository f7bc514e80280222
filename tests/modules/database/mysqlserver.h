// The MariaDB server of the MySQL test programs, on 127.0.0.1: the CTest fixture's
// (mariadb_start.sh, which writes its state file) while it runs, else one this program starts
// and stops. An own server is watched by its own watchdog, so that it goes when the program does,
// however it ends. Programs that include this define QEL_DATABASE_TESTS (this folder) and
// QEL_MYSQL_FIXTURE_STATE (the fixture's state file).
#pragma once

#include "support/testsupport.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace mysqltest {

// The NAME=value lines of a state file.
inline std::map<std::string, std::string> ReadState(const std::string& path) {
    std::ifstream in(path);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

class TestServer {
public:
    TestServer() {
        auto values = ReadState(QEL_MYSQL_FIXTURE_STATE);
        if (values.count("QEL_MYSQL_PID") && kill(std::atoi(values["QEL_MYSQL_PID"].c_str()), 0) == 0) {
            m_values = values;
            return;
        }
        m_own = m_dir / "server.env";
        const std::string command = "bash " + std::string(QEL_DATABASE_TESTS) + "/mariadb_start.sh '" + m_own + "' " +
                                    std::to_string(getpid()) + " >/dev/null";
        if (std::system(command.c_str()) == 0) m_values = ReadState(m_own);
    }
    ~TestServer() {
        if (m_own.empty()) return;
        const std::string command = "bash " + std::string(QEL_DATABASE_TESTS) + "/mariadb_stop.sh '" + m_own + "'";
        std::system(command.c_str());
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // A value of its state ("PORT" for QEL_MYSQL_PORT); "" when the server did not start.
    std::string operator[](const std::string& name) const {
        const auto value = m_values.find("QEL_MYSQL_" + name);
        return value == m_values.end() ? std::string() : value->second;
    }

private:
    testsupport::TempDir m_dir;
    std::string m_own;
    std::map<std::string, std::string> m_values;
};

}  // namespace mysqltest
