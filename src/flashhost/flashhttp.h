// The plug-in's own URL requests (NPN_GetURLNotify, NPN_PostURLNotify): each runs on a thread of
// its own with libcurl, and its data comes back to the main thread as events and goes to the
// plug-in as an NPAPI stream (new stream, write-ready, writes of at most 32768 bytes, stream as
// file, destroy stream, URL notify).
//
// URLs: "/path" and relative paths (which must name an existing file, joined to the current
// folder) become percent-encoded "file://" URLs; other URLs keep their scheme, which must be
// http, https or file; redirects (at most 10) are followed to http and https only. HTTPS is
// verified against the runtime's CA file. A request can always be stopped: the transfer aborts
// on stop, and connecting gives up after a time-out.
#pragma once

#include "platform/npapi/npapi.h"

#include <wx/event.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// One block of received data, carried from the transfer thread to the main thread.
struct FlashHttpData {
    std::string contentType;  // "" when the server gave none
    double contentLength;     // -1 when the server gave none
    std::string bytes;
};

wxDECLARE_EVENT(wxDidReceiveData, wxThreadEvent);
wxDECLARE_EVENT(wxDidFinishLoading, wxThreadEvent);
wxDECLARE_EVENT(wxDidFailWithError, wxThreadEvent);

class FlashHttp : public wxEvtHandler {
public:
    explicit FlashHttp(int formId) : m_formId(formId) {}
    ~FlashHttp() override = default;

    virtual NPError GetURL(NPP npp, const char* url, const char* target) = 0;
    virtual NPError PostURL(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                            NPBool file) = 0;
    virtual NPError GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) = 0;
    virtual NPError PostURLNotify(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                                  NPBool file, void* notifyData) = 0;
    virtual bool IsComplete() const = 0;
    // The requesting instance.
    virtual NPP Instance() const = 0;
    // Asks the transfer to stop without waiting for it (deleting the request then waits).
    virtual void RequestStop() {}

    int m_formId;
};

class PollThread;

class FlashHttpCurl : public FlashHttp {
public:
    explicit FlashHttpCurl(int formId);
    // Cancels the transfer and waits for its thread; the plug-in is not called.
    ~FlashHttpCurl() override;

    NPError GetURL(NPP npp, const char* url, const char* target) override;
    NPError PostURL(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                    NPBool file) override;
    NPError GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) override;
    NPError PostURLNotify(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                          NPBool file, void* notifyData) override;
    bool IsComplete() const override { return m_complete; }
    NPP Instance() const override { return m_instance; }

    void RequestStop() override;
    bool IsCancelled() const { return m_cancelled.load(); }

private:
    NPError Open(NPP npp, const char* url, const char* target, void* notifyData, const char* post, uint32_t length,
                 bool isPost);
    void OnDidReceiveData(wxThreadEvent& event);
    void OnDidFinishLoading(wxThreadEvent& event);
    void OnDidFailWithError(wxThreadEvent& event);
    void Deliver(const FlashHttpData& data);
    void OpenStream(const std::string& type);
    void WritePiece(const char* piece, int32_t length);
    void End(NPReason reason);
    void EndStream(NPReason reason);
    const NPPluginFuncs* Funcs() const;

    bool m_toFile = false;
    bool m_toPlugin = false;
    FILE* m_tempFile = nullptr;
    std::string m_tempPath;
    std::string m_url;
    std::string m_target;
    std::string m_mimeType;
    void* m_notifyData = nullptr;
    NPP m_instance = nullptr;
    bool m_firstData = true;
    bool m_streamOpened = false;
    NPStream m_stream;
    std::unique_ptr<PollThread> m_thread;
    std::atomic<bool> m_cancelled{false};
    int32_t m_written = 0;
    bool m_complete = false;
};

// The host's list of requests (main thread only).
namespace FlashHttpRequests {
// Deletes every completed request, then makes a new one for the form and keeps it.
FlashHttp* CreateHttp(int formId);
// Cancels and deletes every request of the instance without calling the plug-in (before the
// instance is destroyed).
void CancelForInstance(NPP npp);
// Cancels and deletes every request (host shut-down).
void DeleteAll();
size_t Count();
}  // namespace FlashHttpRequests

// The bodies of the browser functions NPN_GetURLNotify and NPN_PostURLNotify.
NPError FlashHttpGetURLNotify(NPP npp, const char* url, const char* target, void* notifyData);
NPError FlashHttpPostURLNotify(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                               NPBool file, void* notifyData);

namespace flashhttp_detail {
// The URL a request fetches: "" when a relative path names no file.
std::string FixUpUrl(const std::string& url, const std::string& currentFolder);
// Splits a post block at its first blank line into header lines (Content-Length dropped) and the
// body; a block without one is all body.
void SplitPostBlock(const std::string& block, std::vector<std::string>& headers, std::string& body);
}  // namespace flashhttp_detail
