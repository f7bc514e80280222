#include "modules/image/imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace imagefile {
namespace {

unsigned DLL_CALLCONV ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return unsigned(fread(buffer, size, count, static_cast<FILE*>(handle)));
}
unsigned DLL_CALLCONV WriteProc(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return unsigned(fwrite(buffer, size, count, static_cast<FILE*>(handle)));
}
int DLL_CALLCONV SeekProc(fi_handle handle, long offset, int origin) {
    return fseek(static_cast<FILE*>(handle), offset, origin);
}
long DLL_CALLCONV TellProc(fi_handle handle) { return ftell(static_cast<FILE*>(handle)); }

}  // namespace

bool WithinSizeLimit(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

FREE_IMAGE_FORMAT FormatOf(const std::string& path) {
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
    if (format == FIF_UNKNOWN) format = FreeImage_GetFIFFromFilename(path.c_str());
    return format;
}

FREE_IMAGE_FORMAT FormatFromName(const std::string& path) {
    return FreeImage_GetFIFFromFilename(path.c_str() + FileNameStart(path));
}

unsigned CurrentUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0) return unsigned(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
    return 022;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Open(const std::string& target) {
    Discard();
    const size_t nameStart = FileNameStart(target);
    const std::string name = target.substr(nameStart);
    if (name.empty() || name == "." || name == "..") return false;
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    std::string pattern = target.substr(0, nameStart) + "." + name + ".qelXXXXXX" + extension;
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemps(buffer.data(), int(extension.size()), O_CLOEXEC);
    if (fd < 0) return false;
    m_temp.assign(buffer.data());
    fchmod(fd, 0666 & ~CurrentUmask());
    m_file = fdopen(fd, "w+b");
    if (!m_file) {
        close(fd);
        unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    m_target = target;
    return true;
}

bool AtomicFile::Commit() {
    if (!m_file) return false;
    const bool written = fflush(m_file) == 0 && !ferror(m_file);
    const bool closed = fclose(m_file) == 0;
    m_file = nullptr;
    if (!written || !closed || rename(m_temp.c_str(), m_target.c_str()) != 0) {
        Discard();
        return false;
    }
    m_temp.clear();
    return true;
}

void AtomicFile::Discard() {
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty()) {
        unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool SaveAtomically(FIBITMAP* dib, const std::string& target, int flags) {
    return SaveAtomically(dib, FormatFromName(target), target, flags);
}

bool SaveAtomically(FIBITMAP* dib, FREE_IMAGE_FORMAT format, const std::string& target, int flags) {
    if (!dib || format == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(format)) return false;
    AtomicFile file;
    if (!file.Open(target)) return false;
    if (!SaveToStream(dib, format, file.file(), flags)) return false;
    return file.Commit();
}

bool SaveToStream(FIBITMAP* dib, FREE_IMAGE_FORMAT format, FILE* stream, int flags) {
    FreeImageIO io{ReadProc, WriteProc, SeekProc, TellProc};
    return FreeImage_SaveToHandle(format, dib, &io, static_cast<fi_handle>(stream), flags) != FALSE;
}

size_t FileNameStart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string ReplaceOrAddExtension(const std::string& path, const std::string& extension) {
    std::string out;
    if (ReplaceExtension(path, extension, out)) return out;
    return path + "." + extension;
}

bool ReplaceExtension(const std::string& path, const std::string& extension, std::string& out) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < FileNameStart(path)) return false;
    out = path.substr(0, dot + 1) + extension;
    return true;
}

}  // namespace imagefile
