// DbMySQL: one client connection to a MySQL (MariaDB) server and the stored result of its last
// query. Texts cross as UTF-8 (the connection's character set is utf8mb4); a SQL NULL reads as
// the text "NULL". Calls on one object are serialised.
//
// A connection attempt (the TCP connect and the server's greeting) gives up after the connect
// time-out, so that an unreachable or silent host cannot hold the command thread for minutes;
// queries on an established connection wait for the server's answer.
//
// The client library is loaded by the first connect (mariadbapi.h); without it connect fails.
#pragma once

#include <wx/string.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

struct st_mysql;
struct st_mysql_res;
namespace database {
struct MariadbApi;
}

class DbMySQL {
public:
    DbMySQL() = default;
    virtual ~DbMySQL();
    DbMySQL(const DbMySQL&) = delete;
    DbMySQL& operator=(const DbMySQL&) = delete;

    // port: the text's leading decimal digits (0, the library's default, when there are none);
    // compress: the text in lower case is "true".
    bool connect(const std::string& host, const std::string& port, const std::string& compress, const std::string& user,
                 const std::string& password, const std::string& database);
    void close();
    bool runQuery(const std::string& sql);
    int getRecordCount();
    int getLastInsertedId();
    wxString getStatus();
    wxString getLastError();
    wxString getField(int row, int column);
    std::vector<std::vector<wxString>> getData();
    bool isConnected();

    static unsigned int ParsePort(const std::string& text);
    static bool ParseCompress(const std::string& text);

    // Seconds that a connection attempt may take (10 unless changed; tests shorten it).
    static void SetConnectTimeout(unsigned int seconds) { s_connectTimeout = seconds; }

private:
    void CloseLocked();
    void FreeResult();
    wxString Cell(char** row, unsigned long* lengths, unsigned int column) const;

    const database::MariadbApi* m_api = nullptr;  // from the first connect that found the library
    st_mysql* m_handle = nullptr;
    st_mysql_res* m_result = nullptr;
    bool m_connected = false;
    wxString m_lastError;
    std::mutex m_mutex;

    static std::atomic<unsigned int> s_connectTimeout;
};
