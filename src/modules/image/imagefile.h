// File work shared by the Image module's families: reading an image by its signature or name,
// writing any file atomically, names derived from a path, and the module's size limit.
//
// Reading. Only regular files are read: a fifo or a device named by a movie would hold the
// command's thread for ever. An image is decoded only once its header, read before any pixel,
// gives a size within the limit below: a few bytes of a compressed file can claim gigabytes of
// pixels. The library reads the header alone for most formats; GIF's is read here (the first
// image descriptor, the size the library decodes); Koala images are always 320 x 200. The formats
// that give their size only with their pixels (IFF, MNG, WBMP, XBM, DDS, SGI, JPEG 2000, PICT)
// are not read.
#pragma once

#include "modules/image/freeimage.h"

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace imagefile {

// No image the module makes or reads has more than 32768 pixels a side or 2^27 pixels (134
// megapixels) in all.
constexpr long long kMaxSide = 32768;
constexpr long long kMaxPixels = 1LL << 27;
bool WithinSizeLimit(long long width, long long height);

// The format that a target's name gives (its extension).
FREE_IMAGE_FORMAT FormatFromName(const std::string& path);

// An image file open for reading.
class ImageSource {
public:
    ImageSource() = default;
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // False for anything but a regular file that can be opened.
    bool Open(const std::string& path);
    // The format from the file's signature; FIF_UNKNOWN when none matches.
    FREE_IMAGE_FORMAT SignatureFormat() const { return m_signatureFormat; }
    // From the signature, else from the name; FIF_UNKNOWN unless the library reads it.
    FREE_IMAGE_FORMAT Format() const { return m_format; }
    // The size from the header alone; false when the format's header cannot be read so.
    bool ReadSize(long long& width, long long& height);
    // The whole image for the caller to unload; nullptr for a size beyond the limit or unknown
    // before the pixels, or when the library fails.
    FIBITMAP* Load();
    // The first bytes of the file (fewer at its end).
    size_t ReadStart(unsigned char* buffer, size_t size);
    // The whole file; false above 2^31-1 bytes or on a read error.
    bool ReadAll(std::vector<uint8_t>& bytes);

private:
    bool Rewind();
    bool ReadGifSize(long long& width, long long& height);

    FILE* m_file = nullptr;
    FREE_IMAGE_FORMAT m_signatureFormat = FIF_UNKNOWN;
    FREE_IMAGE_FORMAT m_format = FIF_UNKNOWN;
};

// ImageSource's Load and ReadSize for a path.
FIBITMAP* LoadImage(const std::string& path);
bool ReadImageSize(const std::string& path, int& width, int& height);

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
