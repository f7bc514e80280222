// A thin file class over the toolkit's buffered file with a whole-file reader, and 32-bit
// little-endian integers on a toolkit file.
#pragma once

#include <wx/ffile.h>
#include <wx/file.h>
#include <wx/string.h>

#include <memory>

class CSysFile2 {
public:
    static constexpr int QEL_SEEK_START = 0;
    static constexpr int QEL_SEEK_CURRENT = 1;
    static constexpr int QEL_SEEK_END = 2;

    CSysFile2() = default;
    virtual ~CSysFile2();
    CSysFile2(const CSysFile2&) = delete;
    CSysFile2& operator=(const CSysFile2&) = delete;

    // mode: a standard fopen mode ("rb"). A file opened for reading must be a regular file.
    bool Open(const wxString& path, const wxString& mode);
    void Close();
    // The position after the seek, or -1.
    long long Seek(long long offset, int origin);
    unsigned long Read(void* buffer, unsigned long length);

    // A whole regular file of at most INT_MAX bytes into a new buffer. A file that does not open
    // leaves the outputs untouched; a failed read gives null and 0.
    static bool ReadToRamFromDisk(const wxString& path, std::unique_ptr<unsigned char[]>& data, int& length);

private:
    wxFFile m_file;
};

// Four bytes, lowest first; true when all four were written.
bool Util_WriteUIntLE(wxFile& file, unsigned int& value);
// True and value set when four bytes came; otherwise false and value unchanged.
bool Util_ReadUIntLE(wxFile& file, unsigned int& value);
