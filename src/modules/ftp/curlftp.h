// One FTP session of a movie: an easy handle for the control exchanges, the session's
// settings, the replies it has seen and its current or last file transfer. Every command is a
// post-transfer command of a body-less perform of the session URL; it succeeds when the perform
// does and the last reply code is in the 200 range. Operations may come from the main thread
// and the command thread; one lock keeps them in turn.
#pragma once

#include "core/eventdispatcher.h"
#include "modules/transfer/curlthread.h"

#include <wx/string.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QEL {
struct CurlApi;
}

struct ftpEntry_s {
    wxString name, date, size, attribs, owner, group;
    bool isFile = false;
};

class CurlFTP : public EventDispatcher {
public:
    CurlFTP(const wxString& url, int number, int formId, int instanceId);
    ~CurlFTP() override;

    bool login(const wxString& user, const wxString& password);
    bool abort();
    void close();

    bool chDir(const wxString& folder);
    bool set_currentFolder(const wxString& folder) { return chDir(folder); }
    bool makeDir(const wxString& folder);
    bool deleteDir(const wxString& folder);
    bool deleteFile(const wxString& file);
    bool renameFile(const wxString& oldName, const wxString& newName);
    bool moveFile(const wxString& file, const wxString& targetFolder);
    bool sendCommand(const wxString& commandLine, wxString& reply);

    bool sendFile(const wxString& localFile, const wxString& remoteFile);
    bool getFile(const wxString& remoteFile, const wxString& localFile);

    bool getFileList(std::vector<ftpEntry_s>& entries);
    bool getFolderList(std::vector<ftpEntry_s>& entries);
    bool getFileSize(const wxString& name, int64_t& size);
    bool getFileDateTime(const wxString& name, wxString& text);
    bool getFileAttribs(const wxString& name, wxString& text);
    bool getDirDateTime(const wxString& name, wxString& text);
    bool getDirAttribs(const wxString& name, wxString& text);
    bool fileExists(const wxString& name);
    bool dirExists(const wxString& name);

    wxString get_currentFolder();
    void set_account(const wxString& account);
    void setProxy(const wxString& unused, const wxString& host, int port, const wxString& user, const wxString& password);

    int64_t get_bytesTransferred();
    wxString get_error();
    wxString get_lastReply();
    wxString get_loggerData();
    bool get_isConnected();

    // The password of a login whose password is empty: a setting, read from
    // QEL_FTP_ANONYMOUS_PASSWORD when the module starts; "ftp@example.com" by default.
    static void SetDefaultAnonymousPassword(const wxString& password);
    static wxString GetDefaultAnonymousPassword();

    // The folder in a PWD reply: the quoted text of its "257" line.
    static wxString FolderFromPwdReply(const wxString& reply);
    // One listing line as an entry; false when the line is not recognised.
    static bool ParseLine(const wxString& line, ftpEntry_s& entry);
    // The RNFR and RNTO paths of a move (Unix path rules).
    static void MovePaths(const wxString& file, const wxString& targetFolder, wxString& source, wxString& target);
    // Whether a failed exchange (its CURLcode) may run again on a new connection: it took an
    // open connection (no new one) and no reply or data came back before the connection failed.
    static bool ReusedConnectionDied(int result, long newConnections, size_t bytesReceived);
    // Command lines are at most 2048 bytes, their CRLF included (pyftpdlib reads no longer line,
    // vsftpd 4096): a server that cuts a longer line answers it twice, and the session's replies
    // fall out of step. A remote path or name is at most what fits after the longest command word
    // ("RETR ", "RNFR ", ...), a local path at most PATH_MAX - 1 bytes. A longer text is refused
    // before anything is sent or formatted.
    static constexpr size_t kMaxLineBytes = 2048;
    static constexpr size_t kMaxRemotePathBytes = kMaxLineBytes - 7;
    static constexpr size_t kMaxLocalPathBytes = 4095;
    // Whether text has at most maxBytes bytes in UTF-8.
    static bool Fits(const wxString& text, size_t maxBytes);
    // The proxy text of setProxy: "user:password@host:port".
    static std::string ProxyText(const wxString& host, int port, const wxString& user, const wxString& password);

private:
    bool Perform();
    bool DoCommand(const std::vector<std::string>& lines);
    bool DoCommand(const std::string& line) { return DoCommand(std::vector<std::string>{line}); }
    void ResetPostQuotes();
    bool DoList(bool files, const wxString& name, std::vector<ftpEntry_s>& entries);
    bool SingleEntry(bool files, const wxString& name, ftpEntry_s& entry);
    void SendErrorEvent(const wxString& text);
    bool SimpleCommand(const std::vector<std::string>& lines, const char* successEvent, const wxString& errorText);
    // True, after an error event with errorText, when text does not fit in maxBytes.
    bool RefusedAsTooLong(const wxString& text, size_t maxBytes = kMaxRemotePathBytes,
                          const char* errorText = "Path too long.");
    void StopTransfer();
    bool StartTransfer(int mode, const wxString& localFile, const wxString& remoteName);

    std::recursive_mutex m_mutex;
    StallWatch m_stall{std::chrono::seconds(120)};
    const QEL::CurlApi* m_api = nullptr;  // from the first login on
    void* m_handle = nullptr;
    void* m_multi = nullptr;  // holds the handle's connection between exchanges
    void* m_postCommands = nullptr;
    long m_replyCode = 0;
    std::string m_replyText;
    std::string m_bodyText;
    std::string m_headerBuffer;
    std::string m_bodyBuffer;
    std::string m_url;
    int m_number;
    std::string m_credentials;
    std::string m_proxy;
    std::shared_ptr<CurlThread> m_transfer;
    bool m_connected = false;
    wxString m_lastReply;
    wxString m_loggerData;
    std::string m_account;
    wxString m_error;
};
