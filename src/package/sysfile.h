// The package library's string, file and endian helpers.
//
// Wide strings hold one Unicode code point per character (wchar_t is 32-bit on this platform).
// CSysFile reads the package's little-endian primitives; every length it reads is checked
// against the bytes that remain in the file before anything is allocated.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class CSysFile {
public:
    enum SEEK_FLAGS { QEL_SEEK_START = 0, QEL_SEEK_CURRENT = 1, QEL_SEEK_END = 2 };

    CSysFile() = default;
    ~CSysFile();
    CSysFile(const CSysFile&) = delete;
    CSysFile& operator=(const CSysFile&) = delete;

    // Opens with an fopen mode ("rb", "wb+", "r"). False when the path does not convert to UTF-8
    // in full or the stream does not open. A stream opened for reading must be a regular file.
    bool Open(const std::wstring& path, const std::wstring& mode);
    // Reads bytes held in memory (which must outlive the file) as if they were a file.
    bool OpenMemory(const void* data, size_t length);
    void Close();
    bool IsOpen() const { return m_fp != nullptr; }

    // Read, Write and Seek need an open stream and a buffer (asserted).
    int Read(void* buffer, int count);
    int Write(const void* buffer, int count);
    // The new position from the start, or -1.
    long long Seek(long long offset, SEEK_FLAGS origin);
    // Bytes between the current position and the end of a file opened for reading (0 when
    // unknown). Every length field is checked against it before allocating.
    long long Remaining() const;

    bool ReadInt(int& value);
    bool ReadUInt(unsigned& value);
    // True only for exactly 1; a short read leaves the flag unchanged.
    bool ReadBool(bool& value);
    // One package string: int n, then n (scrambled) UTF-8 bytes cut at the first zero byte.
    // n <= 0 leaves text as it was and gives true. A length beyond the end of the file is false.
    bool ReadString(std::wstring& text, bool scrambled);
    // count bytes into a new buffer (null when count <= 0). False on a short read or a count
    // past the end of the file, with nothing allocated.
    bool ReadBytes(int count, std::unique_ptr<unsigned char[]>& data);

    // Creates or truncates the file ("wb+"), writes length bytes and closes it; true only when
    // every byte reached the file (flush and close included).
    static bool WriteFromRamToDisk(const std::wstring& path, const void* data, int length);
    // Creates a new file that must not exist yet (no symbolic link followed), mode 0600, for
    // files others could plant in a shared folder; otherwise as WriteFromRamToDisk.
    static bool WriteNewPrivateFile(const std::wstring& path, const void* data, int length);
    // The whole of a regular file of at most INT_MAX bytes into a new buffer. A file that does not
    // open (or a folder) leaves the outputs untouched; a failed read gives null and 0.
    static bool ReadToRamFromDisk(const std::wstring& path, std::unique_ptr<unsigned char[]>& buffer,
                                  int& length);

private:
    FILE* m_fp = nullptr;
    long long m_memoryLength = -1;  // the length of a memory file; -1 for a file on disk
};

class CSysStringHelper {
public:
    static CSysStringHelper& GetSingleton();

    std::wstring FromInt(int value);
    // Decimal as wcstol in base 10, clamped to the int range.
    int ToInt(const std::wstring& text);
    // Stops at the first character that does not convert (surrogate, above U+10FFFF); U+0000
    // characters vanish.
    std::string ToUTF8(const std::wstring& text);
    // Appends to utf8; false at the first character that does not convert.
    bool NativeToUTF8(const std::wstring& text, std::string& utf8);
    // Stops at the first sequence that does not convert.
    std::wstring FromUTF8(const std::string& utf8);
    // text = FromUTF8(utf8); false when the conversion stopped before the end.
    bool UTF8ToNative(const std::string& utf8, std::wstring& text);
    // Every occurrence, left to right, never searching inserted text; an empty from changes nothing.
    void Replace(std::wstring& text, const std::wstring& from, const std::wstring& to);

private:
    CSysStringHelper() = default;
};

class CSystem {
public:
    static CSystem& GetSingleton();

    // New zero-terminated copies that the caller frees with delete[]; null when the text does not
    // convert. The multibyte encoding is UTF-8 whatever the process locale.
    wchar_t* CharStrToWideCharStr(const char* text);
    char* WideCharStrToCharStr(const wchar_t* text);
    // Removes the file; the outcome is not reported.
    void DeleteFile(const std::wstring& path);
    // True for a file (not a folder) that opens for reading.
    bool FileExists(const std::wstring& path);

private:
    CSystem() = default;
};

class CSysEndian {
public:
    static CSysEndian& GetSingleton();
    unsigned LittleUIntToNative(unsigned value);
    int LittleIntToNative(int value);

private:
    CSysEndian() = default;
};
