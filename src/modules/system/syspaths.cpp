#include "modules/system/syspaths.h"

#include "core/sandboxfolder.h"
#include "userdirs/userdirs.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

// The folder with exactly one final "/"; "" stays "".
wxString AsFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return wxString();
    if (path != "/") path += '/';
    return wxString::FromUTF8(path);
}

// The temporary folder as the toolkit looks for it (TMPDIR, TMP, TEMP, the first that names a
// folder, else /tmp), but with the variables' bytes taken as they are: the toolkit converts
// them with the process's locale, which under "C" fails for any non-ASCII letter and so passes
// over a folder that is there. A value that is not UTF-8 cannot be handed to a movie and is
// passed over as well.
std::string TemporaryFolder() {
    for (const char* variable : {"TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(variable);
        struct stat info {};
        if (!value || !*value || stat(value, &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (!wxString::FromUTF8(value).empty()) return value;
    }
    return "/tmp";
}

}  // namespace

wxString SysPaths::get_temp() const { return AsFolder(TemporaryFolder()); }

wxString SysPaths::get_personal() const { return AsFolder(userdirs::DocumentsFolder()); }

wxString SysPaths::GetSandboxDir() const { return AsFolder(GetSandboxFolder()); }

wxString SysPaths::GetMacDir(unsigned type) const {
    std::string folder;
    switch (type) {
    case kPreferencesFolderType:
        folder = userdirs::ConfigHome();
        break;
    case kFontsFolderType: {
        const std::string data = userdirs::DataHome();
        if (!data.empty()) folder = data + "/fonts";
        break;
    }
    case kDesktopFolderType:
        folder = userdirs::DesktopFolder();
        break;
    default:
        return wxString();
    }
    if (folder.empty() || !userdirs::MakeFolders(folder)) return wxString();
    return AsFolder(folder);
}
