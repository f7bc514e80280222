/*
 * Forwards system questions to sysinfo, the ALSA mixer, wxWidgets and std::filesystem. The volume
 * getter and setter make a new ALSA control per call and hand it to the static functions, which
 * hold the rules for any control. The object keeps no state, so no call relies on an earlier one.
 */
#include "core/cocoahelp.h"

#include "filetypes/filetypes.h"
#include "mixer/mixer.h"
#include "sysinfo/sysinfo.h"

#include <wx/uilocale.h>
#include <wx/utils.h>

#include <filesystem>
#include <system_error>

CocoaHelp* CocoaHelp::GetSingleton() {
    static CocoaHelp instance;
    return &instance;
}

uint64_t CocoaHelp::GetTotalRam() { return sysinfo::TotalMemoryBytes(); }

uint32_t CocoaHelp::GetDefaultOutputDeviceID() {
    mixer::AlsaOutputControl control;
    return control.IsPresent() ? 1 : 0;
}

float CocoaHelp::ReadMasterVolume(const mixer::OutputControl& control) {
    float level = 0.0f;
    if (!control.IsPresent() || !control.HasLevel() || !control.GetLevel(level)) return 0.0f;
    // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.0.
    if (!(level >= 0.0f && level <= 1.0f)) return 0.0f;
    return level;
}

void CocoaHelp::ApplyMasterVolume(mixer::OutputControl& control, float value) {
    if (!(value >= 0.0f && value <= 1.0f)) return;
    // Compared as double: 0.0005 mutes, while 0.001f, slightly above 0.001 once widened, sets the
    // level.
    const bool mute = static_cast<double>(value) < 0.001;
    if (!control.IsPresent()) return;
    if (mute) {
        if (control.HasMute()) control.SetMuted(true);  // the level stays as it was
        return;
    }
    if (!control.HasLevel()) return;
    control.SetLevel(value);
    // Unmuting comes last, so sound does not return at the old level.
    if (control.HasMute()) control.SetMuted(false);
}

float CocoaHelp::GetMasterVolume() {
    mixer::AlsaOutputControl control;
    return ReadMasterVolume(control);
}

void CocoaHelp::SetMasterVolume(float value) {
    if (!(value >= 0.0f && value <= 1.0f)) return;
    mixer::AlsaOutputControl control;
    ApplyMasterVolume(control, value);
}

bool CocoaHelp::IsAdmin() { return sysinfo::IsAdministrator(std::string(wxGetUserId().utf8_str())); }

wxString CocoaHelp::GetVerString() {
    int major = 0, minor = 0, micro = 0;
    sysinfo::KernelVersion(major, minor, micro);
    return wxString::Format("%d.%d.%d", major, minor, micro);
}

wxString CocoaHelp::GetLanguage() {
    const wxVector<wxString> languages = wxUILocale::GetPreferredUILanguages();
    if (languages.empty()) return wxString();
    wxString tag = languages[0];
    // A name such as "de_DE" becomes "de-DE".
    tag.Replace("_", "-");
    return tag;
}

bool CocoaHelp::DeleteFolder(const wxString& path) {
    if (path.empty()) return false;
    const std::filesystem::path target(std::string(path.utf8_str()));
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling link still counts as present. Without
    // this test a missing path would return true, since remove_all reports no error for it.
    if (!std::filesystem::exists(std::filesystem::symlink_status(target, error))) return false;
    std::filesystem::remove_all(target, error);
    return !error;
}

wxString CocoaHelp::GetFileType(const wxString& path) {
    wxString expanded = path;
    // "~/a" becomes the home directory plus "/a"; "~name" stays as it is.
    if (expanded == "~" || expanded.StartsWith("~/")) expanded = wxGetHomeDir() + expanded.Mid(1);
    return wxString::FromUTF8(filetypes::KindText(std::string(expanded.utf8_str())).c_str());
}
