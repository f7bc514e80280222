/*
 * Fetches URLs for the plug-in on worker threads and replays each answer to it on the main thread.
 * The functions at the end put a FlashHttpCurl in the request list, and its Open starts a
 * PollThread that blocks in one libcurl transfer. That thread queues events to the request, whose
 * handlers drive the plug-in: Deliver opens the stream and writes pieces, End closes it and
 * notifies. Two atomic flags carry a stop the other way. Deleting a request joins its thread
 * first, so the thread's pointer to it stays valid.
 */
#include "flashhost/flashhttp.h"

#include "core/curlapi.h"
#include "core/curlproxy.h"
#include "core/qelcurl.h"
#include "flashhost/flashinstance.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// The transfer thread posts these in order: a data event for each non-empty block, then one of the
// two end events. The queue keeps that order, so End runs after the last Deliver.
wxDEFINE_EVENT(wxDidReceiveData, wxThreadEvent);
wxDEFINE_EVENT(wxDidFinishLoading, wxThreadEvent);
wxDEFINE_EVENT(wxDidFailWithError, wxThreadEvent);

namespace {

const int32_t kPieceSize = 32768;
const long kConnectTimeoutSeconds = 30;

bool HasScheme(const std::string& url) {
    if (url.empty() || !isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return true;
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

// Works on bytes: a space, 0x20, splits into the digits 2 and 0 and becomes "%20". A percent sign
// becomes "%25", so a file called "50%.swf" is not read as an escape.
std::string PercentEncodePath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string CurrentFolder() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace

namespace flashhttp_detail {

std::string FixUpUrl(const std::string& url, const std::string& currentFolder) {
    std::string path;
    if (!url.empty() && url[0] == '/') {
        path = url;
    } else if (url.size() >= 3 && url[1] == ':' && url[2] == '\\') {
        // Must come before HasScheme, which would take the drive letter of "C:\" for a one-letter
        // scheme.
        path = url;
    } else if (HasScheme(url)) {
        return url;
    } else {
        path = currentFolder + "/" + url;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return std::string();
    }
    return "file://" + PercentEncodePath(path);
}

// The lines "Content-Type: text/xml" and "Content-Length: 3", a blank line and "a=1" give one
// header, the type, and the body "a=1". Later blank lines belong to the body.
void SplitPostBlock(const std::string& block, std::vector<std::string>& headers, std::string& body) {
    headers.clear();
    const size_t blank = block.find("\r\n\r\n");
    if (blank == std::string::npos) {
        body = block;
        return;
    }
    // Keeps the four bytes of the blank line, so the last header still ends in a line break; the
    // empty line this adds is skipped below.
    const std::string head = block.substr(0, blank + 4);
    size_t start = 0;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        // libcurl sizes the body itself; a length of the plug-in's would desynchronise it.
        if (!line.empty() && strncasecmp(line.c_str(), "Content-Length:", 15) != 0) headers.push_back(line);
        start = end + 2;
    }
    body = block.substr(blank + 4);
}

}  // namespace flashhttp_detail

// One transfer on a thread of its own; it touches only its own fields and the request's
// cancelled flag, and reaches the main thread through posted events.
class PollThread {
public:
    PollThread(FlashHttpCurl* handler, std::string url, std::string post, bool isPost)
        : m_handler(handler), m_url(std::move(url)), m_post(std::move(post)), m_isPost(isPost) {}
    ~PollThread() {
        // The thread must have ended before the handle it works with, and the header list that
        // handle refers to, are freed.
        Stop();
        // A handle or a list was made by the loaded library.
        if (m_curl) m_api->curl_easy_cleanup(m_curl);
        if (m_headerList) m_api->curl_slist_free_all(m_headerList);
    }
    void Run() { m_thread = std::thread(&PollThread::Entry, this); }
    void Stop() {
        m_stop = true;
        // Not joinable when Run was never called or the thread was joined before. Destroying a
        // std::thread that is still joinable would end the program.
        if (m_thread.joinable()) m_thread.join();
    }
    void RequestStop() { m_stop = true; }

private:
    // 0 when the transfer is ready to run, else the NPAPI error that stopped it.
    int Init() {
        const std::string url = flashhttp_detail::FixUpUrl(m_url, CurrentFolder());
        if (url.empty()) return NPERR_INVALID_URL;
        // Without the library the request fails as one to an unreachable server does.
        m_api = QEL::LoadCurl();
        if (!m_api) return NPERR_GENERIC_ERROR;
        m_curl = m_api->curl_easy_init();
        if (!m_curl) return NPERR_GENERIC_ERROR;
        SetProxyToCurl(m_curl, wxString::FromUTF8(url.c_str()));
        if (m_api->curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str()) != CURLE_OK) return NPERR_INVALID_URL;
        m_api->curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https,file");
        m_api->curl_easy_setopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        m_api->curl_easy_setopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
        m_api->curl_easy_setopt(m_curl, CURLOPT_MAXREDIRS, 10L);
        if (m_isPost) {
            std::vector<std::string> headers;
            flashhttp_detail::SplitPostBlock(m_post, headers, m_body);
            if (m_api->curl_easy_setopt(m_curl, CURLOPT_POST, 1L) != CURLE_OK) return NPERR_GENERIC_ERROR;
            // The size is given because the body may hold zero bytes. libcurl keeps the pointer
            // set next and copies nothing, so the body is a member that must stay unchanged until
            // the transfer ends.
            if (m_api->curl_easy_setopt(m_curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size())) !=
                    CURLE_OK ||
                m_api->curl_easy_setopt(m_curl, CURLOPT_POSTFIELDS, m_body.data()) != CURLE_OK)
                return NPERR_INVALID_PARAM;
            // Each append returns the head of the list, starting from null. libcurl does not copy
            // the list, so it is freed in the destructor and not here.
            for (const std::string& line : headers) m_headerList = m_api->curl_slist_append(m_headerList, line.c_str());
            if (m_headerList && m_api->curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headerList) != CURLE_OK)
                return NPERR_INVALID_PARAM;
        }
        m_api->curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &PollThread::Write);
        m_api->curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, this);
        m_api->curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &PollThread::Progress);
        m_api->curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
        // Progress is called only with this switch at 0. It lets a stop reach a stalled transfer,
        // where no data arrives and Write is not called.
        m_api->curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
        m_api->curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        // A status of 400 or more fails the transfer, so the plug-in gets a network error and not
        // the server's error page as its data.
        m_api->curl_easy_setopt(m_curl, CURLOPT_FAILONERROR, 1L);
        m_api->curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 0L);
        m_api->curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
        if (!QEL::Curl::ApplyTls(m_curl)) return NPERR_GENERIC_ERROR;
        return NPERR_NO_ERROR;
    }

    void Entry() {
        // Blocks until the transfer ends. A failed Init skips curl_easy_perform, so a null handle
        // is not used, and the plug-in hears of it through the same event as a network error.
        const bool ok = Init() == NPERR_NO_ERROR && m_api->curl_easy_perform(m_curl) == CURLE_OK;
        if (m_stop) return;
        wxQueueEvent(m_handler, new wxThreadEvent(ok ? wxDidFinishLoading : wxDidFailWithError));
    }

    bool Aborted() const { return m_stop || m_handler->IsCancelled(); }

    // libcurl fails the transfer when the result differs from the size of the block, so returning
    // 0 for a block with data is how a stop gets through.
    static size_t Write(char* data, size_t size, size_t count, void* context) {
        auto* self = static_cast<PollThread*>(context);
        const size_t n = size * count;
        if (self->Aborted()) return 0;
        // An empty answer posts no data event: no stream is opened, and the plug-in gets only the
        // URL notification.
        if (n == 0) return 0;
        auto record = std::make_shared<FlashHttpData>();
        const char* type = nullptr;
        self->m_api->curl_easy_getinfo(self->m_curl, CURLINFO_CONTENT_TYPE, &type);
        record->contentType = type ? type : "";
        curl_off_t length = -1;
        self->m_api->curl_easy_getinfo(self->m_curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        record->contentLength = static_cast<double>(length);
        // Copied, because libcurl's buffer is valid only during the callback. The event carries a
        // shared pointer, so the bytes are not copied again.
        record->bytes.assign(data, n);
        auto* event = new wxThreadEvent(wxDidReceiveData);
        event->SetInt(static_cast<int>(n));
        event->SetPayload(record);
        wxQueueEvent(self->m_handler, event);
        return n;
    }

    static int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<PollThread*>(context)->Aborted() ? 1 : 0;
    }

    FlashHttpCurl* m_handler;
    std::string m_url;
    std::string m_post;
    bool m_isPost;
    std::string m_body;
    const QEL::CurlApi* m_api = nullptr;
    CURL* m_curl = nullptr;
    curl_slist* m_headerList = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

FlashHttpCurl::FlashHttpCurl(int formId) : FlashHttp(formId) {
    memset(&m_stream, 0, sizeof m_stream);
    Bind(wxDidReceiveData, &FlashHttpCurl::OnDidReceiveData, this);
    Bind(wxDidFinishLoading, &FlashHttpCurl::OnDidFinishLoading, this);
    Bind(wxDidFailWithError, &FlashHttpCurl::OnDidFailWithError, this);
}

FlashHttpCurl::~FlashHttpCurl() {
    // The join below has to happen while the base class is intact, since the thread may still be
    // queuing an event to this handler.
    m_cancelled = true;
    m_thread.reset();  // stops and joins the transfer
    if (m_tempFile) fclose(m_tempFile);
    if (!m_tempPath.empty() && !m_complete) unlink(m_tempPath.c_str());
}

// The thread stops on either flag; m_cancelled also makes the handlers drop events that are
// already queued.
void FlashHttpCurl::RequestStop() {
    m_cancelled = true;
    if (m_thread) m_thread->RequestStop();
}

// Looked up afresh at each use. Callers test both the table and the entry they want, since a
// plug-in may leave entries null.
const NPPluginFuncs* FlashHttpCurl::Funcs() const {
    FlashInstance* instance = FlashInstance::FromNPP(m_instance);
    return instance ? &instance->PluginFuncs() : nullptr;
}

NPError FlashHttpCurl::GetURL(NPP npp, const char* url, const char* target) {
    if (!FlashInstance::FromNPP(npp)) return NPERR_GENERIC_ERROR;
    return Open(npp, url, target, nullptr, nullptr, 0, false);
}

NPError FlashHttpCurl::PostURL(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                               NPBool) {
    if (!FlashInstance::FromNPP(npp)) return NPERR_GENERIC_ERROR;
    return Open(npp, url, target, nullptr, buffer, length, true);
}

NPError FlashHttpCurl::GetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) {
    if (!FlashInstance::FromNPP(npp)) return NPERR_GENERIC_ERROR;
    return Open(npp, url, target, notifyData, nullptr, 0, false);
}

NPError FlashHttpCurl::PostURLNotify(NPP npp, const char* url, const char* target, uint32_t length,
                                     const char* buffer, NPBool, void* notifyData) {
    if (!FlashInstance::FromNPP(npp)) return NPERR_GENERIC_ERROR;
    return Open(npp, url, target, notifyData, buffer, length, true);
}

// NPERR_NO_ERROR means only that the thread was started. A URL that cannot be fetched shows up
// later, when End passes NPRES_NETWORK_ERR to the plug-in.
NPError FlashHttpCurl::Open(NPP npp, const char* url, const char* target, void* notifyData, const char* post,
                            uint32_t length, bool isPost) {
    if (!npp || !url) return NPERR_GENERIC_ERROR;
    if (isPost && (length == 0 || !post)) return NPERR_INVALID_PARAM;
    m_instance = npp;
    m_url = url;
    m_target = target ? target : "";
    m_notifyData = notifyData;
    m_stream.pdata = npp->pdata;
    m_stream.ndata = npp->ndata;
    m_stream.url = m_url.c_str();
    m_stream.end = 0xFFFFFFFFu;
    m_stream.lastmodified = 0;
    m_stream.notifyData = notifyData;
    // The post block is copied by its length, so zero bytes survive and the plug-in's buffer is
    // not needed after this call.
    m_thread.reset(new PollThread(this, m_url, isPost ? std::string(post, length) : std::string(), isPost));
    m_thread->Run();
    return NPERR_NO_ERROR;
}

void FlashHttpCurl::OnDidReceiveData(wxThreadEvent& event) {
    if (m_cancelled || m_complete) return;
    const auto record = event.GetPayload<std::shared_ptr<FlashHttpData>>();
    if (record) Deliver(*record);
}

// The stream opens with the first block and not in Open, because type and length are known only
// once the server has answered.
void FlashHttpCurl::Deliver(const FlashHttpData& data) {
    if (m_firstData) {
        m_firstData = false;
        m_mimeType = data.contentType;
        m_stream.pdata = m_instance->pdata;
        m_stream.ndata = m_instance->ndata;
        m_stream.url = m_url.c_str();
        // A length of -1 becomes 0, and 5368709120 is cut to 4294967295, the most the 32-bit field
        // holds. Converting a value out of range would be undefined.
        const double clamped = std::min(std::max(data.contentLength, 0.0), 4294967295.0);
        m_stream.end = static_cast<uint32_t>(clamped);
        m_stream.lastmodified = 0;
        m_stream.notifyData = m_notifyData;
        OpenStream(m_mimeType);
        const NPPluginFuncs* funcs = Funcs();
        if (funcs && funcs->writeready && m_toPlugin) funcs->writeready(m_instance, &m_stream);
    }
    const char* bytes = data.bytes.data();
    size_t left = data.bytes.size();
    // A block of 100000 bytes goes out as three pieces of 32768 and one of 1696. m_written grows
    // after each write, so WritePiece passes the offset where its piece starts: 0, then 32768.
    while (left > 0) {
        const int32_t piece = static_cast<int32_t>(std::min<size_t>(left, kPieceSize));
        WritePiece(bytes, piece);
        m_written += piece;
        bytes += piece;
        left -= static_cast<size_t>(piece);
    }
}

void FlashHttpCurl::OpenStream(const std::string& type) {
    const NPPluginFuncs* funcs = Funcs();
    if (!funcs || !funcs->newstream) return;
    // Stays NP_NORMAL if the plug-in leaves it alone. NP_ASFILE sets both flags below,
    // NP_ASFILEONLY just the file one, and another type, such as NP_SEEK, neither.
    uint16_t streamType = NP_NORMAL;
    std::string mime = type;
    funcs->newstream(m_instance, &mime[0], &m_stream, 0, &streamType);
    m_streamOpened = true;
    m_toPlugin = streamType == NP_NORMAL || streamType == NP_ASFILE;
    m_toFile = streamType == NP_ASFILE || streamType == NP_ASFILEONLY;
}

void FlashHttpCurl::WritePiece(const char* piece, int32_t length) {
    if (m_toFile) {
        if (!m_tempFile && m_tempPath.empty()) {
            std::string pattern = std::string(wxFileName::GetTempDir().fn_str()) + "/qelXXXXXX";
            const int fd = mkstemp(&pattern[0]);  // private: mode 0600
            if (fd >= 0) {
                m_tempFile = fdopen(fd, "wb");
                if (!m_tempFile) {
                    // fdopen takes over the descriptor only when it succeeds, so after a failure
                    // it is closed here.
                    close(fd);
                    unlink(pattern.c_str());
                } else {
                    m_tempPath = pattern;
                }
            }
        }
        if (m_tempFile) fwrite(piece, 1, static_cast<size_t>(length), m_tempFile);
    }
    if (m_toPlugin) {
        const NPPluginFuncs* funcs = Funcs();
        if (funcs && funcs->write) funcs->write(m_instance, &m_stream, m_written, length, const_cast<char*>(piece));
    }
}

void FlashHttpCurl::OnDidFinishLoading(wxThreadEvent&) { End(NPRES_DONE); }
void FlashHttpCurl::OnDidFailWithError(wxThreadEvent&) { End(NPRES_NETWORK_ERR); }

void FlashHttpCurl::End(NPReason reason) {
    if (m_cancelled || m_complete) return;
    EndStream(reason);
    const NPPluginFuncs* funcs = Funcs();
    if (funcs && funcs->urlnotify) funcs->urlnotify(m_instance, m_url.c_str(), reason, m_notifyData);
    // Set last: the plug-in may start a new request inside urlnotify, and CreateHttp deletes
    // completed ones, which would free this object while it is still running.
    m_complete = true;
}

void FlashHttpCurl::EndStream(NPReason reason) {
    const NPPluginFuncs* funcs = Funcs();
    if (m_toFile) {
        const bool opened = m_tempFile != nullptr;
        bool written = opened;
        // Closed before asfile is called, because the last bytes may still be in the C library's
        // buffer. If closing fails, the plug-in gets a null path.
        if (m_tempFile) written = fclose(m_tempFile) == 0 && written;
        m_tempFile = nullptr;
        if (reason == NPRES_DONE && opened && written) {
            if (funcs && funcs->asfile) funcs->asfile(m_instance, &m_stream, m_tempPath.c_str());
        } else {
            if (funcs && funcs->asfile) funcs->asfile(m_instance, &m_stream, nullptr);
            if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
        }
        m_tempPath.clear();
    }
    // A stream the plug-in never saw is not destroyed: it holds nothing of the plug-in's.
    if (m_streamOpened && funcs && funcs->destroystream) funcs->destroystream(m_instance, &m_stream, reason);
}

// ---- The request list ----

namespace {
std::vector<std::unique_ptr<FlashHttp>>& Requests() {
    static std::vector<std::unique_ptr<FlashHttp>> requests;
    return requests;
}
}  // namespace

namespace FlashHttpRequests {

// The list owns the result. It stays valid until it is complete and another request is made, or
// until it is cancelled.
FlashHttp* CreateHttp(int formId) {
    auto& requests = Requests();
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                                  [](const std::unique_ptr<FlashHttp>& r) { return r->IsComplete(); }),
                   requests.end());
    requests.push_back(std::make_unique<FlashHttpCurl>(formId));
    return requests.back().get();
}

void CancelForInstance(NPP npp) {
    auto& requests = Requests();
    // Every transfer is told to stop first, so that stalled ones end together.
    for (auto& request : requests)
        if (request->Instance() == npp) request->RequestStop();
    // Deleting waits for each thread, so none works for the instance once this returns.
    requests.erase(std::remove_if(requests.begin(), requests.end(),
                                  [npp](const std::unique_ptr<FlashHttp>& r) { return r->Instance() == npp; }),
                   requests.end());
}

void DeleteAll() {
    auto& requests = Requests();
    for (auto& request : requests) request->RequestStop();
    requests.clear();
}

// Completed requests count too, until the next CreateHttp removes them.
size_t Count() { return Requests().size(); }

}  // namespace FlashHttpRequests

NPError FlashHttpGetURLNotify(NPP npp, const char* url, const char* target, void* notifyData) {
    if (!url) return NPERR_INVALID_URL;
    if (strncmp(url, "javascript:", 11) == 0) return NPERR_INVALID_URL;
    // A named target goes to the default browser and makes no request here. The 0 and 1 are
    // NPERR_NO_ERROR and NPERR_GENERIC_ERROR.
    if (target && *target) return wxLaunchDefaultBrowser(wxString::FromUTF8(url), wxBROWSER_NEW_WINDOW) ? 0 : 1;
    FlashInstance* instance = FlashInstance::FromNPP(npp);
    if (!instance) return NPERR_GENERIC_ERROR;
    return FlashHttpRequests::CreateHttp(instance->m_formId)->GetURLNotify(npp, url, nullptr, notifyData);
}

NPError FlashHttpPostURLNotify(NPP npp, const char* url, const char* target, uint32_t length, const char* buffer,
                               NPBool file, void* notifyData) {
    FlashInstance* instance = FlashInstance::FromNPP(npp);
    if (!instance) return NPERR_GENERIC_ERROR;
    return FlashHttpRequests::CreateHttp(instance->m_formId)
        ->PostURLNotify(npp, url, target, length, buffer, file, notifyData);
}
