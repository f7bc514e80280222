// The object behind each "qel.System" id. It keeps nothing: every method asks the system
// afresh. Facts, volumes, the master volume and the two shell commands run on whichever thread
// calls; the display methods belong on the main thread.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

// One display mode: width, height, bits per pixel, refresh rate (Hz, 0 when unknown).
struct displayMode_s {
    int width;
    int height;
    int bitsPerPixel;
    int refreshRate;
};

// One entry of the window list: a title and five ints (the list is always empty here).
struct window_s {
    wxString title;
    int values[5];
};

// How long exec waits for the opener before it leaves it running (milliseconds): without a
// desktop environment xdg-open runs the document's application in the foreground.
constexpr int kOpenerWaitMs = 3000;

class Sys {
public:
    virtual ~Sys() = default;

    // Facts.
    wxString get_computerCompany() const { return "Apple"; }
    wxString get_computerName() const;
    wxString get_computerOwner() const;
    int get_CPUSpeed() const;  // MHz; -1 when the system does not say
    bool get_isAdmin() const;
    wxString get_language() const;
    wxString get_localTime() const;
    int get_RAMSize() const;  // KiB, at most INT32_MAX
    wxString get_verString() const;
    wxString get_verStringDetail() const;
    wxString getHDSerial(const wxString& drive) const { return (void)drive, "0"; }

    // Volumes, numbered from 1 in the order of the mount table.
    int getNumberOfVolumes() const;
    wxString getVolumeName(int index) const;
    int getFreeSpace(const wxString& index) const { return GetDriveSpace(index, true); }
    int getTotalSpace(const wxString& index) const { return GetDriveSpace(index, false); }
    // KiB of the volume whose index the text gives in decimal; 0 for other text or no volume.
    int GetDriveSpace(const wxString& index, bool freeSpace) const;

    // Display 0 (main thread). False / empty without a display.
    bool getResolution(displayMode_s& mode) const;
    std::vector<displayMode_s> getDisplayModes() const;
    // "true", "false", or "" without a display.
    wxString setResolution(const displayMode_s& mode);
    int get_screenWidth() const;   // -1 without a display
    int get_screenHeight() const;

    // The master volume, 0..65535.
    int getMasterVolume() const;
    void setMasterVolume(int volume);

    // Opens the document, folder or application with the desktop's opener, without a shell.
    void exec(const std::string& path);
    // The command line's standard output (see shelloutput.h).
    std::string execStdOut(const std::string& command);

    void taskBarBlink(void* nativeWindow) { (void)nativeWindow; }
    std::vector<window_s> getWindowList() const { return {}; }

    // Puts back the display mode found before a movie's first change (module shut-down).
    static void RestoreDisplay();
};

// A byte count as whole KiB for a movie's 32-bit int: INT32_MAX when it does not fit (2 TiB
// and more), never a wrapped negative number.
int KiBAsInt(uint64_t bytes);

// The argument the opener gets for a path: a relative path that starts with "-" gets "./" so
// that it is not read as an option.
std::string OpenerArgument(const std::string& path);
