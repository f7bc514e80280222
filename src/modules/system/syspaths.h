// The object behind each "qel.System.Paths" id. It keeps nothing; each getter finds its folder
// afresh and ends it with one "/", or gives "" when there is none.
#pragma once

#include <wx/string.h>

// The four-character folder types of the special folders.
constexpr unsigned kPreferencesFolderType = 0x70726566;  // "pref"
constexpr unsigned kFontsFolderType = 0x666F6E74;        // "font"
constexpr unsigned kDesktopFolderType = 0x6465736B;      // "desk"

class SysPaths {
public:
    virtual ~SysPaths() = default;

    wxString get_temp() const;
    wxString get_personal() const;
    wxString get_preferences() const { return GetMacDir(kPreferencesFolderType); }
    wxString get_fonts() const { return GetMacDir(kFontsFolderType); }
    wxString get_desktop() const { return GetMacDir(kDesktopFolderType); }
    wxString GetSandboxDir() const;

    // The folder of a type (one of the three above), created with its parents when missing;
    // "" when it is unknown or cannot be made.
    wxString GetMacDir(unsigned type) const;
};
