// File work shared by the Image module's families: reading an image by its signature or name,
// writing any file atomically, names derived from a path, and the module's size limit.
#pragma once

#include "modules/image/freeimage.h"

#include <cstdio>
#include <string>

namespace imagefile {

// No image the module makes has more than 32768 pixels a side or 2^27 pixels in all.
constexpr long long kMaxSide = 32768;
constexpr long long kMaxPixels = 1LL << 27;
bool WithinSizeLimit(long long width, long long height);

// The format of a file: from its signature, else from its name.
FREE_IMAGE_FORMAT FormatOf(const std::string& path);
// The format that a target's name gives (its extension).
FREE_IMAGE_FORMAT FormatFromName(const std::string& path);

// A file written beside its target and renamed over it on Commit. The sibling is created
// exclusively in the target's folder and carries the target's extension; it gets the mode of a
// new file (0666 less the umask). Without a Commit the sibling is removed, so a failed write
// leaves an existing target as it was.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open(const std::string& target);
    FILE* file() const { return m_file; }
    // Flushes, closes and renames into place; false (and the sibling removed) on any error.
    bool Commit();
    void Discard();

private:
    std::string m_target;
    std::string m_temp;
    FILE* m_file = nullptr;
};

// Saves dib to target in the format of the target's name, atomically. flags are the library's
// save flags (for a JPEG its quality 1..100, 0 for the default 75).
bool SaveAtomically(FIBITMAP* dib, const std::string& target, int flags = 0);
// The same with the format given (for a target whose name names none).
bool SaveAtomically(FIBITMAP* dib, FREE_IMAGE_FORMAT format, const std::string& target, int flags = 0);

// Saves dib into an open stream in the given format.
bool SaveToStream(FIBITMAP* dib, FREE_IMAGE_FORMAT format, FILE* stream, int flags);

// The position where the file name starts (after the last '/').
size_t FileNameStart(const std::string& path);
// The path with the file name's extension (after the name's last '.') replaced by extension,
// or extension added when the name has none: /a/b.c/photo -> /a/b.c/photo.bmp.
std::string ReplaceOrAddExtension(const std::string& path, const std::string& extension);
// The path with the file name's extension replaced; false when the name has no '.'.
bool ReplaceExtension(const std::string& path, const std::string& extension, std::string& out);

// The process's umask, read without changing it.
unsigned CurrentUmask();

}  // namespace imagefile
