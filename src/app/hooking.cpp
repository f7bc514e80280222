#include "app/hooking.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Hooking {
namespace {

RedirectTable g_table;  // zero-initialised; written once before g_installed is set
std::atomic<bool> g_installed{false};
std::atomic<bool> g_initialising{false};

std::string StripFinalSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return StripFinalSeparators(home);
    if (passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return StripFinalSeparators(entry->pw_dir);
    return "";
}

// An XDG folder: the variable when it holds an absolute path, else home + fallback.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return StripFinalSeparators(value);
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + fallback;
}

bool Store(char (&field)[kMaxPath], const std::string& text) {
    field[0] = '\0';
    if (text.size() + 1 > kMaxPath) return false;
    std::memcpy(field, text.c_str(), text.size() + 1);
    return true;
}

bool ValidUtf8(const unsigned char* s) {
    while (*s) {
        unsigned char c = *s;
        int follow;
        std::uint32_t cp;
        if (c < 0x80) {
            ++s;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            follow = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        ++s;
        for (int i = 0; i < follow; ++i, ++s) {
            if ((*s & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (*s & 0x3F);
        }
        static const std::uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[follow] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    }
    return true;
}

// True when path is folder (given without a final separator) or lies inside it.
bool InFolder(const char* path, const char* folder) {
    std::size_t n = std::strlen(folder);
    if (n == 0 || std::strncmp(path, folder, n) != 0) return false;
    return path[n] == '\0' || path[n] == '/';
}

// out = replacement + (path without its first prefixLength bytes).
Redirect Rebase(const char* path, std::size_t prefixLength, const char* replacement, char* out, std::size_t capacity) {
    std::size_t head = std::strlen(replacement);
    std::size_t tail = std::strlen(path + prefixLength);
    if (head + tail + 1 > capacity) return Redirect::TooLong;
    std::memcpy(out, replacement, head);
    std::memcpy(out + head, path + prefixLength, tail + 1);
    return Redirect::Redirected;
}

Redirect Replace(const char* replacement, char* out, std::size_t capacity) {
    return Rebase("", 0, replacement, out, capacity);
}

// Makes folder and its missing parents with mode 0700; true when it exists as a folder.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i != folder.size() && folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

template <typename Fn>
Fn NextSymbol(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

Folders UserFolders() {
    Folders folders;
    folders.preferences = XdgFolder("XDG_CONFIG_HOME", "/.config");
    folders.caches = XdgFolder("XDG_CACHE_HOME", "/.cache");
    folders.applicationSupport = XdgFolder("XDG_DATA_HOME", "/.local/share");
    return folders;
}

bool MakeRedirectTable(const Folders& folders, RedirectTable& table) {
    std::memset(&table, 0, sizeof table);
    bool ok = true;
    auto folder = [](const std::string& path) { return StripFinalSeparators(path); };
    std::string prefs = folder(folders.preferences);
    std::string caches = folder(folders.caches);
    std::string support = folder(folders.applicationSupport);
    if (!prefs.empty() && prefs[0] == '/' && prefs != "/") {
        ok &= Store(table.preferences, prefs + "/");
        ok &= Store(table.prefsDir, prefs + "/Macromedia");
    }
    if (!caches.empty() && caches[0] == '/' && caches != "/") {
        ok &= Store(table.caches, caches + "/");
        ok &= Store(table.cachesDir, caches + "/Adobe");
    }
    if (!support.empty() && support[0] == '/' && !folders.bundleName.empty() &&
        folders.bundleName.find('/') == std::string::npos && folders.bundleName != "." && folders.bundleName != "..")
        ok &= Store(table.sandboxDir, (support == "/" ? "" : support) + "/" + folders.bundleName + "/");
    if (!table.sandboxDir[0]) {
        // Without a sandbox folder the two folder rules have nowhere to go.
        table.preferences[0] = table.prefsDir[0] = table.caches[0] = table.cachesDir[0] = '\0';
    }
    std::string resources = folder(folders.resourceDir);
    if (!resources.empty()) ok &= Store(table.configFile, resources + "/mms.cfg");
    std::string plugin = folder(folders.pluginPath);
    if (!plugin.empty()) ok &= Store(table.versionFile, plugin + "/Contents/version.plist");
    return ok;
}

Redirect OverridePath(const RedirectTable& table, const char* path, char* out, std::size_t capacity) {
    if (!path || path[0] != '/') return Redirect::Unchanged;
    if (!ValidUtf8(reinterpret_cast<const unsigned char*>(path))) return Redirect::Unchanged;
    if (table.prefsDir[0] && InFolder(path, table.prefsDir))
        return Rebase(path, std::strlen(table.preferences), table.sandboxDir, out, capacity);
    if (table.cachesDir[0] && InFolder(path, table.cachesDir))
        return Rebase(path, std::strlen(table.caches), table.sandboxDir, out, capacity);
    if (table.configFile[0] && std::strcmp(path, kSystemConfigFile) == 0)
        return Replace(table.configFile, out, capacity);
    if (table.versionFile[0] && std::strcmp(path, kSystemVersionFile) == 0)
        return Replace(table.versionFile, out, capacity);
    return Redirect::Unchanged;
}

std::string OverridePath(const std::string& path) {
    if (!IsInstalled()) return path;
    char buffer[kMaxPath];
    return OverridePath(g_table, path.c_str(), buffer, sizeof buffer) == Redirect::Redirected ? std::string(buffer)
                                                                                               : path;
}

bool InitHooking(const Folders& folders) {
    if (g_initialising.exchange(true)) return false;
    RedirectTable table;
    MakeRedirectTable(folders, table);
    if (table.sandboxDir[0]) {
        std::string sandbox = StripFinalSeparators(table.sandboxDir);
        // The folders the plug-in's own folders are redirected into.
        if (MakeFolders(sandbox)) {
            MakeFolders(sandbox + "/Macromedia");
            MakeFolders(sandbox + "/Adobe");
        }
    }
    std::memcpy(&g_table, &table, sizeof table);
    g_installed.store(true, std::memory_order_release);
    return true;
}

bool IsInstalled() {
    return g_installed.load(std::memory_order_acquire);
}

void RealHideCursor(void* display, unsigned long window) {
    using Fn = void (*)(void*, unsigned long);
    static Fn real = NextSymbol<Fn>("XFixesHideCursor");
    if (real) real(display, window);
}

void RealShowCursor(void* display, unsigned long window) {
    using Fn = void (*)(void*, unsigned long);
    static Fn real = NextSymbol<Fn>("XFixesShowCursor");
    if (real) real(display, window);
}

}  // namespace Hooking

extern "C" const char* qelHookRedirect(const char* path, char* buf, std::size_t capacity) {
    if (!path || !Hooking::g_installed.load(std::memory_order_acquire)) return path;
    switch (Hooking::OverridePath(Hooking::g_table, path, buf, capacity)) {
        case Hooking::Redirect::Redirected: return buf;
        case Hooking::Redirect::TooLong: return nullptr;
        case Hooking::Redirect::Unchanged: break;
    }
    return path;
}

extern "C" int qelHookCursorSuppressed(void) {
    return Hooking::g_installed.load(std::memory_order_acquire) ? 1 : 0;
}
