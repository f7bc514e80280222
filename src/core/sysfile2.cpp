/*
 * Wraps the toolkit's buffered file so that failures come back as false, -1 or 0, and builds a
 * whole-file reader from the same open, seek and read steps. An object holds at most one open
 * file: opening closes the previous one first, and destruction closes the last. The two integer
 * helpers work on the caller's wxFile instead and handle the bytes by shifts, so the stored order
 * does not depend on the machine.
 */
#include "core/sysfile2.h"

#include <climits>
#include <sys/stat.h>

CSysFile2::~CSysFile2() { Close(); }

bool CSysFile2::Open(const wxString& path, const wxString& mode) {
    Close();
    if (path.empty() || !m_file.Open(path, mode)) return false;
    // On Linux fopen opens a directory for reading without complaint and only the later reads
    // fail, so directories are turned away here. Modes that write need no such test, as fopen
    // itself refuses a directory for them.
    if (mode.StartsWith("r") && !mode.Contains("+")) {
        struct stat info;
        if (fstat(fileno(m_file.fp()), &info) != 0 || S_ISDIR(info.st_mode)) {
            Close();
            return false;
        }
    }
    return true;
}

void CSysFile2::Close() {
    if (m_file.IsOpened()) m_file.Close();
}

long long CSysFile2::Seek(long long offset, int origin) {
    if (!m_file.IsOpened()) return -1;
    wxSeekMode mode;
    switch (origin) {
    case QEL_SEEK_START: mode = wxFromStart; break;
    case QEL_SEEK_CURRENT: mode = wxFromCurrent; break;
    case QEL_SEEK_END: mode = wxFromEnd; break;
    default: return -1;
    }
    if (!m_file.Seek(static_cast<wxFileOffset>(offset), mode)) return -1;
    // wxFFile's Seek reports only success, so the new position has to be asked for separately.
    const wxFileOffset position = m_file.Tell();
    return position == wxInvalidOffset ? -1 : static_cast<long long>(position);
}

unsigned long CSysFile2::Read(void* buffer, unsigned long length) {
    if (!m_file.IsOpened() || buffer == nullptr || length == 0) return 0;
    return static_cast<unsigned long>(m_file.Read(buffer, length));
}

bool CSysFile2::ReadToRamFromDisk(const wxString& path, std::unique_ptr<unsigned char[]>& data, int& length) {
    CSysFile2 file;
    if (!file.Open(path, "rb")) return false;
    struct stat info;
    if (fstat(fileno(file.m_file.fp()), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const long long end = file.Seek(0, QEL_SEEK_END);
    // A length of -1 marks a size that could not be found or does not fit an int; data is left as
    // it was.
    if (end < 0 || end > INT_MAX) {
        length = -1;
        return false;
    }
    length = static_cast<int>(end);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(end) + (end == 0 ? 1 : 0)]);
    // Measuring left the position at the end, hence the rewind. Fewer bytes than measured count as
    // a failure.
    if (file.Seek(0, QEL_SEEK_START) != 0 ||
        (length > 0 && file.Read(bytes.get(), static_cast<unsigned long>(length)) != static_cast<unsigned long>(length))) {
        data.reset();
        length = 0;
        return false;
    }
    data = std::move(bytes);
    return true;
}

bool Util_WriteUIntLE(wxFile& file, unsigned int& value) {
    // 0x12345678 is stored as 78 56 34 12.
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    return file.IsOpened() && file.Write(bytes, 4) == 4;
}

bool Util_ReadUIntLE(wxFile& file, unsigned int& value) {
    unsigned char bytes[4];
    if (!file.IsOpened() || file.Read(bytes, 4) != 4) return false;
    // Each byte is made unsigned before its shift; as a promoted int, a top byte of 0x80 or more
    // would shift into the sign bit.
    value = static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8 | static_cast<unsigned>(bytes[2]) << 16 |
            static_cast<unsigned>(bytes[3]) << 24;
    return true;
}
