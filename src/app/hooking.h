// Redirection of the plug-in's own files into the application's folders.
//
// The plug-in reads and writes a system-wide configuration file, the version file of an
// installed plug-in, its settings and its caches. The runtime executable defines the libc
// functions that take paths (open and its 64-bit and fortified variants, stat, mkdir, rename,
// unlink, fopen, ...; see src/runtime/interpose.c) and passes every path through
// qelHookRedirect before the real function runs, so every caller in the process is served.
//
// The table of folders is plain data, set once by InitHooking and published through an atomic
// flag; until then, and whenever a path matches no rule, calls pass unchanged. The hook path
// allocates nothing, uses no toolkit code and leaves errno as the real function sets it.
#pragma once

#include <cstddef>
#include <string>

namespace Hooking {

constexpr std::size_t kMaxPath = 4096;

// The fixed paths of the plug-in's system-wide files.
constexpr const char* kSystemConfigFile = "/Library/Application Support/Macromedia/mms.cfg";
constexpr const char* kSystemVersionFile = "/Library/Internet Plug-Ins/Flash Player.plugin/Contents/version.plist";

// The user's folders (absolute, without a final separator; empty when unknown) and the
// application's bundle name, Resources folder and plug-in bundle path.
struct Folders {
    std::string preferences;         // $XDG_CONFIG_HOME, else ~/.config
    std::string caches;              // $XDG_CACHE_HOME, else ~/.cache
    std::string applicationSupport;  // $XDG_DATA_HOME, else ~/.local/share
    std::string bundleName;
    std::string resourceDir;
    std::string pluginPath;
};

// The user's XDG folders of this process (from the environment and the home folder).
Folders UserFolders();

// The redirection rules as plain data; an empty field disables its rule.
struct RedirectTable {
    char preferences[kMaxPath];  // the Preferences folder, with a final separator
    char prefsDir[kMaxPath];     // Preferences + "Macromedia"
    char caches[kMaxPath];       // the Caches folder, with a final separator
    char cachesDir[kMaxPath];    // Caches + "Adobe"
    char sandboxDir[kMaxPath];   // Application Support + bundle name, with a final separator
    char configFile[kMaxPath];   // Resources + "mms.cfg"
    char versionFile[kMaxPath];  // plug-in + "Contents/version.plist"
};

// Fills a table from the folders; false when a path does not fit (that rule is then empty).
bool MakeRedirectTable(const Folders& folders, RedirectTable& table);

enum class Redirect { Unchanged, Redirected, TooLong };

// The path to use instead of path: written to out (capacity bytes) when Redirected.
//  - inside Preferences/Macromedia (the folder itself included): into sandbox/Macromedia;
//  - inside Caches/Adobe (the folder itself included): into sandbox/Adobe;
//  - exactly the system configuration file: the Resources folder's "mms.cfg";
//  - exactly the system version file: the plug-in's own "Contents/version.plist".
// Folder prefixes are matched case-sensitively on whole path components. A path that is not
// valid UTF-8, a relative path and any other path are Unchanged.
Redirect OverridePath(const RedirectTable& table, const char* path, char* out, std::size_t capacity);
// The same on the installed table, for callers outside the hook path (and tests).
std::string OverridePath(const std::string& path);

// Installs the process-wide redirection once: works out the sandbox folder, creates it (and
// its "Macromedia" and "Adobe" folders) with mode 0700, and publishes the table. Suppresses
// the plug-in's cursor hiding from then on. Later calls change nothing and return false.
bool InitHooking(const Folders& folders);
bool IsInstalled();

// The cursor calls the runtime itself makes reach the X server through these.
void RealHideCursor(void* display, unsigned long window);
void RealShowCursor(void* display, unsigned long window);

}  // namespace Hooking

// Called by the interposed libc functions. Returns the path to pass on: path itself, or buf
// holding the redirected path; null when the redirected path does not fit (the caller then
// fails with ENAMETOOLONG). Never changes errno.
extern "C" const char* qelHookRedirect(const char* path, char* buf, std::size_t capacity);
// True while the plug-in's cursor hiding is suppressed.
extern "C" int qelHookCursorSuppressed(void);
