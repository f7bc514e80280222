// DbSQLite: one SQLite database file and the whole result of its last successful query, kept
// as texts. A SQL NULL reads as the empty text. Opening a database while one is open closes the
// earlier one first. Calls on one object are serialised.
//
// getXML writes the result as
//   <?xml version="1.0" encoding="UTF-8"?>\n<dataroot>\n
//   one "   <kbvdata>\n" ... "   </kbvdata>\n" group per row holding "      <NAME>VALUE</NAME>\n"
//   per cell, and "</dataroot>" without a final line feed; only & < > in values are escaped and
//   column names are written as they stand.
#pragma once

#include <wx/string.h>

#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

class DbSQLite {
public:
    DbSQLite() = default;
    virtual ~DbSQLite();
    DbSQLite(const DbSQLite&) = delete;
    DbSQLite& operator=(const DbSQLite&) = delete;

    bool open(const std::string& path);
    void close();
    void runQuery(const std::string& sql);
    bool error();
    wxString errorDetails();
    int getRecordCount();
    wxString getField(int row, int column);
    std::vector<std::vector<wxString>> getData();
    wxString getXML();

private:
    void CloseLocked();

    sqlite3* m_handle = nullptr;
    wxString m_error;
    std::vector<wxString> m_cells;
    std::vector<wxString> m_columnNames;
    int m_rows = 0;
    int m_columns = 0;
    std::mutex m_mutex;
};
