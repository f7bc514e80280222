// A plain GTK window with one WebKitGTK 4.0 view playing the player's page with the same Ruffle
// (the plug-in bundle's page and engine files, served under the same scheme), with no runtime and
// no plug-in around it: the anchor of the runtime's start-up, memory and processor time.
//   plainview RESOURCES MOVIE.swf X Y WIDTH HEIGHT
// The page's calls ("~call") are answered at once with an empty reply.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string g_resources, g_movie;

std::string ReadAll(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string TypeOf(const std::string& name) {
    auto ends = [&name](const char* end) {
        const std::string e = end;
        return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".wasm")) return "application/wasm";
    return "application/octet-stream";
}

void Respond(WebKitURISchemeRequest* request, const std::string& body, const std::string& type) {
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), gssize(body.size()), g_free);
    webkit_uri_scheme_request_finish(request, stream, gint64(body.size()), type.c_str());
    g_object_unref(stream);
}

// ruv://app/plain/<name>: the page, its files and the engine's from the bundle, the movie, and
// the empty reply of every call.
void OnScheme(WebKitURISchemeRequest* request, gpointer) {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const std::string prefix = "ruv://app/plain/";
    std::string name = uri.compare(0, prefix.size(), prefix) == 0 ? uri.substr(prefix.size()) : std::string();
    name = name.substr(0, name.find_first_of("?#"));
    bool ok = true;
    if (name == "~call" || name == "~ret") return Respond(request, "Rundefined", "text/plain");
    if (name == "~config.js") return Respond(request, "window.RuvConfig = {};", "text/javascript");
    if (name == "~movie") return Respond(request, ReadAll(g_movie, ok), "application/x-shockwave-flash");
    std::string file;
    if (name == "index.html") file = g_resources + "/page/index.html";
    else if (name.compare(0, 5, "page/") == 0 || name.compare(0, 7, "ruffle/") == 0) file = g_resources + "/" + name;
    const std::string body = file.empty() || name.find("..") != std::string::npos ? std::string() : ReadAll(file, ok);
    if (file.empty() || !ok) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    Respond(request, body, TypeOf(name));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7 || !gtk_init_check(&argc, &argv)) return 2;
    g_resources = argv[1];
    g_movie = argv[2];
    // The context and view as the player makes them (WebAssembly on-stack replacement off in
    // the web processes, sandboxed, the UI language, WebGL, autoplay).
    g_setenv("JSC_useWasmOSR", "0", FALSE);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The engine's element makes an Intl.Locale of navigator.language, which WebKit otherwise
    // takes from the process's locale: the C locale's "C" makes the element's constructor throw,
    // and the page never loads its movie. (The player gives its views the user's language.)
    const gchar* languages[] = {"en-US", nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
    webkit_web_context_register_uri_scheme(context, "ruv", OnScheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "ruv");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ruv");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "plain view");
    gtk_window_move(GTK_WINDOW(window), atoi(argv[3]), atoi(argv[4]));
    gtk_window_set_default_size(GTK_WINDOW(window), atoi(argv[5]), atoi(argv[6]));
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_set(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)), "enable-webgl", TRUE,
                 "enable-write-console-messages-to-stdout", getenv("QEL_PLAYER_CONSOLE") ? TRUE : FALSE, nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "ruv://app/plain/index.html");
    gtk_main();
    return 0;
}
