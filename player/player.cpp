// The Flash Player plug-in of Linux: an NPAPI plug-in whose instances play their movie with the
// Ruffle engine's web build inside a WebKitGTK view. The view is handed to the host as the
// layer's widget; the page and the engine are served from memory through the "ruv" scheme, and
// the movie's ExternalInterface calls travel from the page to the plug-in with synchronous
// requests and on to the host through NPN_Evaluate: over a socket pair with the player's part in
// the web process (pageextension.cpp) where it is there, else as requests to the scheme. A
// separate shared object with no host code:
// it reaches the host only through the browser table. Everything runs on the main thread (the
// default GLib context, which is the host's loop).
//
// The page's own files (the page, its bridge and style, the engine, the instance's settings and
// movie, the calls) lie under "ruv://app/<own>/", where own is random for each run, and the
// engine's base for the movie's relative URLs and its other URLs under "<own>.rel/" and
// "<own>.url/": every other path is an absolute path of the movie, which goes to the host.
#include "platform/npapi/npapi.h"
#include "platform/npapi/npentry.h"
#include "enginebuild.h"
#include "pagechannel.h"
#include "valueform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxMovieBytes = 256u << 20;
constexpr guint kCallWaitMs = 15000;
// How long a new instance's page may take to ask for its movie before the log says so (the
// engine's first load takes seconds on a busy machine).
constexpr guint kPageStartSeconds = 30;
const char kCsp[] =
    "default-src ruv:; script-src ruv: 'unsafe-eval' 'wasm-unsafe-eval'; style-src ruv: 'unsafe-inline'; "
    "connect-src ruv:; img-src ruv: data: blob:; media-src ruv: blob:; worker-src ruv: blob:";

struct Instance;
struct Link;

// The message a page's web process sends its view for the page's end of the socket pair.
const char kChannelMessage[] = "ruv-channel";

struct Globals {
    NPNetscapeFuncs browser;
    bool initialised = false;
    WebKitWebContext* context = nullptr;
    std::string resources;  // the bundle's Contents/Resources
    std::string own;        // the run's random name of the page's own files
    std::map<std::string, GBytes*> files;  // served files, read once
    std::set<Instance*> instances;
    // The view made ready at start-up for the first instance: its web process starts and its
    // page loads the engine's script while the host is still starting. The page's requests
    // that belong to an instance wait here until one takes the view.
    WebKitWebView* spare = nullptr;
    std::vector<WebKitURISchemeRequest*> spareWaiting;
    std::string spareLastAsked;  // the ready view's page's latest request (for the log)
    std::map<WebKitWebView*, Link*> links;  // each view's channel to its page
};
Globals& G() {
    static Globals globals;
    return globals;
}
const NPNetscapeFuncs& B() { return G().browser; }

void Trace(const std::string& line) { fprintf(stderr, "Flash Player: %s\n", line.c_str()); }
// Protocol traces, with QEL_PLAYER_CONSOLE set (which also shows the page's console).
void Debug(const std::string& line) {
    static const bool on = getenv("QEL_PLAYER_CONSOLE") != nullptr;
    if (on) Trace(line);
}

// Where the answer of the page's last call or result goes: the scheme's open request that
// carried it, or the view's channel (held while it waits for the answer).
struct Open {
    WebKitURISchemeRequest* request = nullptr;
    Link* link = nullptr;
    explicit operator bool() const { return request || link; }
};

// One synchronous call of the page that waits for the host's reply. Its open call is
// answered at the end, or used earlier for a call into the movie, after which the page's
// result arrives as a new open call.
struct Frame {
    Open open;
    bool returned = false;
    std::string result;
};

struct ScriptObject {
    NPObject object;
    Instance* instance;
};

struct Instance {
    NPP npp = nullptr;
    gint64 born = g_get_monotonic_time();  // for the protocol trace
    std::map<std::string, std::string> args;
    WebKitWebView* view = nullptr;
    NPLinuxLayer layer;
    ScriptObject* scriptable = nullptr;
    NPObject* window = nullptr;
    std::vector<unsigned char> movie;
    bool movieDone = false, movieFailed = false;
    WebKitURISchemeRequest* movieRequest = nullptr;
    std::vector<Frame*> frames;
    // Replies of calls whose call into the movie outlived its wait: the page still runs that
    // callback and asks for the reply when it returns. Each with its frame's depth.
    std::vector<std::pair<size_t, std::string>> lateReplies;
    // URL requests handed to the host: the notify token -> the page's open request and what
    // the stream brought so far.
    struct Fetch {
        WebKitURISchemeRequest* request = nullptr;
        std::string type;
        std::string data;
        bool failed = false;
    };
    std::map<uintptr_t, Fetch> fetches;
    uintptr_t nextToken = 1;
    bool called = false;       // the movie made its first call
    bool movieAsked = false;   // the page asked for the movie
    bool readyView = false;    // the view was the one made ready at start-up
    std::string lastAsked;     // the page's latest request of its own files (for the log)
    guint pageTimer = 0;       // the bound on that
    bool processGone = false;  // the web process died: every call answers false
    bool destroyed = false;    // NPP_Destroy ran while a call was under way
    int busy = 0;              // calls under way that keep the instance alive
};

Instance* From(NPP npp) { return npp ? static_cast<Instance*>(npp->pdata) : nullptr; }

Instance* ByView(WebKitWebView* view) {
    for (Instance* instance : G().instances)
        if (instance->view == view && !instance->destroyed) return instance;
    return nullptr;
}

void Release(Instance* instance) {
    if (--instance->busy == 0 && instance->destroyed) delete instance;
}

// ---- Answers of the scheme ----

// The stream WebKit reads an answer from. WebKit reads 8 KiB at a time and waits for each read
// to finish; a memory stream finishes every read in a later turn of the main loop, so even the
// shortest answer took two more turns before it left for the page. This stream finishes a read
// at once, within the call, up to kNestedReads reads deep (each read asks for the next from
// within its callback); the read after those finishes in the next turn of the loop.
constexpr int kNestedReads = 32;

struct ReplyStream {
    GInputStream parent;
    GBytes* bytes;
    gsize offset;
    int depth;
};
struct ReplyStreamClass {
    GInputStreamClass parent;
};

// The result of one read: the count, or the error.
struct ReadResult {
    GObject parent;
    GObject* source;
    gpointer data;
    gssize count;
    GError* error;
};
struct ReadResultClass {
    GObjectClass parent;
};

gpointer ReadResultData(GAsyncResult* result) { return reinterpret_cast<ReadResult*>(result)->data; }
GObject* ReadResultSource(GAsyncResult* result) {
    return G_OBJECT(g_object_ref(reinterpret_cast<ReadResult*>(result)->source));
}
void ReadResultInterface(GAsyncResultIface* iface) {
    iface->get_user_data = ReadResultData;
    iface->get_source_object = ReadResultSource;
}
G_DEFINE_TYPE_WITH_CODE(ReadResult, read_result, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_ASYNC_RESULT, ReadResultInterface))
void ReadResultFinalize(GObject* object) {
    auto* self = reinterpret_cast<ReadResult*>(object);
    g_clear_object(&self->source);
    g_clear_error(&self->error);
    G_OBJECT_CLASS(read_result_parent_class)->finalize(object);
}
void read_result_class_init(ReadResultClass* klass) { G_OBJECT_CLASS(klass)->finalize = ReadResultFinalize; }
void read_result_init(ReadResult*) {}

G_DEFINE_TYPE(ReplyStream, reply_stream, G_TYPE_INPUT_STREAM)

gssize ReplyRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    auto* self = reinterpret_cast<ReplyStream*>(stream);
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(self->bytes, &size));
    const gsize n = MIN(count, size - self->offset);
    if (n) memcpy(buffer, bytes + self->offset, n);
    self->offset += n;
    return static_cast<gssize>(n);
}

struct LaterRead {
    ReadResult* result;
    GAsyncReadyCallback callback;
};

void ReplyReadAsync(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                    GAsyncReadyCallback callback, gpointer data) {
    auto* self = reinterpret_cast<ReplyStream*>(stream);
    auto* result = static_cast<ReadResult*>(g_object_new(read_result_get_type(), nullptr));
    result->source = G_OBJECT(g_object_ref(stream));
    result->data = data;
    result->count = ReplyRead(stream, buffer, count, cancellable, &result->error);
    if (self->depth < kNestedReads) {
        ++self->depth;
        callback(G_OBJECT(stream), G_ASYNC_RESULT(result), data);
        --self->depth;
        g_object_unref(result);
        return;
    }
    g_idle_add_full(
        priority,
        [](gpointer later) -> gboolean {
            auto* read = static_cast<LaterRead*>(later);
            read->callback(read->result->source, G_ASYNC_RESULT(read->result), read->result->data);
            g_object_unref(read->result);
            delete read;
            return G_SOURCE_REMOVE;
        },
        new LaterRead{result, callback}, nullptr);
}

gssize ReplyReadFinish(GInputStream*, GAsyncResult* result, GError** error) {
    auto* read = reinterpret_cast<ReadResult*>(result);
    if (read->error) {
        g_propagate_error(error, g_error_copy(read->error));
        return -1;
    }
    return read->count;
}

void ReplyStreamFinalize(GObject* object) {
    g_bytes_unref(reinterpret_cast<ReplyStream*>(object)->bytes);
    G_OBJECT_CLASS(reply_stream_parent_class)->finalize(object);
}
void reply_stream_class_init(ReplyStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = ReplyStreamFinalize;
    GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
    stream->read_fn = ReplyRead;
    stream->read_async = ReplyReadAsync;
    stream->read_finish = ReplyReadFinish;
}
void reply_stream_init(ReplyStream*) {}

GInputStream* NewReplyStream(GBytes* bytes) {
    auto* stream = static_cast<ReplyStream*>(g_object_new(reply_stream_get_type(), nullptr));
    stream->bytes = g_bytes_ref(bytes);
    return G_INPUT_STREAM(stream);
}

// How much an answer says about itself: the page's own (its security policy), a text or file
// that is never kept, or only its type (the answers of calls, which are never kept).
enum class Headers { page, uncached, type };

void Respond(WebKitURISchemeRequest* request, GBytes* bytes, const char* type, Headers kind) {
    GInputStream* stream = NewReplyStream(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, type);
    if (kind != Headers::type) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", type);
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        if (kind == Headers::page) soup_message_headers_append(headers, "Content-Security-Policy", kCsp);
        webkit_uri_scheme_response_set_http_headers(response, headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void RespondText(WebKitURISchemeRequest* request, const std::string& text, const char* type,
                 Headers kind = Headers::uncached) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    Respond(request, bytes, type, kind);
    g_bytes_unref(bytes);
}

// The answer of a page's call ("R" and the reply, or "I" and a call into the movie).
void Answer(WebKitURISchemeRequest* request, const std::string& text) {
    RespondText(request, text, "text/plain", Headers::type);
}

void Fail(WebKitURISchemeRequest* request, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// ---- The channel of a view to its page ----

struct Wait;

struct Link {
    WebKitWebView* view = nullptr;  // null once the view is gone
    player::PageChannel channel;
    GSource* source = nullptr;  // the socket's watch, which may recurse (a call within a call)
    guint wake = 0;             // a look at messages that came in while the plug-in sent
    int holds = 1;              // the view's own, and each open call or event under way
    std::map<uint64_t, Wait*> events;
    uint64_t nextEvent = 1;
    explicit Link(int fd) : channel(fd) {}
};

Link* Hold(Link* link) {
    ++link->holds;
    return link;
}

void Unhold(Link* link) {
    if (--link->holds > 0) return;
    if (link->source) {
        g_source_destroy(link->source);
        g_source_unref(link->source);
    }
    if (link->wake) g_source_remove(link->wake);
    delete link;
}

Link* LinkOf(WebKitWebView* view) {
    auto found = G().links.find(view);
    return found == G().links.end() ? nullptr : found->second;
}

gboolean OnLinkWake(gpointer data);

// Whole messages that came in along with others (the socket may show nothing more of them) are
// served in a turn of the loop of their own.
void WakeForWhole(Link* link) {
    if (link->channel.HasWhole() && !link->wake) link->wake = g_idle_add(OnLinkWake, link);
}

// A page that takes nothing for as long as a call into the movie may wait loses its channel (its
// calls go on as requests, its events as scripts): the host's loop never waits on it longer.
void SendOn(Link* link, char kind, const std::string& payload) {
    const bool open = link->channel.IsOpen();
    if (!link->channel.Send(kind, payload, static_cast<int>(kCallWaitMs)) && open && link->view)
        Trace("the channel to a movie's page closed");
    WakeForWhole(link);
}

// Answers the open call and lets it go.
void AnswerOpen(Open& open, const std::string& text) {
    if (open.request) {
        Answer(open.request, text);
        g_object_unref(open.request);
    } else if (open.link) {
        SendOn(open.link, player::kChannelAnswer, text);
        Unhold(open.link);
    }
    open = Open();
}

// A call that gets no answer: the channel's end closes with its view, which the page takes
// as no answer.
void FailOpen(Open& open, const char* why) {
    if (open.request) {
        Fail(open.request, why);
        g_object_unref(open.request);
    } else if (open.link) {
        Unhold(open.link);
    }
    open = Open();
}

// A file of the bundle's resources, read once and kept.
GBytes* Resource(const std::string& relative) {
    auto found = G().files.find(relative);
    if (found != G().files.end()) return found->second;
    gchar* data = nullptr;
    gsize length = 0;
    const std::string path = G().resources + "/" + relative;
    if (!g_file_get_contents(path.c_str(), &data, &length, nullptr)) return nullptr;
    GBytes* bytes = g_bytes_new_take(data, length);
    G().files[relative] = bytes;
    return bytes;
}

const char* TypeOf(const std::string& name) {
    auto ends = [&](const char* suffix) {
        const size_t n = strlen(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (ends(".wasm")) return "application/wasm";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".html")) return "text/html";
    return "text/plain";
}

bool PlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos &&
           name[0] != '.';
}

std::string Body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buffer[16384];
    gssize n;
    while ((n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0) body.append(buffer, n);
    g_object_unref(stream);
    return body;
}

// ---- The engine's settings from the embed arguments ----

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// A colour given as "#rrggbb" or "rrggbb": its six hex digits, or false.
bool HexColour(std::string text, std::string& digits) {
    if (!text.empty() && text[0] == '#') text = text.substr(1);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    digits = text;
    return true;
}

std::string ConfigScript(const Instance& instance) {
    std::string out = "window.RuvConfig = {";
    bool first = true;
    auto add = [&](const char* key, const std::string& json) {
        if (!first) out += ",";
        first = false;
        out += player::JsonString(key) + ":" + json;
    };
    auto arg = [&](const char* name) {
        for (const auto& [key, value] : instance.args)
            if (Lower(key) == name) return value;
        return std::string();
    };
    std::string bg;
    if (HexColour(arg("bgcolor"), bg)) add("backgroundColor", player::JsonString("#" + bg));
    const std::string flashvars = arg("flashvars");
    if (!flashvars.empty()) add("parameters", player::JsonString(flashvars));
    const std::string wmode = Lower(arg("wmode"));
    if (wmode == "opaque" || wmode == "transparent" || wmode == "direct") add("wmode", player::JsonString(wmode));
    const std::string scale = Lower(arg("scale"));
    static const std::map<std::string, std::string> kScales = {
        {"showall", "showAll"}, {"noborder", "noBorder"}, {"exactfit", "exactFit"}, {"noscale", "noScale"}};
    if (kScales.count(scale)) add("scale", player::JsonString(kScales.at(scale)));
    const std::string quality = Lower(arg("quality"));
    static const std::map<std::string, std::string> kQualities = {{"low", "low"},     {"autolow", "low"},
                                                                  {"medium", "medium"}, {"high", "high"},
                                                                  {"autohigh", "high"}, {"best", "best"}};
    if (kQualities.count(quality)) add("quality", player::JsonString(kQualities.at(quality)));
    const std::string menu = Lower(arg("menu"));
    if (menu == "false" || menu == "true") add("contextMenu", player::JsonString(menu == "true" ? "on" : "off"));
    if (Lower(arg("play")) == "false") add("autoplay", "\"off\"");
    if (Lower(arg("allowfullscreen")) == "true") add("allowFullscreen", "true");
    return out + "};\n";
}

// ---- Calls from the movie ----

void ServeCall(Instance* instance, Open open, const std::string& text) {
    if (!instance->called) {
        instance->called = true;
        Debug("+" + std::to_string((g_get_monotonic_time() - instance->born) / 1000) + " ms: the first call, " +
              (open.link ? "by the channel" : "by a request"));
    }
    if (instance->processGone || !instance->window || !instance->npp) {
        AnswerOpen(open, "Rundefined");
        return;
    }
    const std::string script = "try { __flash__toXML(" + text + ") ; } catch (e) { \"<undefined/>\"; }";
    Frame frame;
    frame.open = open;
    instance->frames.push_back(&frame);
    ++instance->busy;
    NPString source = {script.c_str(), static_cast<uint32_t>(script.size())};
    NPVariant result;
    result.type = NPVariantType_Void;
    result.value.objectValue = nullptr;
    const bool ok = B().evaluate(instance->npp, instance->window, &source, &result);
    std::string json = "undefined";
    if (ok && result.type == NPVariantType_String && result.value.stringValue.UTF8Characters) {
        const std::string reply(result.value.stringValue.UTF8Characters, result.value.stringValue.UTF8Length);
        if (!player::ValueFormToJson(reply, json)) json = "undefined";
    }
    if (ok) B().releasevariantvalue(&result);
    instance->frames.pop_back();
    if (frame.open) {
        AnswerOpen(frame.open, "R" + json);
    } else if (!instance->destroyed) {
        instance->lateReplies.emplace_back(instance->frames.size(), "R" + json);
    }
    Release(instance);
}

// A returning callback whose call into the movie was given up: the page's next request belongs
// to the call it ran in, which takes its kept reply, unless a frame at least as deep (a call the
// callback made since) waits for it. True when it was answered so.
bool ServeLateReply(Instance* instance, Open& open, long waitingDepth) {
    if (instance->lateReplies.empty() || waitingDepth >= static_cast<long>(instance->lateReplies.back().first))
        return false;
    const std::string reply = std::move(instance->lateReplies.back().second);
    instance->lateReplies.pop_back();
    AnswerOpen(open, reply);
    return true;
}

void ServeReturn(Instance* instance, Open open, const std::string& text) {
    for (auto it = instance->frames.rbegin(); it != instance->frames.rend(); ++it) {
        Frame* frame = *it;
        if (frame->open || frame->returned) continue;
        if (ServeLateReply(instance, open, static_cast<long>(instance->frames.rend() - it) - 1)) return;
        frame->result = text;
        frame->returned = true;
        frame->open = open;
        return;
    }
    if (ServeLateReply(instance, open, -1)) return;
    AnswerOpen(open, "Rundefined");
}

void ServeMovie(Instance* instance, WebKitURISchemeRequest* request) {
    instance->movieAsked = true;
    if (instance->movieFailed) {
        Fail(request, "the movie did not arrive");
        return;
    }
    if (!instance->movieDone) {
        if (instance->movieRequest) g_object_unref(instance->movieRequest);
        instance->movieRequest = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
        return;
    }
    GBytes* bytes = g_bytes_new(instance->movie.data(), instance->movie.size());
    Respond(request, bytes, "application/x-shockwave-flash", Headers::uncached);
    g_bytes_unref(bytes);
}

void FinishMovieRequest(Instance* instance) {
    WebKitURISchemeRequest* request = instance->movieRequest;
    if (!request) return;
    instance->movieRequest = nullptr;
    ServeMovie(instance, request);
    g_object_unref(request);
}

void FinishFetch(Instance* instance, uintptr_t token) {
    auto found = instance->fetches.find(token);
    if (found == instance->fetches.end()) return;
    Instance::Fetch fetch = std::move(found->second);
    instance->fetches.erase(found);
    if (!fetch.request) return;
    if (fetch.failed) {
        Fail(fetch.request, "the request failed");
    } else {
        GBytes* bytes = g_bytes_new(fetch.data.data(), fetch.data.size());
        Respond(fetch.request, bytes, fetch.type.empty() ? "application/octet-stream" : fetch.type.c_str(),
                Headers::uncached);
        g_bytes_unref(bytes);
    }
    g_object_unref(fetch.request);
}

void ServeUrl(Instance* instance, WebKitURISchemeRequest* request, const std::string& path) {
    const std::string url = player::MovieUrl(path, G().own);
    if (url.empty() || !instance->npp) {
        Fail(request, "not served");
        return;
    }
    const uintptr_t token = instance->nextToken++;
    Instance::Fetch& fetch = instance->fetches[token];
    fetch.request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    NPError rc;
    if (method && strcmp(method, "POST") == 0) {
        std::string block;
        if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
            SoupMessageHeadersIter iter;
            soup_message_headers_iter_init(&iter, headers);
            const char *name, *value;
            while (soup_message_headers_iter_next(&iter, &name, &value)) {
                if (g_ascii_strcasecmp(name, "Content-Type") == 0) block += std::string(name) + ": " + value + "\r\n";
            }
        }
        block += "\r\n" + Body(request);
        rc = B().posturlnotify(instance->npp, url.c_str(), nullptr, static_cast<uint32_t>(block.size()), block.data(),
                               false, reinterpret_cast<void*>(token));
    } else {
        rc = B().geturlnotify(instance->npp, url.c_str(), nullptr, reinterpret_cast<void*>(token));
    }
    Debug("url " + url + " rc=" + std::to_string(rc));
    if (rc != NPERR_NO_ERROR) {
        instance->fetches[token].failed = true;
        FinishFetch(instance, token);
    }
}

// The page, its bridge script and style, and the engine's files.
void ServeFile(WebKitURISchemeRequest* request, const std::string& plain) {
    if (plain == "index.html") {
        GBytes* page = Resource("page/index.html");
        if (page) Respond(request, page, "text/html", Headers::page);
        else Fail(request, "missing page");
        return;
    }
    const std::string name = plain.substr(plain.find('/') + 1);
    GBytes* bytes = PlainName(name) ? Resource(plain) : nullptr;
    if (bytes) Respond(request, bytes, TypeOf(name), Headers::uncached);
    else Fail(request, "not found");
}

// The page's own file or call a path (after "ruv://app/") names: true with its name below the
// run's own folder.
bool OwnName(const std::string& path, std::string& name) {
    const std::string folder = G().own + "/";
    if (G().own.empty() || path.compare(0, folder.size(), folder) != 0) return false;
    name = path.substr(folder.size());
    return true;
}

bool PageFile(const std::string& name) {
    return name == "index.html" || name.compare(0, 5, "page/") == 0 || name.compare(0, 7, "ruffle/") == 0;
}

std::string PageUri() { return "ruv://app/" + G().own + "/index.html"; }

void OnScheme(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char kOrigin[] = "ruv://app/";
    if (uri.compare(0, sizeof kOrigin - 1, kOrigin) != 0) {
        Fail(request, "unknown origin");
        return;
    }
    const std::string path = uri.substr(sizeof kOrigin - 1);
    std::string name;
    const bool own = OwnName(path, name);
    if (own) name = name.substr(0, name.find_first_of("?#"));
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Instance* instance = ByView(view);
    if (instance && !(own && (name == "~call" || name == "~ret")))
        Debug("+" + std::to_string((g_get_monotonic_time() - instance->born) / 1000) + " ms: " + (own ? name : path));
    // The page asks for itself again only when it starts again (its engine failed as it started).
    if (own && instance && name == "index.html" && !instance->lastAsked.empty())
        Trace("the page of a movie's view starts again: its engine failed before it asked for its movie");
    if (own && instance) instance->lastAsked = name;
    if (!instance && view && view == G().spare) {
        if (own) G().spareLastAsked = name;
        // The page and the engine are the same for every instance; the rest waits for one.
        if (own && PageFile(name)) {
            Debug("ready view: " + name);
            ServeFile(request, name);
        } else {
            G().spareWaiting.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
        }
        return;
    }
    if (!instance) {
        Fail(request, "no player");
        return;
    }
    if (!own) {
        const size_t fragment = path.find('#');
        ServeUrl(instance, request, fragment == std::string::npos ? path : path.substr(0, fragment));
    } else if (PageFile(name)) {
        ServeFile(request, name);
    } else if (name == "~config.js") {
        RespondText(request, ConfigScript(*instance), "text/javascript");
    } else if (name == "~movie") {
        ServeMovie(instance, request);
    } else if (name == "~call") {
        ServeCall(instance, Open{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), nullptr}, Body(request));
    } else if (name == "~ret") {
        ServeReturn(instance, Open{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), nullptr}, Body(request));
    } else {
        Fail(request, "not found");
    }
}

// ---- Calls into the movie ----

struct Wait {
    bool done = false;
    bool timedOut = false;
    bool abandoned = false;
    std::string result;
};

gboolean WaitTimedOut(gpointer data) {
    static_cast<Wait*>(data)->timedOut = true;
    return G_SOURCE_REMOVE;
}

void OnEvaluated(GObject* object, GAsyncResult* result, gpointer data) {
    auto* wait = static_cast<Wait*>(data);
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
    if (value) {
        if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            wait->result = text ? text : "";
            g_free(text);
        }
        g_object_unref(value);
    }
    if (wait->abandoned) delete wait;
    else wait->done = true;
}

// Iterates the main context until done, the web process dies, the instance goes or 15 s pass.
template <typename Done>
bool WaitFor(Instance* instance, Wait& wait, Done done) {
    const guint timer = g_timeout_add(kCallWaitMs, WaitTimedOut, &wait);
    while (!done() && !wait.timedOut && !instance->processGone && !instance->destroyed)
        g_main_context_iteration(nullptr, TRUE);
    if (!wait.timedOut) g_source_remove(timer);
    return done();
}

// The text as the call's string result (the browser's memory); true without a result to fill.
bool StringResult(const std::string& text, NPVariant* result) {
    if (!result) return true;
    char* copy = static_cast<char*>(B().memalloc(static_cast<uint32_t>(text.size() + 1)));
    if (!copy) return false;
    memcpy(copy, text.c_str(), text.size() + 1);
    result->type = NPVariantType_String;
    result->value.stringValue.UTF8Characters = copy;
    result->value.stringValue.UTF8Length = static_cast<uint32_t>(text.size());
    return true;
}

bool AskByChannel(Instance* instance, Link* link, const std::string& script, std::string& answer);
bool AskByScript(Instance* instance, const std::string& script, std::string& answer);

// Hands the call to the movie's callback and waits for its answer ("V" and the value form, or
// "F" when the movie registered no such callback). False when no answer came.
bool AskMovie(Instance* instance, const player::InvokeRequest& request, std::string& answer) {
    bool ok = false;
    const char* road = "";
    ++instance->busy;
    if (!instance->frames.empty() && instance->frames.back()->open) {
        // The page waits in a call of this instance: answer it with the call into the movie.
        Frame* frame = instance->frames.back();
        std::string json = "[" + player::JsonString(request.name) + ",[";
        for (size_t i = 0; i < request.args.size(); ++i)
            json += (i ? "," : "") + (request.args[i] == "undefined" ? std::string("null") : request.args[i]);
        json += "]]";
        AnswerOpen(frame->open, "I" + json);
        frame->returned = false;
        Wait wait;
        ok = WaitFor(instance, wait, [&] { return frame->returned; });
        if (ok) answer = frame->result;
    } else if (instance->frames.empty()) {
        std::string script = "__ruvInvoke(" + player::JsonString(request.name) + ",[";
        for (size_t i = 0; i < request.args.size(); ++i) script += (i ? "," : "") + request.args[i];
        script += "])";
        Link* link = LinkOf(instance->view);
        if (link && link->channel.IsOpen()) {
            ok = AskByChannel(instance, Hold(link), script, answer);
            Unhold(link);
            road = " by the channel";
        } else {
            ok = AskByScript(instance, script, answer);
        }
    }
    const bool destroyed = instance->destroyed;
    Debug(request.name + " answer" + road + " " + std::string(ok ? "" : "(none) ") + answer);
    Release(instance);
    return ok && !destroyed;
}

// An event by the channel: the page runs it as soon as it waits for nothing.
bool AskByChannel(Instance* instance, Link* link, const std::string& script, std::string& answer) {
    const uint64_t id = link->nextEvent++;
    Wait wait;
    link->events[id] = &wait;
    SendOn(link, player::kChannelEvent, std::to_string(id) + "\n" + script);
    WaitFor(instance, wait, [&] { return wait.done || !link->channel.IsOpen(); });
    link->events.erase(id);
    if (wait.done) answer = wait.result;
    else Trace("a call into the movie got no answer");
    return wait.done;
}

bool AskByScript(Instance* instance, const std::string& script, std::string& answer) {
    auto* wait = new Wait;  // the answer may come after the wait ends: the callback frees it then
    webkit_web_view_evaluate_javascript(instance->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, OnEvaluated, wait);
    const bool ok = WaitFor(instance, *wait, [&] { return wait->done; });
    if (ok) {
        answer = wait->result;
        delete wait;
    } else {
        Trace("a call into the movie got no answer");
        wait->abandoned = true;
    }
    return ok;
}

bool CallIntoMovie(Instance* instance, const std::string& requestText, NPVariant* result) {
    player::InvokeRequest request;
    Debug("CallFunction " + requestText);
    if (!player::ParseInvoke(requestText, request) || instance->processGone || !instance->view) return false;
    std::string answer;
    if (!AskMovie(instance, request, answer) || answer.empty() || answer[0] != 'V') return false;
    return StringResult(answer.substr(1), result);
}

// ---- Messages of the channel ----

// Whose a view is, for the log.
std::string ViewName(WebKitWebView* view) { return view == G().spare ? "the ready view" : "a movie's view"; }

// One message of the page: a call or a callback's result, served as its request to the scheme
// would be, or the answer of an event.
void Handle(Link* link, char kind, std::string& payload) {
    Instance* instance = link->view ? ByView(link->view) : nullptr;
    if (kind == player::kChannelCall || kind == player::kChannelReturn) {
        Open open{nullptr, Hold(link)};
        if (!instance) AnswerOpen(open, "Rundefined");
        else if (kind == player::kChannelCall) ServeCall(instance, open, payload);
        else ServeReturn(instance, open, payload);
    } else if (kind == player::kChannelEventAnswer) {
        const size_t newline = payload.find('\n');
        const auto found = newline == std::string::npos
                               ? link->events.end()
                               : link->events.find(g_ascii_strtoull(payload.substr(0, newline).c_str(), nullptr, 10));
        if (found == link->events.end()) return;  // its wait has ended
        found->second->result = payload.substr(newline + 1);
        found->second->done = true;
        link->events.erase(found);
    }
}

void ServeLink(Link* link) {
    Hold(link);
    char kind = 0;
    std::string payload;
    while (link->view && link->channel.Take(kind, payload, false)) {
        // What came in whole behind this message is served in the turn of a wait it may start.
        WakeForWhole(link);
        Handle(link, kind, payload);
    }
    if (!link->channel.IsOpen() && link->source) g_source_destroy(link->source);
    Unhold(link);
}

gboolean OnLinkReadable(gint, GIOCondition, gpointer data) {
    ServeLink(static_cast<Link*>(data));
    return G_SOURCE_CONTINUE;
}

gboolean OnLinkWake(gpointer data) {
    auto* link = static_cast<Link*>(data);
    link->wake = 0;
    ServeLink(link);
    return G_SOURCE_REMOVE;
}

void DropLink(WebKitWebView* view) {
    Link* link = LinkOf(view);
    if (!link) return;
    G().links.erase(view);
    link->view = nullptr;
    link->channel.Close();
    Unhold(link);
}

// The page's web process asks for its end of the socket pair, once for each page it makes.
gboolean OnPageMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer) {
    if (g_strcmp0(webkit_user_message_get_name(message), kChannelMessage) != 0) return FALSE;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        Trace(std::string("no channel to the page: ") + strerror(errno));
        return FALSE;
    }
    GUnixFDList* list = g_unix_fd_list_new_from_array(&ends[1], 1);
    webkit_user_message_send_reply(message, webkit_user_message_new_with_fd_list(kChannelMessage, nullptr, list));
    g_object_unref(list);
    DropLink(view);
    auto* link = new Link(ends[0]);
    link->view = view;
    link->source = g_unix_fd_source_new(ends[0], static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(link->source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnLinkReadable)),
                          link, nullptr);
    g_source_set_can_recurse(link->source, TRUE);
    g_source_attach(link->source, nullptr);
    G().links[view] = link;
    Debug("the channel of " + ViewName(view) + " is open");
    return TRUE;
}

// ---- The scriptable object ----

const char* const kMethods[] = {"CallFunction", "GetVariable", "SetVariable", "GotoFrame", "TGotoLabel", "LoadMovie"};

int Method(NPIdentifier name) {
    if (!name || !B().identifierisstring(name)) return -1;
    NPUTF8* text = B().utf8fromidentifier(name);
    if (!text) return -1;
    int found = -1;
    for (int i = 0; i < 6; ++i)
        if (strcmp(text, kMethods[i]) == 0) found = i;
    B().memfree(text);
    return found;
}

NPObject* Allocate(NPP, NPClass*) {
    auto* object = static_cast<ScriptObject*>(calloc(1, sizeof(ScriptObject)));
    return object ? &object->object : nullptr;
}
void Deallocate(NPObject* object) { free(reinterpret_cast<ScriptObject*>(object)); }
bool HasMethod(NPObject*, NPIdentifier name) { return Method(name) >= 0; }

// ---- Movie control ----

// The text of a "<string>" value form; false for any other value.
bool StringValue(const std::string& xml, std::string& text) {
    static const char kOpen[] = "<string>", kClose[] = "</string>";
    if (xml.size() < 17 || xml.compare(0, 8, kOpen) != 0 || xml.compare(xml.size() - 9, 9, kClose) != 0) return false;
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    text.clear();
    for (size_t at = 8, end = xml.size() - 9; at < end;) {
        if (xml[at] != '&') {
            text += xml[at++];
            continue;
        }
        bool known = false;
        for (const auto& e : kEntities) {
            const size_t length = strlen(e.entity);
            if (xml.compare(at, length, e.entity) == 0) {
                text += e.c;
                at += length;
                known = true;
                break;
            }
        }
        if (!known) return false;
    }
    return true;
}

// GetVariable, SetVariable, GotoFrame, TGotoLabel and LoadMovie: the engine has none of its own,
// so they go to the callback RuvMovieControl(method, a, b) that the built-in loader registers
// for the old movies it plays. A movie without it (ActionScript 3) answers false.
bool MovieControl(Instance* instance, int method, const NPVariant* args, uint32_t count, NPVariant* result) {
    static const uint32_t kCounts[] = {0, 1, 2, 1, 2, 2};
    if (method <= 0 || method > 5 || count != kCounts[method] || instance->processGone || !instance->view) return false;
    player::InvokeRequest request;
    request.name = "RuvMovieControl";
    request.args.push_back(player::JsonString(kMethods[method]));
    for (uint32_t i = 0; i < count; ++i) {
        const NPVariant& arg = args[i];
        if (arg.type == NPVariantType_String)
            request.args.push_back(player::JsonString(
                arg.value.stringValue.UTF8Characters
                    ? std::string(arg.value.stringValue.UTF8Characters, arg.value.stringValue.UTF8Length)
                    : std::string()));
        else if (arg.type == NPVariantType_Int32)
            request.args.push_back(std::to_string(arg.value.intValue));
        else if (arg.type == NPVariantType_Double && std::fabs(arg.value.doubleValue) < 1e15)
            request.args.push_back(std::to_string(static_cast<long long>(arg.value.doubleValue)));
        else
            return false;
    }
    while (request.args.size() < 3) request.args.push_back("null");
    Debug("MovieControl " + std::string(kMethods[method]));
    std::string answer;
    if (!AskMovie(instance, request, answer) || answer.empty() || answer[0] != 'V') return false;
    if (method != 1) return true;
    std::string text;
    if (!StringValue(answer.substr(1), text)) return false;  // undefined in the movie
    return StringResult(text, result);
}

bool Invoke(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t count, NPVariant* result) {
    Instance* instance = object ? reinterpret_cast<ScriptObject*>(object)->instance : nullptr;
    const int method = Method(name);
    if (!instance || instance->destroyed || method < 0 || (count && !args)) return false;
    if (method == 0 && count == 1 && args[0].type == NPVariantType_String) {
        const NPString& text = args[0].value.stringValue;
        return CallIntoMovie(instance, text.UTF8Characters ? std::string(text.UTF8Characters, text.UTF8Length) : "",
                             result);
    }
    return MovieControl(instance, method, args, count, result);
}
bool InvokeDefault(NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; }
bool HasProperty(NPObject*, NPIdentifier) { return false; }
bool GetProperty(NPObject*, NPIdentifier, NPVariant*) { return false; }

NPClass g_class = {NP_CLASS_STRUCT_VERSION, Allocate, Deallocate, nullptr, HasMethod, Invoke, InvokeDefault,
                   HasProperty, GetProperty, nullptr, nullptr, nullptr, nullptr};

// ---- The web view ----

// What the movie asked for, from a URL of the page: any but the page's own as the movie wrote it.
std::string MovieUrlOf(const std::string& uri) {
    const char kOrigin[] = "ruv://app/";
    if (uri.compare(0, sizeof kOrigin - 1, kOrigin) != 0) return uri;
    const std::string path = uri.substr(sizeof kOrigin - 1);
    std::string name;
    return OwnName(path, name) ? std::string() : player::MovieUrl(path, G().own);
}

gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && uri == PageUri()) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // getURL(url, "_blank") and navigateToURL into a new window: the host opens it (the
        // user's browser); the page never gets a second view.
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        Instance* instance = ByView(view);
        const std::string url = uri ? MovieUrlOf(uri) : std::string();
        if (instance && instance->npp && !instance->processGone && !url.empty()) {
            const NPError rc = B().geturl(instance->npp, url.c_str(), "_blank");
            Debug("new window " + url + " rc=" + std::to_string(rc));
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

void DropSpare();

void OnProcessGone(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    Instance* instance = ByView(view);
    const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory"
                                                                           : "ended by the player";
    Trace("the web process of " + ViewName(view) + " ended (" + why + ")" +
          (instance && !instance->called ? " before the movie's first call" : ""));
    if (instance) instance->processGone = true;
    if (view == G().spare) DropSpare();
}

// A page of the player that did not load; a movie's own navigations, which the policy refuses,
// are not the page's.
gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
    if (uri && uri == PageUri())
        Trace("the page of " + ViewName(view) + " did not load (" + (error ? error->message : "no reason given") + ")");
    return FALSE;
}

void OnLatePageState(GObject* object, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr);
    if (!value) return;
    gchar* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
    if (text) Trace(std::string("the late page's engine: ") + text);
    g_free(text);
    g_object_unref(value);
}

// The bound on a new instance's page: the log says when the page has not asked for its movie.
gboolean OnPageLate(gpointer data) {
    auto* instance = static_cast<Instance*>(data);
    instance->pageTimer = 0;
    if (instance->movieAsked) return G_SOURCE_REMOVE;
    // How far the page came: what a page that stops on its way shows.
    std::string state = instance->lastAsked.empty() ? "it asked for nothing" : "its last request: " + instance->lastAsked;
    state += instance->view && LinkOf(instance->view) ? "; its channel is open" : "; no channel";
    if (instance->readyView) state += "; the view made ready at start-up";
    if (instance->processGone) state += "; its web process ended";
    Trace("the page of a movie's view did not ask for its movie within " + std::to_string(kPageStartSeconds) + " s (" +
          state + ")");
    // The page's own word on its engine, when its thread is free to give it.
    if (instance->view && !instance->processGone) {
        static const char kScript[] = "String(window.__ruvEngineState)";
        webkit_web_view_evaluate_javascript(instance->view, kScript, -1, nullptr, nullptr, nullptr, OnLatePageState,
                                            nullptr);
    }
    return G_SOURCE_REMOVE;
}

// The view whose web process a new view joins: the ready view, else any movie's view whose
// process still runs. The forms of a run share one web process, so a further form costs its
// page and not a process of its own (the page's part there keeps one page's call from holding
// up another page's events).
WebKitWebView* ProcessView() {
    if (G().spare) return G().spare;
    for (Instance* instance : G().instances)
        if (instance->view && !instance->processGone) return instance->view;
    return nullptr;
}

WebKitWebView* MakeView() {
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    WebKitWebView* related = ProcessView();
    auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "website-policies", policies, nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", G().context,
                                                        "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_ref_sink(view);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // A movie's new windows must reach the new-window decision, which hands them to the host
    // and never makes a view (so the page may ask without a click).
    g_object_set(settings, "enable-developer-extras", FALSE, "enable-webgl", TRUE,
                 "javascript-can-open-windows-automatically", TRUE, "allow-file-access-from-file-urls", FALSE,
                 "allow-universal-access-from-file-urls", FALSE, "enable-write-console-messages-to-stdout",
                 getenv("QEL_PLAYER_CONSOLE") ? TRUE : FALSE, nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnProcessGone), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
    g_signal_connect(view, "user-message-received", G_CALLBACK(OnPageMessage), nullptr);
    gtk_widget_show(GTK_WIDGET(view));
    return view;
}

// The view for a new instance: the one made ready at start-up, else a new one loading the page.
WebKitWebView* TakeView(Instance& instance) {
    WebKitWebView* view = G().spare;
    G().spare = nullptr;
    if (view) {
        instance.readyView = true;
        instance.lastAsked = G().spareLastAsked;
    } else {
        view = MakeView();
        webkit_web_view_load_uri(view, PageUri().c_str());
    }
    // Until the engine draws its first frame the view shows its own background: the form's
    // colour, as the movie's first frame will (a transparent movie shows what lies below).
    bool transparent = false;
    GdkRGBA background = {0, 0, 0, 0};
    bool coloured = false;
    for (const auto& [key, value] : instance.args) {
        if (Lower(key) == "wmode" && Lower(value) == "transparent") transparent = true;
        std::string digits;
        if (Lower(key) == "bgcolor" && HexColour(value, digits)) coloured = gdk_rgba_parse(&background, ("#" + digits).c_str());
    }
    if (transparent) {
        const GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (coloured) {
        webkit_web_view_set_background_color(view, &background);
    }
    return view;
}

// The requests of the ready view's page that waited for an instance, served now that one
// has it (or failed when it goes unused).
void ReleaseWaiting(bool serve) {
    std::vector<WebKitURISchemeRequest*> waiting;
    waiting.swap(G().spareWaiting);
    for (WebKitURISchemeRequest* request : waiting) {
        if (serve) OnScheme(request, nullptr);
        else Fail(request, "no player");
        g_object_unref(request);
    }
}

void MakeSpare() {
    if (G().spare || !G().context) return;
    G().spareLastAsked.clear();
    G().spare = MakeView();
    webkit_web_view_load_uri(G().spare, PageUri().c_str());
}

void DropView(Instance& instance) {
    if (!instance.view) return;
    DropLink(instance.view);
    g_signal_handlers_disconnect_matched(instance.view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
    gtk_widget_destroy(GTK_WIDGET(instance.view));
    g_object_unref(instance.view);
    instance.view = nullptr;
    instance.layer.widget = nullptr;
}

void DropSpare() {
    WebKitWebView* view = G().spare;
    if (!view) return;
    G().spare = nullptr;
    ReleaseWaiting(false);
    DropLink(view);
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, nullptr);
    gtk_widget_destroy(GTK_WIDGET(view));
    g_object_unref(view);
}

void SetBounds(NPLinuxLayer*, int32_t, int32_t) {}  // the host sizes the widget itself

// ---- Plug-in functions ----

NPError New(NPMIMEType, NPP npp, uint16_t, int16_t argc, char* argn[], char* argv[], NPSavedData*) {
    if (!npp) return NPERR_INVALID_INSTANCE_ERROR;
    if (!G().context) return NPERR_GENERIC_ERROR;
    auto* instance = new Instance;
    instance->npp = npp;
    npp->pdata = instance;
    for (int i = 0; i < argc; ++i)
        if (argn && argn[i]) instance->args[argn[i]] = argv && argv[i] ? argv[i] : "";
    B().setvalue(npp, NPPVpluginEventModel, reinterpret_cast<void*>(uintptr_t(NPEventModelCocoa)));
    B().setvalue(npp, NPPVpluginDrawingModel, reinterpret_cast<void*>(uintptr_t(NPDrawingModelCoreAnimation)));
    NPObject* window = nullptr;
    if (B().getvalue(npp, NPNVWindowNPObject, &window) == NPERR_NO_ERROR) instance->window = window;
    NPObject* object = B().createobject(npp, &g_class);
    instance->scriptable = reinterpret_cast<ScriptObject*>(object);
    if (instance->scriptable) instance->scriptable->instance = instance;
    G().instances.insert(instance);
    instance->view = TakeView(*instance);
    memset(&instance->layer, 0, sizeof instance->layer);
    instance->layer.structSize = sizeof(NPLinuxLayer);
    instance->layer.setBounds = SetBounds;
    instance->layer.widget = instance->view;
    instance->pageTimer = g_timeout_add_seconds(kPageStartSeconds, OnPageLate, instance);
    ReleaseWaiting(true);
    return object ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
}

void Teardown(Instance* instance) {
    if (instance->pageTimer) g_source_remove(instance->pageTimer);
    instance->pageTimer = 0;
    for (Frame* frame : instance->frames) FailOpen(frame->open, "the movie's form closed");
    for (auto& [token, fetch] : instance->fetches) {
        if (!fetch.request) continue;
        Fail(fetch.request, "the movie's form closed");
        g_object_unref(fetch.request);
        fetch.request = nullptr;
    }
    instance->fetches.clear();
    if (instance->movieRequest) {
        Fail(instance->movieRequest, "the movie's form closed");
        g_object_unref(instance->movieRequest);
        instance->movieRequest = nullptr;
    }
    DropView(*instance);
    if (instance->scriptable) {
        instance->scriptable->instance = nullptr;
        B().releaseobject(&instance->scriptable->object);
        instance->scriptable = nullptr;
    }
    if (instance->window) B().releaseobject(instance->window);
    instance->window = nullptr;
    instance->npp = nullptr;
    G().instances.erase(instance);
}

NPError Destroy(NPP npp, NPSavedData** save) {
    if (save) *save = nullptr;
    Instance* instance = From(npp);
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    npp->pdata = nullptr;
    Teardown(instance);
    instance->destroyed = true;
    if (instance->busy == 0) delete instance;
    return NPERR_NO_ERROR;
}

NPError SetWindow(NPP npp, NPWindow*) { return From(npp) ? NPERR_NO_ERROR : NPERR_INVALID_INSTANCE_ERROR; }

NPError NewStream(NPP npp, NPMIMEType type, NPStream* stream, NPBool, uint16_t* stype) {
    Instance* instance = From(npp);
    if (!instance || !stream) return NPERR_INVALID_PARAM;
    if (stype) *stype = NP_NORMAL;
    if (!stream->notifyData) {
        instance->movie.clear();
        stream->pdata = instance;
        return NPERR_NO_ERROR;
    }
    auto found = instance->fetches.find(reinterpret_cast<uintptr_t>(stream->notifyData));
    if (found == instance->fetches.end()) return NPERR_GENERIC_ERROR;
    found->second.type = type ? type : "";
    stream->pdata = &found->second;
    return NPERR_NO_ERROR;
}

int32_t WriteReady(NPP npp, NPStream*) { return From(npp) ? 1 << 20 : 0; }

int32_t Write(NPP npp, NPStream* stream, int32_t, int32_t len, void* buffer) {
    Instance* instance = From(npp);
    if (!instance || !stream || len < 0) return -1;
    if (stream->pdata == instance && buffer && len > 0) {
        if (instance->movie.size() + static_cast<size_t>(len) > kMaxMovieBytes) return -1;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        instance->movie.insert(instance->movie.end(), bytes, bytes + len);
    } else if (stream->pdata && buffer && len > 0) {
        auto* fetch = static_cast<Instance::Fetch*>(stream->pdata);
        if (fetch->data.size() + static_cast<size_t>(len) > kMaxMovieBytes) return -1;
        fetch->data.append(static_cast<const char*>(buffer), static_cast<size_t>(len));
    }
    return len;
}

NPError DestroyStream(NPP npp, NPStream* stream, NPReason reason) {
    Instance* instance = From(npp);
    if (!instance || !stream) return NPERR_INVALID_PARAM;
    if (stream->pdata == instance) {
        stream->pdata = nullptr;
        if (reason == NPRES_DONE) instance->movieDone = true;
        else instance->movieFailed = true;
        FinishMovieRequest(instance);
    } else if (stream->pdata) {
        auto* fetch = static_cast<Instance::Fetch*>(stream->pdata);
        stream->pdata = nullptr;
        if (reason != NPRES_DONE) fetch->failed = true;
    }
    return NPERR_NO_ERROR;
}

// The end of a URL request: its page request is answered with what the stream brought, or
// with an error for any reason but done.
void URLNotify(NPP npp, const char*, NPReason reason, void* notifyData) {
    Instance* instance = From(npp);
    if (!instance) return;
    const uintptr_t token = reinterpret_cast<uintptr_t>(notifyData);
    auto found = instance->fetches.find(token);
    if (found == instance->fetches.end()) return;
    if (reason != NPRES_DONE) found->second.failed = true;
    FinishFetch(instance, token);
}
int16_t HandleEvent(NPP, void*) { return 0; }  // the page takes input directly

NPError GetValue(NPP npp, NPPVariable variable, void* value) {
    if (!value) return NPERR_INVALID_PARAM;
    if (variable == NPPVpluginNameString) {
        *static_cast<const char**>(value) = "Shockwave Flash";
        return NPERR_NO_ERROR;
    }
    if (variable == NPPVpluginDescriptionString) {
        *static_cast<const char**>(value) = "Shockwave Flash 10.3 r183";
        return NPERR_NO_ERROR;
    }
    Instance* instance = From(npp);
    if (!instance) return NPERR_INVALID_INSTANCE_ERROR;
    if (variable == NPPVpluginScriptableNPObject) {
        if (!instance->scriptable) return NPERR_GENERIC_ERROR;
        *static_cast<NPObject**>(value) = B().retainobject(&instance->scriptable->object);
        return NPERR_NO_ERROR;
    }
    if (variable == NPPVpluginCoreAnimationLayer) {
        if (!instance->view) return NPERR_GENERIC_ERROR;
        *static_cast<NPLinuxLayer**>(value) = &instance->layer;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}

NPError SetValue(NPP, NPNVariable, void*) { return NPERR_GENERIC_ERROR; }

// ---- The web context ----

// A folder made through the process's own calls (which the host may redirect), as the real
// path WebKit's own processes can use.
std::string OwnFolder(const std::string& path) {
    std::string partial;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            partial = path.substr(0, i);
            if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
        }
    }
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::string();
    char real[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), real, sizeof real - 1);
    close(fd);
    if (n <= 0) return std::string();
    return std::string(real, static_cast<size_t>(n));
}

std::string Home(const char* variable, const char* fallback) {
    const char* value = getenv(variable);
    if (value && value[0] == '/') return value;
    const char* home = getenv("HOME");
    return std::string(home ? home : "/tmp") + fallback;
}

// The process's UI language as a BCP 47 tag, or "en-US".
std::string Language() {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string language = locale.substr(0, locale.find('_'));
    std::string region = locale.find('_') == std::string::npos ? "" : locale.substr(locale.find('_') + 1);
    auto letters = [](const std::string& t, size_t lo, size_t hi) {
        if (t.size() < lo || t.size() > hi) return false;
        for (char c : t)
            if (!isalpha(static_cast<unsigned char>(c))) return false;
        return true;
    };
    if (!letters(language, 2, 3) || (!region.empty() && !letters(region, 2, 2))) return "en-US";
    return Lower(language) + (region.empty() ? "" : "-" + region);
}

// The run's name of the page's own files: 32 random hex digits, which no path of a movie takes.
std::string OwnFolderName() {
    gchar* uuid = g_uuid_string_random();
    std::string name;
    for (const char* c = uuid; *c; ++c)
        if (*c != '-') name += *c;
    g_free(uuid);
    return name;
}

// The plug-in's folder, .../Contents/Linux.
std::string PluginFolder() {
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(&Release), &info) || !info.dli_fname) return std::string();
    const std::string path = info.dli_fname;  // .../Contents/Linux/Flash Player.so
    return path.substr(0, path.rfind('/'));
}

std::string ResourcesFolder() {
    const std::string folder = PluginFolder();
    return folder.empty() ? folder : folder.substr(0, folder.rfind('/')) + "/Resources";
}

bool MakeContext() {
    // JavaScriptCore on x86-64 Linux (WebKitGTK 2.50) now and then runs the engine's WebAssembly
    // wrongly: its scripts end with errors their movie does not have ("Prototype recursion
    // limit", "Out of bounds memory access" in the engine's AVM1 interpreter, a very large
    // function), then every call with "Unable to lock Ruffle core". It comes on a busy machine,
    // with the optimising compiler on or off, and it never came with the first compiler (BBQ)
    // off. But then this version compiles none of the engine: old movies' calls take three
    // times as long, and their long scripts no longer end, so the compilers stay on. A loop
    // does not move to compiled code while it runs (on-stack replacement), which an earlier
    // count pointed at. The web processes inherit the environment, so they start without it;
    // code still tiers up between calls. A value already set stays. This runs once, on the
    // main thread, before any movie plays.
    g_setenv("JSC_useWasmOSR", "0", FALSE);
    // Each page's engine has a WebAssembly memory of its own, and the forms of a run share one
    // web process. JavaScriptCore gives at most 8 memories of a process their bounds checks by
    // the processor (a reserve of 4 GiB of address space each, no memory of its own); from the
    // fourth on it asks for collections, and a ninth (a ninth form, or a form opened while closed
    // ones are not yet collected) gets a memory that checks its bounds in code. The engine's
    // shared compile does not serve such a memory: that page compiles the 14 MB again, holding
    // the thread of every form's page for seconds (10 forms: 16 s to their movies instead of
    // 6 s). 256 reserves take 1 TiB of the 128 TiB of a process's address space.
    g_setenv("JSC_maxNumWasmFastMemories", "256", FALSE);
    const std::string data = OwnFolder(Home("XDG_CONFIG_HOME", "/.config") + "/Macromedia/Flash Player/WebKit");
    const std::string cache = OwnFolder(Home("XDG_CACHE_HOME", "/.cache") + "/Adobe/Flash Player/WebKit");
    WebKitWebsiteDataManager* manager =
        data.empty() || cache.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                              cache.c_str(), nullptr);
    G().context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_sandbox_enabled(G().context, TRUE);
    webkit_web_context_set_cache_model(G().context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string language = Language();
    const gchar* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(G().context, languages);
    webkit_web_context_register_uri_scheme(G().context, "ruv", OnScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(G().context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ruv");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ruv");
    // The player's part in the web process (and nothing else) lies in its own folder beside the
    // plug-in.
    const std::string extensions = PluginFolder() + "/web-process";
    webkit_web_context_set_web_extensions_directory(G().context, extensions.c_str());
    // Its page's URI, and the paths of the engine's builds, which of them is which, for the page
    // to start compiling the engine's choice as it starts. The part reads that build itself, from
    // the engine's folder, which the sandbox shows it read-only.
    const std::string engine = G().resources + "/ruffle";
    const player::EngineBuilds builds = player::FindEngineBuilds(engine);
    auto path = [&](const std::string& name) { return name.empty() ? name : engine + "/" + name; };
    if (!builds.extensions.empty() || !builds.plain.empty())
        webkit_web_context_add_path_to_sandbox(G().context, engine.c_str(), TRUE);
    webkit_web_context_set_web_extensions_initialization_user_data(
        G().context,
        g_variant_new("(sss)", PageUri().c_str(), path(builds.extensions).c_str(), path(builds.plain).c_str()));
    return true;
}

}  // namespace

// ---- Exports ----

NP_PLUGIN_EXPORT NPError NP_Initialize(NPNetscapeFuncs* funcs) {
    const NPError taken = npentry::TakeBrowserTable(funcs, G().browser);
    if (taken != NPERR_NO_ERROR) return taken;
    G().resources = ResourcesFolder();
    if (G().own.empty()) G().own = OwnFolderName();
    if (!G().context && !MakeContext()) return NPERR_GENERIC_ERROR;
    MakeSpare();
    G().initialised = true;
    return NPERR_NO_ERROR;
}

NP_PLUGIN_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
    // In the order of NPPluginFuncs (size and version are filled in); null where the player has
    // nothing to do.
    static const NPPluginFuncs kEntryPoints = {
        0,       0,           New,       Destroy, SetWindow, NewStream, DestroyStream, nullptr, WriteReady, Write,
        nullptr, HandleEvent, URLNotify, nullptr, GetValue,  SetValue,  nullptr,       nullptr, nullptr,    nullptr,
        nullptr};
    return npentry::GiveEntryPoints(funcs, kEntryPoints);
}

NP_PLUGIN_EXPORT NPError NP_Shutdown(void) {
    const std::set<Instance*> alive = G().instances;
    for (Instance* instance : alive) Teardown(instance);
    DropSpare();
    for (auto& [name, bytes] : G().files) g_bytes_unref(bytes);
    G().files.clear();
    if (G().context) g_object_unref(G().context);
    G().context = nullptr;
    G().initialised = false;
    return NPERR_NO_ERROR;
}

NP_PLUGIN_EXPORT NPError Flash_EnforceLocalSecurity(void) { return NPERR_NO_ERROR; }
NP_PLUGIN_EXPORT NPError Flash_DisableLocalSecurity(void) { return NPERR_NO_ERROR; }
