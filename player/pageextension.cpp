// The player's part in each web process: gives the player's page a synchronous function,
// __ruvPost(path, body), that carries the movie's calls ("~call") and its callbacks' results
// ("~ret") to the plug-in over a socket pair, and runs the calls into the movie that the
// plug-in sends while the page waits for nothing. The page gets the final answer its request
// to the scheme would get ("R" and the reply); the calls into the movie that come first ("I")
// run here, as the page's settle loop runs them on that road, which the page keeps as its only
// road where the function is missing or answers null (the socket is not there yet, or closed).
//
// The socket comes from the plug-in in answer to a message the page sends its view once it is
// made. Only the main frame of the player's page (its URI given by the plug-in) gets the
// function.
//
// All the forms of a run share one web process, and so its one thread: while a page waits for
// the answer of its call, the events of the process's other pages that wait for nothing run (a
// command of one form's movie may call into another form's movie and wait for its answer), and
// the calls into the movies that answers hand over run in whichever page's wait the thread is
// (that other movie may in turn call back into the first, whose page waits further down).
//
// The pages of the process also share the engine's compiled WebAssembly: the first page to start
// keeps its compile here (__ruvKeepEngine), and the pages after it, or beside it, instantiate that
// module (__ruvEngine) instead of compiling the 14 MB again. They are pages of one JavaScript
// machine, so a module of one page's realm serves another's. The first page reads the engine's
// build from here (__ruvEngineBuild, __ruvEngineBytes) as it starts, not through its scheme.
#include "pagechannel.h"

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <webkit2/webkit-web-extension.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const char kLinkKey[] = "ruv-link";
const char kChannelMessage[] = "ruv-channel";

std::string& PageUri() {
    static std::string uri;
    return uri;
}

constexpr off_t kMaxEngineBytes = 256 << 20;  // the engine's build is 14 MB

// The paths of the engine's two WebAssembly builds, as the plug-in found them ("" when not).
struct Builds {
    std::string extensions, plain;
    const std::string& Of(const std::string& kind) const {
        static const std::string none;
        return kind == "extensions" ? extensions : kind == "plain" ? plain : none;
    }
};
Builds& EngineBuilds() {
    static Builds builds;
    return builds;
}

struct Link {
    std::unique_ptr<player::PageChannel> channel;
    JSCContext* context = nullptr;  // the page's window, once it is there
    int posting = 0;                // calls of the page under way: events wait for their end
    std::deque<std::string> events; // events that came in meanwhile
    // The answer of the page's call, read while the page waited further down the stack.
    std::deque<std::string> answers;
    guint watch = 0;
    guint later = 0;
};

// The links of this process's pages.
std::set<Link*>& Links() {
    static std::set<Link*> links;
    return links;
}

void FreeLink(gpointer data) {
    auto* link = static_cast<Link*>(data);
    Links().erase(link);
    if (link->watch) g_source_remove(link->watch);
    if (link->later) g_source_remove(link->later);
    if (link->context) g_object_unref(link->context);
    delete link;
}

std::string TextOf(JSCValue* value) {
    std::string text;
    if (!value || !jsc_value_is_string(value)) return text;
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    if (!bytes) return text;
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (data) text.assign(data, size);
    g_bytes_unref(bytes);
    return text;
}

gboolean ServeLater(gpointer data);

// Runs an event: "<id>\n<script>", answered with "<id>\n<the script's text result>" (nothing
// after the id before the page's window is there, or when the script gives no text).
void RunEvent(Link* link, const std::string& payload) {
    const size_t newline = payload.find('\n');
    if (newline == std::string::npos) return;
    std::string answer = payload.substr(0, newline + 1);
    if (link->context) {
        JSCValue* result = jsc_context_evaluate(link->context, payload.data() + newline + 1,
                                                static_cast<gssize>(payload.size() - newline - 1));
        answer += TextOf(result);
        if (result) g_object_unref(result);
        if (jsc_context_get_exception(link->context)) jsc_context_clear_exception(link->context);
    }
    if (link->channel) link->channel->Send(player::kChannelEventAnswer, answer);
}

// Events that came in while the page was busy, and whole messages that were read along with
// an answer or while the page sent (the socket shows nothing more of them), one turn of the
// loop later.
void LookLater(Link* link) {
    const bool more = !link->events.empty() || (link->channel && link->channel->HasWhole());
    if (more && !link->later) link->later = g_idle_add(ServeLater, link);
}

// Runs the events that came in, unless the page is within a call. A page's answer outside a
// call belongs to no call: dropped.
void Serve(Link* link) {
    char kind = 0;
    std::string payload;
    while (link->posting == 0) {
        if (link->channel && link->channel->Take(kind, payload, false)) {
            if (kind == player::kChannelEvent) link->events.push_back(std::move(payload));
            continue;
        }
        if (link->events.empty()) break;
        payload = std::move(link->events.front());
        link->events.pop_front();
        RunEvent(link, payload);
    }
    LookLater(link);
}

gboolean ServeLater(gpointer data) {
    auto* link = static_cast<Link*>(data);
    link->later = 0;
    Serve(link);
    return G_SOURCE_REMOVE;
}

gboolean OnReadable(gint, GIOCondition, gpointer data) {
    auto* link = static_cast<Link*>(data);
    Serve(link);
    if (link->channel && link->channel->IsOpen()) return G_SOURCE_CONTINUE;
    link->watch = 0;
    return G_SOURCE_REMOVE;
}

// A call into the page's movie that the answer of its call hands over ("I" and the call's name
// and values), run as the page's settle loop runs it: the callback's result in the value form.
std::string Invoke(Link* link, const std::string& call) {
    std::string result;
    if (!link->context) return result;
    static const char kInvoke[] = "(function (call) { return __ruvInvoke.apply(null, JSON.parse(call)); })";
    JSCValue* invoke = jsc_context_evaluate(link->context, kInvoke, -1);
    if (invoke && jsc_value_is_function(invoke)) {
        JSCValue* value = jsc_value_function_call(invoke, G_TYPE_STRING, call.c_str(), G_TYPE_NONE);
        result = TextOf(value);
        if (value) g_object_unref(value);
    }
    if (invoke) g_object_unref(invoke);
    if (jsc_context_get_exception(link->context)) jsc_context_clear_exception(link->context);
    return result;
}

// What came in for a page that waits for the answer of its call. Its events wait for the call's
// end. The calls into its movie that the plug-in hands over as an answer ("I") run here, as the
// page's settle loop runs them on the road of requests, and their results go back. The answer
// itself is kept for the page's wait, and so is what comes after it.
void Settle(Link* link) {
    char kind = 0;
    std::string payload;
    while (link->channel && link->answers.empty() && link->channel->Take(kind, payload, false)) {
        if (kind == player::kChannelEvent) {
            link->events.push_back(std::move(payload));
        } else if (kind == player::kChannelAnswer) {
            if (payload.empty() || payload[0] != 'I') link->answers.push_back(std::move(payload));
            else link->channel->Send(player::kChannelReturn, Invoke(link, payload.substr(1)));
        }
    }
}

// The answer of the page's call. Meanwhile every page's messages are served as they come: the
// events of the pages that wait for nothing run, and the pages within a call of their own (this
// one, or one further down this thread's stack) are settled, so that a call into any movie runs
// wherever the thread waits. False when the channel closed first.
bool AwaitAnswer(Link* link, std::string& answer) {
    std::vector<pollfd> watched;
    for (;;) {
        Settle(link);
        if (!link->answers.empty()) {
            answer = std::move(link->answers.front());
            link->answers.pop_front();
            return true;
        }
        if (!link->channel->IsOpen()) return false;
        watched.assign(1, pollfd{link->channel->Fd(), POLLIN, 0});
        const std::set<Link*> others = Links();
        for (Link* other : others) {
            if (other == link || !Links().count(other)) continue;
            if (other->posting > 0) Settle(other);
            else Serve(other);
            // A page's answer read ahead waits for the page, and so does what came after it.
            const bool reading = other->posting == 0 || other->answers.empty();
            if (reading && other->channel && other->channel->IsOpen())
                watched.push_back({other->channel->Fd(), POLLIN, 0});
        }
        if (!link->answers.empty() || link->channel->HasWhole()) continue;
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) return false;
    }
}

// __ruvPost(path, body): the answer's text, or null where the socket is not there.
JSCValue* Post(GPtrArray* args, gpointer data) {
    auto* link = static_cast<Link*>(data);
    JSCContext* context = jsc_context_get_current();
    if (!context) return nullptr;
    if (!link->channel || !link->channel->IsOpen() || args->len != 2)
        return jsc_value_new_null(context);
    const std::string path = TextOf(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
    const char kind = path == "~call" ? player::kChannelCall : path == "~ret" ? player::kChannelReturn : 0;
    if (!kind) return jsc_value_new_null(context);
    const std::string body = TextOf(static_cast<JSCValue*>(g_ptr_array_index(args, 1)));
    ++link->posting;
    std::string answer;
    bool answered = false;
    if (link->channel->Send(kind, body)) answered = AwaitAnswer(link, answer);
    --link->posting;
    if (link->posting == 0) LookLater(link);
    if (!answered) return jsc_value_new_null(context);
    GBytes* bytes = g_bytes_new(answer.data(), answer.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

// The compiles of the engine's WebAssembly in this process, by name (the page's one is "engine"):
// the first page to start one keeps it here, and the pages after it instantiate the same module.
// A kept compile is the promise of the first page's realm, which it keeps alive with its own
// objects for as long as the process runs, when that page's form closes first.
std::map<std::string, JSCValue*>& Engines() {
    static std::map<std::string, JSCValue*> engines;
    return engines;
}

// __ruvEngine(name): the compile of that name a page started first (the promise of its module), or
// null.
JSCValue* KeptEngine(GPtrArray* args, gpointer) {
    JSCContext* context = jsc_context_get_current();
    if (!context) return nullptr;
    if (args->len != 1) return jsc_value_new_null(context);
    const auto kept = Engines().find(TextOf(static_cast<JSCValue*>(g_ptr_array_index(args, 0))));
    return kept == Engines().end() ? jsc_value_new_null(context) : JSC_VALUE(g_object_ref(kept->second));
}

// __ruvKeepEngine(name, compile): keeps the first compile of that name (a promise).
JSCValue* KeepEngine(GPtrArray* args, gpointer) {
    JSCContext* context = jsc_context_get_current();
    if (!context) return nullptr;
    if (args->len == 2) {
        const std::string name = TextOf(static_cast<JSCValue*>(g_ptr_array_index(args, 0)));
        auto* compile = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
        if (!name.empty() && jsc_value_is_object(compile) && jsc_value_object_is_instance_of(compile, "Promise") &&
            !Engines().count(name))
            Engines()[name] = JSC_VALUE(g_object_ref(compile));
    }
    return jsc_value_new_undefined(context);
}

std::string KindOf(GPtrArray* args) {
    return args->len == 1 ? TextOf(static_cast<JSCValue*>(g_ptr_array_index(args, 0))) : std::string();
}

// __ruvEngineBuild(kind): the file name of the engine's build of that kind ("extensions",
// "plain"), or null.
JSCValue* EngineBuild(GPtrArray* args, gpointer) {
    JSCContext* context = jsc_context_get_current();
    if (!context) return nullptr;
    const std::string& path = EngineBuilds().Of(KindOf(args));
    if (path.empty()) return jsc_value_new_null(context);
    return jsc_value_new_string(context, path.substr(path.rfind('/') + 1).c_str());
}

// Asks for transparent huge pages in the whole 2 MiB blocks of the engine's buffer, whose pages
// are first touched by its read: in pages of 4 KiB that is 3,500 faults, most of the read's
// 50-60 ms on the page's thread (20-40 ms with them).
void PreferHugePages(char* data, size_t size) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// __ruvEngineBytes(kind): the bytes of the engine's build of that kind, read here from the
// bundle (which the sandbox shows this process read-only), or null. The page's scheme would hand
// the 14 MB over in pieces of a few kilobytes, each a message that this process's one thread
// takes in turn: half a second during which the page's scripts wait. The buffer is the page's
// own (an ArrayBuffer made in its realm, where the engine keeps such memory), read into. Only
// the first page needs them: once a compile is kept, the answer is null (a movie, which may call
// the page's functions by name, cannot have the file read again and again).
JSCValue* EngineBytes(GPtrArray* args, gpointer) {
    JSCContext* context = jsc_context_get_current();
    if (!context) return nullptr;
    const std::string path = Engines().empty() ? EngineBuilds().Of(KindOf(args)) : std::string();
    const int fd = path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    JSCValue* buffer = nullptr;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        info.st_size <= kMaxEngineBytes) {
        const std::string make = "new ArrayBuffer(" + std::to_string(info.st_size) + ")";
        buffer = jsc_context_evaluate(context, make.c_str(), -1);
        gsize size = 0;
        auto* data = buffer && jsc_value_is_array_buffer(buffer)
                         ? static_cast<char*>(jsc_value_array_buffer_get_data(buffer, &size))
                         : nullptr;
        if (data) PreferHugePages(data, size);
        gsize done = 0;
        while (data && size == static_cast<gsize>(info.st_size) && done < size) {
            const ssize_t n = pread(fd, data + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<gsize>(n);
        }
        if (!data || done != static_cast<gsize>(info.st_size)) g_clear_object(&buffer);
    }
    if (fd >= 0) close(fd);
    return buffer ? buffer : jsc_value_new_null(context);
}

void OnChannel(GObject* object, GAsyncResult* result, gpointer) {
    WebKitWebPage* page = WEBKIT_WEB_PAGE(object);
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr);
    if (!reply) return;
    auto* link = static_cast<Link*>(g_object_get_data(G_OBJECT(page), kLinkKey));
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (link && !link->channel && fds && g_unix_fd_list_get_length(fds) == 1) {
        const int fd = g_unix_fd_list_get(fds, 0, nullptr);
        if (fd >= 0) {
            link->channel = std::make_unique<player::PageChannel>(fd);
            link->watch = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, link);
        }
    }
    g_object_unref(reply);
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    auto* link = new Link;
    Links().insert(link);
    g_object_set_data_full(G_OBJECT(page), kLinkKey, link, FreeLink);
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(kChannelMessage, nullptr), nullptr, OnChannel,
                                         nullptr);
}

// A global function of the page's window, of any number of arguments.
void SetFunction(JSCContext* context, const char* name, GCallback callback, gpointer data) {
    JSCValue* function = jsc_value_new_function_variadic(context, name, callback, data, nullptr, JSC_TYPE_VALUE);
    jsc_context_set_value(context, name, function);
    g_object_unref(function);
}

void OnWindowCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    const char* uri = webkit_frame_get_uri(frame);
    auto* link = static_cast<Link*>(g_object_get_data(G_OBJECT(page), kLinkKey));
    if (!link || !uri || PageUri().empty() || uri != PageUri()) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    if (!context) return;
    if (link->context) g_object_unref(link->context);
    link->context = context;
    SetFunction(context, "__ruvPost", G_CALLBACK(Post), link);
    SetFunction(context, "__ruvEngine", G_CALLBACK(KeptEngine), nullptr);
    SetFunction(context, "__ruvKeepEngine", G_CALLBACK(KeepEngine), nullptr);
    SetFunction(context, "__ruvEngineBuild", G_CALLBACK(EngineBuild), nullptr);
    SetFunction(context, "__ruvEngineBytes", G_CALLBACK(EngineBytes), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                                const GVariant* data) {
    // The plug-in's page URI and the paths of the engine's builds.
    auto* given = const_cast<GVariant*>(data);
    if (given && g_variant_is_of_type(given, G_VARIANT_TYPE("(sss)"))) {
        const gchar *uri = nullptr, *extensions = nullptr, *plain = nullptr;
        g_variant_get(given, "(&s&s&s)", &uri, &extensions, &plain);
        PageUri() = uri;
        EngineBuilds() = Builds{extensions, plain};
    }
    g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowCleared),
                     nullptr);
}
