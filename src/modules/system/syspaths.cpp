#include "modules/system/syspaths.h"

#include "core/sandboxfolder.h"
#include "userdirs/userdirs.h"

#include <wx/stdpaths.h>

namespace {

// The folder with exactly one final "/"; "" stays "".
wxString AsFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.empty()) return wxString();
    if (path != "/") path += '/';
    return wxString::FromUTF8(path);
}

}  // namespace

wxString SysPaths::get_temp() const {
    return AsFolder(std::string(wxStandardPaths::Get().GetTempDir().utf8_str()));
}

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
