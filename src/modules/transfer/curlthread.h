// One file transfer in the background on an easy handle of its own: an FTP upload or download,
// or an HTTP(S) download into a file or a text. Events go to the owner's movie object through
// the command centre. The owner stops it with the abort or the close flag and then waits.
//
// Downloads write a temporary file beside the target and rename it over the target only when
// the transfer succeeded, so a failure never destroys an existing file. HTTP statuses of 400
// and above fail the transfer. Stopping takes effect within about a second even when no data
// flows (the library's progress callback watches the flags).
#pragma once

#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace QEL {
struct CurlApi;
}

// Tells when a transfer has moved no byte for a while (the library's own low-speed check
// costs a second at the end of every transfer).
class StallWatch {
public:
    explicit StallWatch(std::chrono::seconds limit) : m_limit(limit) {}
    bool Stalled(long long bytesSoFar) {
        const auto now = std::chrono::steady_clock::now();
        if (bytesSoFar != m_lastBytes) {
            m_lastBytes = bytesSoFar;
            m_since = now;
            return false;
        }
        return now - m_since > m_limit;
    }

private:
    std::chrono::seconds m_limit;
    long long m_lastBytes = -1;
    std::chrono::steady_clock::time_point m_since;
};

class CurlThread : public wxThread {
public:
    enum eMODE { FTP_UPLOAD = 0, FTP_DOWNLOAD = 1, HTTP_TO_FILE = 2, HTTP_TO_TEXT = 3 };

    // The record handed to the library's callbacks.
    struct TransferRecord {
        const std::atomic<bool>* abortFlag = nullptr;
        const std::atomic<bool>* closeFlag = nullptr;
        FILE* file = nullptr;
        int formId = 0;
        int instanceId = 0;
        bool toFile = false;
        std::string data;  // HTTP into a text, and the probe's headers
        std::atomic<int64_t> bytesTransferred{0};
        int64_t total = -1;  // HTTP: the probed length; -1 during the probe
        uint64_t progressKey = 0;  // the transfer's progress reports replace each other while queued
        StallWatch stall{std::chrono::seconds(120)};
    };

    CurlThread(eMODE mode, int formId, int instanceId, const wxString& url, const wxString& credentials,
               const wxString& proxy, const wxString& localFile, const wxString& remoteName);
    ~CurlThread() override;

    // Create and Run; false when the thread could not start.
    bool Start();
    // Sets the flag and waits for the thread to end (at once when it never started or has ended).
    void StopAndWait(bool abort);

    void SetAbort() { m_abort = true; }
    void SetClose() { m_close = true; }
    int64_t GetBytesTransferred() const { return m_record.bytesTransferred.load(); }
    int64_t GetLength() const { return m_length; }

    // The length probe: the Content-Length of a HEAD request (any case), 2147483647 when the
    // server gives none, -1 on failure or when it does not fit 63 bits.
    int64_t GetFileSize(const wxString& url);
    // Reads the length from the probe's header block, as GetFileSize does.
    static int64_t LengthFromHeaders(const std::string& headers);
    // The FTP target URL: the session URL, a "/" when it lacks one, then the remote name.
    static std::string FtpTarget(const wxString& url, const wxString& remoteName);
    static bool SetupSSL(void* handle);

protected:
    ExitCode Entry() override;

private:
    int DoFtp(bool upload);
    int DoHttp(bool toFile);
    void PostEvent(const char* name, const std::string& json) const;
    bool SetCommonOptions(const QEL::CurlApi& curl, void* handle, TransferRecord& record, bool http);

    eMODE m_mode;
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_close{false};
    int m_formId;
    int m_instanceId;
    wxString m_url;
    wxString m_credentials;
    wxString m_proxy;
    wxString m_localFile;
    wxString m_remoteName;
    int64_t m_length = 0;
    TransferRecord m_record;
    bool m_started = false;
    bool m_joined = false;
};
