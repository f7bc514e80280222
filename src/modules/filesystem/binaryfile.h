// A collection of bytes that a movie builds in the runtime and writes or appends to files. It
// holds two independent sequences: the BA bytes (from integer arrays and the fast path's comma
// list) and the data bytes (from hexadecimal or "|" text). Each fill empties only its own
// sequence; writing leaves the bytes in place. Safe to use from both command threads.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <mutex>
#include <vector>

class BinaryFile {
public:
    BinaryFile() = default;
    virtual ~BinaryFile() = default;

    // The low 8 bits of each value (256 becomes 0, -1 becomes 255). Always true.
    bool setDataBA(const std::vector<int>& values);
    // The fast path's decimal list (ByteText::ParseDecimalList). Always true.
    bool setDataBA2(const wxString& byteList);
    bool setDataBA2(const char* byteList, size_t length);
    // Hexadecimal pairs or a "|" list (ByteText::ParseDataText); false at the first bad item,
    // keeping the bytes read before it.
    bool setData(const wxString& text);

    // An empty sequence gives false and leaves the file untouched; otherwise the file is opened
    // "wb+" (write) or "ab+" (append) and the bytes go out in one write.
    bool writeData(const wxString& path) { return Write(Data(), path, "wb+"); }
    bool appendData(const wxString& path) { return Write(Data(), path, "ab+"); }
    bool writeDataBA(const wxString& path) { return Write(BA(), path, "wb+"); }
    bool appendDataBA(const wxString& path) { return Write(BA(), path, "ab+"); }

    // Copies of the sequences, for tests.
    std::vector<uint8_t> BA() const;
    std::vector<uint8_t> Data() const;

private:
    static bool Write(const std::vector<uint8_t>& bytes, const wxString& path, const char* mode);

    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_ba;
    std::vector<uint8_t> m_data;
};
