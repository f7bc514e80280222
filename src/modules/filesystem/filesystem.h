// The FileSystem object of the movies and the file and folder work behind its commands. The
// object only remembers whom to report to; the operations keep no state, so they are static
// and open and close everything they use. Paths are the movie's strings, absolute or relative
// to the process's working directory. Failures give false, the empty string or the empty list;
// no reason is reported.
#pragma once

#include "core/eventdispatcher.h"

#include <wx/string.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class FileSystem : public EventDispatcher {
public:
    using EventDispatcher::EventDispatcher;
    ~FileSystem() override = default;

    // Events: "onComplete" { }, "onIOError" { }, "onCancel" { }, "onResult" { "result": ... }.
    void SendCompleteEvent() const;
    void SendIOErrorEvent() const;
    void SendCancelEvent() const;
    void SendResultEventWithString(const wxString& text) const;
    void SendResultEventWithArray(const std::vector<wxString>& texts) const;
    // "onComplete" when ok, else "onIOError".
    void SendOutcomeEvent(bool ok) const;

    // ---- Single files ----
    // The whole file decoded: a byte-order mark selects UTF-8, UTF-16 or UTF-32 (and is dropped);
    // without one the bytes are UTF-8, or ISO-8859-1 when they are not valid UTF-8. Empty when
    // the file cannot be read or decoded.
    static wxString loadFile(const wxString& path);
    // Writes the text as UTF-8 without a mark, replacing ("wt+") or appending ("at+"); creates
    // the file when missing. True when every byte was written.
    static bool saveFile(const wxString& path, const wxString& text);
    static bool appendFile(const wxString& path, const wxString& text);
    // Lower-case hexadecimal pairs of the whole file; empty for an empty or unreadable file.
    static wxString loadFileHEX(const wxString& path);
    // Opens (creates or empties) the file first, then writes the bytes of the text
    // (ByteText::ParseSaveHex) up to the first bad item.
    static bool saveFileHEX(const wxString& path, const wxString& text);
    // Copies a regular file's bytes and permission bits; an existing target is replaced. A
    // target that is the source itself gives false and is left alone.
    static bool copyFile(const wxString& source, const wxString& target);
    static bool CopyFileUtf8(const std::string& source, const std::string& target);
    // Removes a file or a link; a folder is not removed.
    static bool deleteFile(const wxString& path);
    static bool fileExists(const wxString& path);
    // The size of a regular file; 0 when it cannot be opened or is not a regular file.
    static uint64_t getFileSize(const wxString& path);
    // The local date ("YYYY-MM-DD") of the status-change time and the local clock time
    // ("HH:MM:SS") of the modification time. A file whose times cannot be read counts as one
    // second before 1970-01-01 00:00:00 UTC.
    static wxString getFileDate(const wxString& path);
    static wxString getFileTime(const wxString& path);
    static wxString FormatDate(time_t when);
    static wxString FormatTime(time_t when);
    // The desktop entry of the application that opens files with this extension ("pdf" or
    // ".pdf"); empty when none does.
    static wxString getAssociation(const wxString& extension);
    static wxString getFileType(const wxString& path);

    // ---- Folders ----
    // Drops empty components and a trailing separator: "/a//b/" gives "/a/b", "/" stays "/".
    static wxString removeTrailingFromFolder(const wxString& path);
    static bool folderExists(const wxString& path);
    // One level, 0777 less the umask; an existing folder or a missing parent gives false.
    static bool makeFolder(const wxString& path);
    // Copies the source's whole content, hidden entries included, into a new target folder. An
    // existing target, a missing target parent or a target inside the source gives false with
    // nothing made; a failure later leaves the partial copy. Dangling links and special files are
    // skipped; a folder that leads back to one being copied (a link cycle) stops the copy.
    static bool copyFolder(const wxString& source, const wxString& target);
    // "ask": shows the warning "Really delete folder?" (Yes/No, No the default); No sets cancelled
    // and gives false. "noask": no question. Any other mode, or an empty path, gives false.
    static bool deleteFolder(const wxString& folder, const wxString& mode, bool& cancelled);
    // Every file below the folder of the argument whose name matches its last component (with
    // "*" and "?", case-sensitive), sub-folders first, as paths relative to the folder joined by
    // ";". Each folder is walked once, however many links lead to it (the first path found
    // names its files); the kernel's views (/proc, /sys) are entered only by a search that starts
    // inside one.
    static wxString findFile(const wxString& pathPattern);
    // Names of the folder's files (no folders, no hidden entries) matching the pattern.
    static std::vector<wxString> getFileList(const wxString& folder, const wxString& pattern);
    // Names of the folder's sub-folders, hidden ones included.
    static std::vector<wxString> getFolderList(const wxString& folder);
    // Total bytes of every file below the folder, divided by 1024; 0 for a missing folder. A
    // folder or a file reached again through a link or another name is counted once; the kernel's
    // views as for findFile.
    static uint64_t getFolderSize(const wxString& folder);
    // The working directory with "/" appended (the root gives "//").
    static wxString getCurrentDir();
    static bool setCurrentDir(const wxString& path);

    // "*" any run of characters, "?" one character, compared with case; an empty pattern
    // matches everything.
    static bool MatchesPattern(const wxString& name, const wxString& pattern);
};
