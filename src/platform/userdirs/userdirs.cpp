/*
 * Works out the user's folders from the environment, the password database and the user-dirs.dirs
 * file, and creates folder chains. HomeFolder is the base: the config, data and cache folders fall
 * back to a path below it. UserDir finds the file through ConfigHome, hands its text to
 * ParseUserDir and uses the fallback when no entry fits. An empty string stands for an unknown
 * folder and is passed on rather than joined with a suffix.
 */
#include "userdirs/userdirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace userdirs {
namespace {

// Stops at one character, so "/" survives.
std::string StripFinalSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string BaseFolder(const char* variable, const char* belowHome) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return StripFinalSeparators(value);
    const std::string home = HomeFolder();
    // A home of "/" adds nothing in front, since the suffix brings its own slash: "/.config", not
    // "//.config".
    return home.empty() ? std::string() : (home == "/" ? "" : home) + belowHome;
}

// One line of the file: the value of XDG_<name>_DIR when the line sets it in a form it allows.
bool ParseLine(const std::string& line, const std::string& key, const std::string& home, std::string& folder) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) return false;
    at = line.find_first_not_of(" \t", at + key.size());
    // Requiring the equals sign right after the key and optional blanks keeps a longer name that
    // merely begins with the key from matching.
    if (at == std::string::npos || line[at] != '=') return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line[at] != '"') return false;
    ++at;
    std::string value;
    bool relative = false;
    static const std::string kHome = "$HOME";
    if (line.compare(at, kHome.size(), kHome) == 0) {
        const size_t after = at + kHome.size();
        // "$HOME" must end at a slash or the closing quote; "$HOMEWORK/x" names another variable
        // and is refused.
        if (after < line.size() && line[after] != '/' && line[after] != '"') return false;
        relative = true;
        // Scanning resumes after "$HOME", so value collects just the rest, such as "/Documents",
        // until home is put in front below.
        at = after;
    } else if (at >= line.size() || line[at] != '/') {
        return false;
    }
    bool closed = false;
    for (; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\' && at + 1 < line.size()) {
            // The backslash is dropped and the next character taken literally, so an escaped quote
            // does not end the value.
            value += line[++at];
            continue;
        }
        value += c;
    }
    if (!closed) return false;
    if (relative) {
        if (home.empty()) return false;
        value = (home == "/" ? "" : home) + value;
    }
    if (value.empty()) return false;
    folder = StripFinalSeparators(value);
    return true;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return StripFinalSeparators(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The lookup can succeed without finding an entry, which leaves found null, so both are
    // tested. The path points into buffer and is copied into the returned string before buffer
    // goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return StripFinalSeparators(found->pw_dir);
    return "";
}

std::string ConfigHome() { return BaseFolder("XDG_CONFIG_HOME", "/.config"); }

std::string DataHome() { return BaseFolder("XDG_DATA_HOME", "/.local/share"); }

std::string CacheHome() { return BaseFolder("XDG_CACHE_HOME", "/.cache"); }

bool ParseUserDir(const std::string& text, const std::string& name, const std::string& home, std::string& folder) {
    const std::string key = "XDG_" + name + "_DIR";
    std::istringstream lines(text);
    std::string line;
    bool found = false;
    std::string value;
    while (std::getline(lines, line)) {
        std::string candidate;
        if (ParseLine(line, key, home, candidate)) {
            // A later usable line replaces the earlier value, while an unusable one leaves it in
            // place.
            value = candidate;
            found = true;
        }
    }
    // The caller's folder stays untouched when no line was usable.
    if (found) folder = value;
    return found;
}

std::string UserDir(const std::string& name, const std::string& fallback) {
    const std::string home = HomeFolder();
    const std::string config = ConfigHome();
    if (!config.empty()) {
        std::ifstream file(config + "/user-dirs.dirs");
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            std::string folder;
            if (ParseUserDir(text.str(), name, home, folder)) return folder;
        }
    }
    if (home.empty()) return "";
    if (fallback.empty()) return home;
    return (home == "/" ? "" : home) + fallback;
}

std::string DocumentsFolder() { return UserDir("DOCUMENTS", ""); }

std::string DesktopFolder() { return UserDir("DESKTOP", "/Desktop"); }

bool MakeFolders(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return false;
    for (size_t i = 1; i <= folder.size(); ++i) {
        // Acts at each slash and at the end, so parents come before children: "/a/b" makes "/a" at
        // i = 2 and "/a/b" at i = 4.
        if (i != folder.size() && folder[i] != '/') continue;
        const std::string part = folder.substr(0, i);
        // EEXIST is accepted because parents usually exist already.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    // EEXIST is also reported for a plain file of that name, so the final check decides whether
    // the path is a folder.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace userdirs
