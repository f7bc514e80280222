/*
 * Asks GIO for the description of a file's content type and for the desktop entry of an
 * extension's default application. Both functions answer a failed lookup with an empty string and
 * copy GLib's text before they release its owner.
 */
#include "filetypes/filetypes.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

namespace filetypes {

namespace {

// Takes ownership of the text and frees it; null becomes an empty string, and g_free accepts null.
std::string TakeText(gchar* text) {
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

}  // namespace

std::string KindText(const std::string& path) {
    if (path.empty()) return std::string();
    GFile* file = g_file_new_for_path(path.c_str());
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                        nullptr, nullptr);
    std::string kind;
    if (info) {
        const char* type = g_file_info_get_content_type(info);
        // The type belongs to info and is used before the unref; the description is a new string,
        // which TakeText frees.
        if (type) kind = TakeText(g_content_type_get_description(type));
        g_object_unref(info);
    }
    g_object_unref(file);
    return kind;
}

std::string DefaultApplicationFor(const std::string& extension) {
    if (extension.empty()) return std::string();
    // Guessed from a name alone, so that no file needs to exist.
    gboolean uncertain = FALSE;
    // The extension "txt" is looked up as "x.txt"; with no data passed, the name alone decides.
    gchar* type = g_content_type_guess(("x." + extension).c_str(), nullptr, 0, &uncertain);
    if (!type) return std::string();
    std::string path;
    if (!g_content_type_is_unknown(type)) {
        // FALSE also admits applications that cannot take URIs.
        GAppInfo* app = g_app_info_get_default_for_type(type, FALSE);
        if (app) {
            if (G_IS_DESKTOP_APP_INFO(app)) {
                const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app));
                if (file) path = file;
            }
            g_object_unref(app);
        }
    }
    g_free(type);
    return path;
}

}  // namespace filetypes
