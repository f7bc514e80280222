// The system helpers that need the platform's own services: physical memory, the master volume
// of the default sound output, administrator rights, the system version and the user's language,
// and for the FileSystem module the deletion of a folder with its contents and the kind text of
// a file. No data: every operation asks the system afresh, on whichever thread calls it, and
// answers with its neutral value (0, 0.0, false, "") when the system refuses.
#pragma once

#include <wx/string.h>

#include <cstdint>

namespace mixer {
class OutputControl;
}

class CocoaHelp {
public:
    static CocoaHelp* GetSingleton();

    uint64_t GetTotalRam();
    // 1 while the default output has a master control, else 0.
    uint32_t GetDefaultOutputDeviceID();
    // The master level, 0.0..1.0; 0.0 without an output. The mute state is not consulted.
    float GetMasterVolume();
    // Outside 0..1: nothing. Below 0.001: mutes and leaves the level. Otherwise sets the level,
    // then unmutes.
    void SetMasterVolume(float value);
    // Root, or a member of the "sudo", "admin" or "wheel" group.
    bool IsAdmin();
    // The kernel's version, "%d.%d.%d".
    wxString GetVerString();
    // The first preferred language of the user interface as a language tag ("de-DE"); empty
    // when none is set.
    wxString GetLanguage();
    // Removes the item at the path, a folder with everything inside or a single file; a link is
    // removed, not followed. The path is used as it stands (no tilde expansion). False when
    // nothing was there or something could not be removed.
    bool DeleteFolder(const wxString& path);
    // The kind text of the item ("folder", "plain text document"); a leading tilde is expanded.
    wxString GetFileType(const wxString& path);

    // The volume rules over any output control.
    static float ReadMasterVolume(const mixer::OutputControl& control);
    static void ApplyMasterVolume(mixer::OutputControl& control, float value);

private:
    CocoaHelp() = default;
};
