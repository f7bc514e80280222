#include "package/sysfile.h"

#include "package/convertutf.h"
#include "package/scramble.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A path handed to the system only when it converts in full; a prefix would name another file.
bool PathToUTF8(const std::wstring& path, std::string& utf8) {
    utf8.clear();
    return CSysStringHelper::GetSingleton().NativeToUTF8(path, utf8) && !utf8.empty();
}

bool IsReadMode(const std::string& mode) { return !mode.empty() && mode[0] == 'r' && mode.find('+') == std::string::npos; }

bool WriteAllAndClose(FILE* fp, const void* data, int length) {
    bool ok = length == 0 || std::fwrite(data, 1, static_cast<size_t>(length), fp) == static_cast<size_t>(length);
    ok = std::fflush(fp) == 0 && ok;
    ok = std::fclose(fp) == 0 && ok;
    return ok;
}

}  // namespace

CSysFile::~CSysFile() { Close(); }

bool CSysFile::Open(const std::wstring& path, const std::wstring& mode) {
    Close();
    std::string utf8Path;
    std::string utf8Mode;
    if (!PathToUTF8(path, utf8Path) || !CSysStringHelper::GetSingleton().NativeToUTF8(mode, utf8Mode)) return false;
    m_fp = std::fopen(utf8Path.c_str(), utf8Mode.c_str());
    if (m_fp == nullptr) return false;
    if (IsReadMode(utf8Mode)) {
        struct stat info;
        if (fstat(fileno(m_fp), &info) != 0 || S_ISDIR(info.st_mode)) {
            Close();
            return false;
        }
    }
    return true;
}

bool CSysFile::OpenMemory(const void* data, size_t length) {
    Close();
    static const char empty = 0;
    // fmemopen refuses a size of 0; one byte past an empty buffer is never read (Remaining is 0).
    m_fp = fmemopen(const_cast<void*>(length > 0 ? data : &empty), length > 0 ? length : 1, "rb");
    if (m_fp == nullptr) return false;
    m_memoryLength = static_cast<long long>(length);
    return true;
}

void CSysFile::Close() {
    if (m_fp != nullptr) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    m_memoryLength = -1;
}

int CSysFile::Read(void* buffer, int count) {
    assert(m_fp != nullptr && buffer != nullptr);
    if (m_memoryLength >= 0 && count > Remaining()) count = static_cast<int>(Remaining());
    if (count <= 0) return 0;
    return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), m_fp));
}

int CSysFile::Write(const void* buffer, int count) {
    assert(m_fp != nullptr && buffer != nullptr);
    if (count <= 0) return 0;
    return static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(count), m_fp));
}

long long CSysFile::Seek(long long offset, SEEK_FLAGS origin) {
    assert(m_fp != nullptr);
    assert(origin == QEL_SEEK_START || origin == QEL_SEEK_CURRENT || origin == QEL_SEEK_END);
    if (fseeko(m_fp, static_cast<off_t>(offset), static_cast<int>(origin)) != 0) return -1;
    return static_cast<long long>(ftello(m_fp));
}

long long CSysFile::Remaining() const {
    if (m_fp == nullptr) return 0;
    if (m_memoryLength >= 0) {
        const off_t at = ftello(m_fp);
        return at < 0 || at > m_memoryLength ? 0 : m_memoryLength - at;
    }
    struct stat info;
    if (fstat(fileno(m_fp), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const off_t position = ftello(m_fp);
    if (position < 0 || position > info.st_size) return 0;
    return static_cast<long long>(info.st_size - position);
}

bool CSysFile::ReadInt(int& value) {
    unsigned raw;
    if (!ReadUInt(raw)) return false;
    value = static_cast<int>(raw);
    return true;
}

bool CSysFile::ReadUInt(unsigned& value) {
    unsigned char bytes[4];
    if (Read(bytes, 4) != 4) return false;
    unsigned stored;
    std::memcpy(&stored, bytes, 4);
    value = CSysEndian::GetSingleton().LittleUIntToNative(stored);
    return true;
}

bool CSysFile::ReadBool(bool& value) {
    int raw;
    if (!ReadInt(raw)) return false;
    value = raw == 1;
    return true;
}

bool CSysFile::ReadBytes(int count, std::unique_ptr<unsigned char[]>& data) {
    data.reset();
    if (count <= 0) return true;
    if (static_cast<long long>(count) > Remaining()) return false;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(count)]);
    if (Read(bytes.get(), count) != count) return false;
    data = std::move(bytes);
    return true;
}

bool CSysFile::ReadString(std::wstring& text, bool scrambled) {
    int length;
    if (!ReadInt(length)) return false;
    if (length <= 0) return true;
    std::unique_ptr<unsigned char[]> bytes;
    if (!ReadBytes(length, bytes)) return false;
    if (scrambled) PackageScramble::String(bytes.get(), static_cast<size_t>(length));
    const size_t used = strnlen(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(length));
    text = CSysStringHelper::GetSingleton().FromUTF8(std::string(reinterpret_cast<const char*>(bytes.get()), used));
    return true;
}

bool CSysFile::WriteFromRamToDisk(const std::wstring& path, const void* data, int length) {
    std::string utf8;
    if (length < 0 || (data == nullptr && length > 0) || !PathToUTF8(path, utf8)) return false;
    FILE* fp = std::fopen(utf8.c_str(), "wb+");
    if (fp == nullptr) return false;
    return WriteAllAndClose(fp, data, length);
}

bool CSysFile::WriteNewPrivateFile(const std::wstring& path, const void* data, int length) {
    std::string utf8;
    if (length < 0 || (data == nullptr && length > 0) || !PathToUTF8(path, utf8)) return false;
    const int fd = ::open(utf8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    FILE* fp = fdopen(fd, "wb");
    if (fp == nullptr) {
        ::close(fd);
        ::unlink(utf8.c_str());
        return false;
    }
    if (!WriteAllAndClose(fp, data, length)) {
        ::unlink(utf8.c_str());
        return false;
    }
    return true;
}

bool CSysFile::ReadToRamFromDisk(const std::wstring& path, std::unique_ptr<unsigned char[]>& buffer, int& length) {
    CSysFile file;
    if (!file.Open(path, L"rb")) return false;
    struct stat info;
    if (fstat(fileno(file.m_fp), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const long long end = file.Seek(0, QEL_SEEK_END);
    if (end < 0 || end > INT_MAX) {
        length = -1;
        return false;
    }
    length = static_cast<int>(end);
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(end) + (end == 0 ? 1 : 0)]);
    if (file.Seek(0, QEL_SEEK_START) != 0 || file.Read(bytes.get(), length) != length) {
        buffer.reset();
        length = 0;
        return false;
    }
    buffer = std::move(bytes);
    return true;
}

CSysStringHelper& CSysStringHelper::GetSingleton() {
    static CSysStringHelper instance;
    return instance;
}

std::wstring CSysStringHelper::FromInt(int value) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    return text;
}

int CSysStringHelper::ToInt(const std::wstring& text) {
    errno = 0;
    const long long value = std::wcstoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool CSysStringHelper::NativeToUTF8(const std::wstring& text, std::string& utf8) {
    for (wchar_t character : text) {
        const UTF32 unit = static_cast<UTF32>(character);
        const UTF32* source = &unit;
        UTF8 bytes[8] = {0};
        UTF8* target = bytes;
        if (ConvertUTF32toUTF8(&source, source + 1, &target, bytes + 7, strictConversion) != conversionOK) return false;
        utf8.append(reinterpret_cast<const char*>(bytes));
    }
    return true;
}

std::string CSysStringHelper::ToUTF8(const std::wstring& text) {
    std::string utf8;
    NativeToUTF8(text, utf8);
    return utf8;
}

namespace {
// The converted prefix; complete is false when a sequence did not convert.
std::wstring ConvertFromUTF8(const std::string& utf8, bool& complete) {
    std::wstring text;
    complete = true;
    const UTF8* source = reinterpret_cast<const UTF8*>(utf8.data());
    const UTF8* end = source + utf8.size();
    while (source < end) {
        const int extra = trailingBytesForUTF8[*source];
        const UTF8* next = source;
        UTF32 unit;
        UTF32* target = &unit;
        if (extra >= end - source ||
            ConvertUTF8toUTF32(&next, source + extra + 1, &target, &unit + 1, strictConversion) != conversionOK) {
            complete = false;
            break;
        }
        text.push_back(static_cast<wchar_t>(unit));
        source = next;
    }
    return text;
}
}  // namespace

std::wstring CSysStringHelper::FromUTF8(const std::string& utf8) {
    bool complete;
    return ConvertFromUTF8(utf8, complete);
}

bool CSysStringHelper::UTF8ToNative(const std::string& utf8, std::wstring& text) {
    bool complete;
    text = ConvertFromUTF8(utf8, complete);
    return complete;
}

void CSysStringHelper::Replace(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    if (from.empty()) return;
    std::wstring result;
    size_t stop = 0;
    for (size_t found = text.find(from); found != std::wstring::npos; found = text.find(from, stop)) {
        result.append(text, stop, found - stop);
        result.append(to);
        stop = found + from.size();
    }
    result.append(text, stop, std::wstring::npos);
    text = std::move(result);
}

CSystem& CSystem::GetSingleton() {
    static CSystem instance;
    return instance;
}

wchar_t* CSystem::CharStrToWideCharStr(const char* text) {
    if (text == nullptr) return nullptr;
    std::wstring wide;
    if (!CSysStringHelper::GetSingleton().UTF8ToNative(text, wide)) return nullptr;
    wchar_t* copy = new wchar_t[wide.size() + 1];
    std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
    return copy;
}

char* CSystem::WideCharStrToCharStr(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    std::string utf8;
    if (!CSysStringHelper::GetSingleton().NativeToUTF8(text, utf8)) return nullptr;
    char* copy = new char[utf8.size() + 1];
    std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
    return copy;
}

void CSystem::DeleteFile(const std::wstring& path) {
    std::string utf8;
    if (PathToUTF8(path, utf8)) ::unlink(utf8.c_str());
}

bool CSystem::FileExists(const std::wstring& path) {
    CSysFile file;
    return file.Open(path, L"r");
}

CSysEndian& CSysEndian::GetSingleton() {
    static CSysEndian instance;
    return instance;
}

unsigned CSysEndian::LittleUIntToNative(unsigned value) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap32(value);
#else
    return value;
#endif
}

int CSysEndian::LittleIntToNative(int value) {
    return static_cast<int>(LittleUIntToNative(static_cast<unsigned>(value)));
}
