// The FileSystem object's operations on folders, its lists and searches. Walks work on the
// names' bytes. The copy keeps the (device, inode) pairs of the folders on its current path, so
// that a link leading back up is seen instead of followed for ever; the search and the size keep
// those of every folder they entered, so that each folder is walked once however many links
// lead to it.
#include "modules/filesystem/filesystem.h"

#include "core/cocoahelp.h"
#include "core/messages.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using FolderIds = std::set<std::pair<dev_t, ino_t>>;

std::string Utf8(const wxString& text) { return std::string(text.utf8_str()); }

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The entry names of a folder in listing order, without "." and "..".
bool ListEntries(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return true;
}

enum class Kind { Missing, Folder, File };

// Links are followed: a link to a folder is a folder, a dangling one is missing.
Kind KindOf(const std::string& path, struct stat& status) {
    if (stat(path.c_str(), &status) != 0) return Kind::Missing;
    return S_ISDIR(status.st_mode) ? Kind::Folder : Kind::File;
}

std::pair<dev_t, ino_t> IdOf(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// A name as text; false for a name that is not UTF-8.
bool NameText(const std::string& name, wxString& text) {
    text = wxString::FromUTF8(name.data(), name.size());
    return !text.empty() || name.empty();
}

// The canonical form of a path that may not exist yet: its parent resolved, its name kept.
std::string CanonicalTarget(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* resolved = realpath(parent.c_str(), nullptr);
    if (!resolved) return std::string();
    std::string result = Join(resolved, name);
    free(resolved);
    return result;
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Copies the entries of source into the existing folder target. onPath holds the source folders
// being copied, made the folders this copy created: entering either again is a cycle.
bool RecurseFolderCopy(const std::string& source, const std::string& target, FolderIds& onPath,
                       FolderIds& made) {
    struct stat status {};
    if (KindOf(source, status) != Kind::Folder) return false;
    const auto id = IdOf(status);
    if (onPath.count(id) || made.count(id)) return false;
    std::vector<std::string> names;
    if (!ListEntries(source, names)) return false;
    onPath.insert(id);
    bool ok = true;
    for (const std::string& name : names) {
        const std::string from = Join(source, name);
        const std::string to = Join(target, name);
        struct stat entry {};
        const Kind kind = KindOf(from, entry);
        if (kind == Kind::Folder) {
            struct stat created {};
            if (mkdir(to.c_str(), 0777) != 0 || stat(to.c_str(), &created) != 0) {
                ok = false;
                break;
            }
            made.insert(IdOf(created));
            if (!RecurseFolderCopy(from, to, onPath, made)) {
                ok = false;
                break;
            }
        } else if (kind == Kind::File && S_ISREG(entry.st_mode)) {
            if (!FileSystem::CopyFileUtf8(from, to)) {
                ok = false;
                break;
            }
        }  // dangling links, pipes, sockets and devices are skipped
    }
    onPath.erase(id);
    return ok;
}

// What a search or a size walk has seen: every folder it entered and every file it counted (a
// file may be reached through links and other names too).
struct Seen {
    FolderIds folders;
    FolderIds files;
};

// The kernel's views of processes and devices (/proc and /sys): their links lead round every
// part of the machine and their files change as they are read.
bool IsKernelView(const std::string& path) {
    struct statfs info {};
    return statfs(path.c_str(), &info) == 0 && (info.f_type == PROC_SUPER_MAGIC || info.f_type == SYSFS_MAGIC);
}

// A folder to walk: one not entered before in this walk, and not a kernel view entered from a
// folder outside one (a walk that starts inside one walks it).
bool Enter(const std::string& folder, bool& kernelView, Seen& seen) {
    struct stat status {};
    if (KindOf(folder, status) != Kind::Folder || seen.folders.count(IdOf(status))) return false;
    const bool inside = IsKernelView(folder);
    if (inside && !kernelView) return false;
    seen.folders.insert(IdOf(status));
    kernelView = inside;
    return true;
}

void FindBelow(const std::string& folder, const std::string& prefix, const wxString& pattern, bool kernelView,
               Seen& seen, std::vector<std::string>& found) {
    std::vector<std::string> names;
    if (!Enter(folder, kernelView, seen) || !ListEntries(folder, names)) return;
    std::vector<std::string> files;
    for (const std::string& name : names) {
        struct stat entry {};
        const Kind kind = KindOf(Join(folder, name), entry);
        if (kind == Kind::Folder) FindBelow(Join(folder, name), prefix + name + "/", pattern, kernelView, seen, found);
        else if (kind == Kind::File) files.push_back(name);
    }
    for (const std::string& name : files) {
        wxString text;
        if (NameText(name, text) && FileSystem::MatchesPattern(text, pattern)) found.push_back(prefix + name);
    }
}

uint64_t BytesBelow(const std::string& folder, bool kernelView, Seen& seen) {
    std::vector<std::string> names;
    if (!Enter(folder, kernelView, seen) || !ListEntries(folder, names)) return 0;
    uint64_t total = 0;
    for (const std::string& name : names) {
        struct stat entry {};
        const Kind kind = KindOf(Join(folder, name), entry);
        if (kind == Kind::Folder) {
            total += BytesBelow(Join(folder, name), kernelView, seen);
        } else if (kind == Kind::File && entry.st_size > 0) {
            if (seen.files.insert(IdOf(entry)).second) total += static_cast<uint64_t>(entry.st_size);
        }
    }
    return total;
}

}  // namespace

wxString FileSystem::removeTrailingFromFolder(const wxString& path) {
    if (path.empty()) return path;
    wxString result = path.StartsWith("/") ? "/" : "";
    size_t start = 0;
    while (start <= path.length()) {
        size_t slash = path.find('/', start);
        if (slash == wxString::npos) slash = path.length();
        if (slash > start) {
            if (!result.empty() && !result.EndsWith("/")) result += "/";
            result += path.Mid(start, slash - start);
        }
        start = slash + 1;
    }
    return result;
}

bool FileSystem::folderExists(const wxString& path) {
    struct stat status {};
    return !path.empty() && KindOf(Utf8(path), status) == Kind::Folder;
}

bool FileSystem::makeFolder(const wxString& path) { return !path.empty() && mkdir(path.utf8_str(), 0777) == 0; }

bool FileSystem::copyFolder(const wxString& sourcePath, const wxString& targetPath) {
    if (sourcePath.empty() || targetPath.empty()) return false;
    const std::string source = Utf8(removeTrailingFromFolder(sourcePath));
    const std::string target = Utf8(removeTrailingFromFolder(targetPath));
    struct stat status {};
    if (KindOf(target, status) == Kind::Folder) return false;

    // A target inside the source would be copied into itself.
    if (char* resolved = realpath(source.c_str(), nullptr)) {
        const std::string canonicalSource = resolved;
        free(resolved);
        const std::string canonicalTarget = CanonicalTarget(target);
        if (!canonicalTarget.empty() && IsInside(canonicalTarget, canonicalSource)) return false;
    }

    if (mkdir(target.c_str(), 0777) != 0 || stat(target.c_str(), &status) != 0) return false;
    FolderIds onPath;
    FolderIds made{IdOf(status)};
    return RecurseFolderCopy(source, target, onPath, made);
}

bool FileSystem::deleteFolder(const wxString& folder, const wxString& mode, bool& cancelled) {
    cancelled = false;
    if (folder.empty()) return false;
    const wxString path = removeTrailingFromFolder(folder);
    if (mode != "ask" && mode != "noask") return false;
    if (mode == "ask" &&
        Messages::Show("Really delete folder?", wxString(), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING) == wxNO) {
        cancelled = true;
        return false;
    }
    return CocoaHelp::GetSingleton()->DeleteFolder(path);
}

wxString FileSystem::findFile(const wxString& pathPattern) {
    const std::string text = Utf8(pathPattern);
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return wxString();
    const std::string folder = slash == 0 ? "/" : text.substr(0, slash);
    const wxString pattern = wxString::FromUTF8(text.c_str() + slash + 1);
    Seen seen;
    std::vector<std::string> found;
    FindBelow(folder, std::string(), pattern, IsKernelView(folder), seen, found);
    wxString joined;
    for (const std::string& path : found) {
        wxString relative;
        if (!NameText(path, relative)) continue;
        if (!joined.empty()) joined += ";";
        joined += relative;
    }
    return joined;
}

std::vector<wxString> FileSystem::getFileList(const wxString& folder, const wxString& pattern) {
    const std::string full = Utf8(folder.empty() ? pattern : folder + "/" + pattern);
    const size_t slash = full.rfind('/');
    std::string listed = ".";
    wxString namePattern = wxString::FromUTF8(full.c_str());
    if (slash != std::string::npos) {
        listed = slash == 0 ? "/" : full.substr(0, slash);
        namePattern = wxString::FromUTF8(full.c_str() + slash + 1);
    }
    std::vector<std::string> names;
    std::vector<wxString> result;
    if (!ListEntries(listed, names)) return result;
    for (const std::string& name : names) {
        if (name[0] == '.') continue;
        struct stat status {};
        wxString text;
        if (KindOf(Join(listed, name), status) != Kind::File || !NameText(name, text)) continue;
        if (MatchesPattern(text, namePattern)) result.push_back(text);
    }
    return result;
}

std::vector<wxString> FileSystem::getFolderList(const wxString& folder) {
    const std::string listed = Utf8(folder);
    std::vector<std::string> names;
    std::vector<wxString> result;
    if (listed.empty() || !ListEntries(listed, names)) return result;
    for (const std::string& name : names) {
        struct stat status {};
        wxString text;
        if (KindOf(Join(listed, name), status) == Kind::Folder && NameText(name, text)) result.push_back(text);
    }
    return result;
}

uint64_t FileSystem::getFolderSize(const wxString& folder) {
    if (folder.empty()) return 0;
    Seen seen;
    const std::string start = Utf8(folder);
    return BytesBelow(start, IsKernelView(start), seen) / 1024;
}

wxString FileSystem::getCurrentDir() {
    std::vector<char> buffer(PATH_MAX);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) return wxString();
        buffer.resize(buffer.size() * 2);
    }
    return wxString::FromUTF8(buffer.data()) + "/";
}

bool FileSystem::setCurrentDir(const wxString& path) { return !path.empty() && chdir(path.utf8_str()) == 0; }

bool FileSystem::MatchesPattern(const wxString& name, const wxString& pattern) {
    if (pattern.empty()) return true;
    const std::wstring n = name.ToStdWstring();
    const std::wstring p = pattern.ToStdWstring();
    size_t ni = 0, pi = 0, starP = std::wstring::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) {
            ++ni;
            ++pi;
        } else if (pi < p.size() && p[pi] == L'*') {
            starP = pi++;
            starN = ni;
        } else if (starP != std::wstring::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == L'*') ++pi;
    return pi == p.size();
}
