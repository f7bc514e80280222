#include "modules/filesystem/bytetext.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>

namespace ByteText {

namespace {

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// A pair of characters as a hexadecimal number: the common case directly, the rest (a sign,
// white space) through the shared reader.
bool ReadPair(const wxString& text, size_t at, long& value) {
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high >= 0 && low >= 0) {
        value = high * 16 + low;
        return true;
    }
    return ReadWholeNumber(text.Mid(at, 2), 16, value);
}

// Pieces between every "|", empty ones kept.
std::vector<wxString> SplitByDelimiter(const wxString& text, wxUniChar delimiter) {
    std::vector<wxString> pieces;
    size_t start = 0;
    for (;;) {
        const size_t found = text.find(delimiter, start);
        if (found == wxString::npos) {
            pieces.push_back(text.Mid(start));
            return pieces;
        }
        pieces.push_back(text.Mid(start, found - start));
        start = found + 1;
    }
}

bool ReadPairs(const wxString& text, std::vector<uint8_t>& bytes, bool wrap) {
    if (text.length() % 2 != 0) return false;
    bytes.reserve(bytes.size() + text.length() / 2);
    for (size_t at = 0; at < text.length(); at += 2) {
        long value = 0;
        if (!ReadPair(text, at, value)) return false;
        if (!wrap && (value < 0 || value > 255)) return false;
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return true;
}

// White space as wcstol skips it, with the ASCII cases decided without a locale call.
inline bool IsSpace(wchar_t c) {
    if (c < 128) return c == L' ' || (c >= L'\t' && c <= L'\r');
    return std::iswspace(c) != 0;
}

}  // namespace

bool ReadWholeNumber(const wxString& text, int base, long& value) {
    if (text.empty()) return false;
    const std::wstring wide = text.ToStdWstring();
    wchar_t* end = nullptr;
    errno = 0;
    const long read = std::wcstol(wide.c_str(), &end, base);
    if (errno == ERANGE || end == wide.c_str() || *end != L'\0') return false;
    value = read;
    return true;
}

std::string ToHex(const uint8_t* data, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return text;
}

bool ParseSaveHex(const wxString& text, std::vector<uint8_t>& bytes) {
    if (text.find('|') == wxString::npos) return ReadPairs(text, bytes, false);
    std::vector<wxString> items = SplitByDelimiter(text, '|');
    if (items.back().empty()) items.pop_back();  // a trailing "|" adds no item
    for (const wxString& item : items) {
        long value = 0;
        if (!ReadWholeNumber(item, 10, value) && !ReadWholeNumber(item, 16, value)) return false;
        if (value < 0 || value > 255) return false;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

bool ParseDataText(const wxString& text, std::vector<uint8_t>& bytes) {
    if (text.find('|') == wxString::npos) return ReadPairs(text, bytes, true);
    for (const wxString& piece : SplitByDelimiter(text, '|')) {
        long value = 0;
        if (!ReadWholeNumber(piece, 10, value) || value < 0 || value > 255) return false;
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

namespace {

template <class Char>
void ParseDecimalRange(const Char* p, const Char* const end, std::vector<uint8_t>& bytes) {
    bytes.reserve(bytes.size() + static_cast<size_t>(end - p) / 2 + 1);
    while (p < end) {
        if (*p == ',') {  // runs of commas and commas at the ends make no piece
            ++p;
            continue;
        }
        while (p < end && IsSpace(static_cast<wchar_t>(*p))) ++p;
        bool negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        unsigned long magnitude = 0;
        bool overflow = false;
        // Anything above LONG_MAX saturates, so the magnitude need only stay exact up to there.
        constexpr unsigned long kCap = (ULONG_MAX - 9) / 10;
        for (; p < end && *p >= '0' && *p <= '9'; ++p) {
            if (magnitude <= kCap) magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
            else overflow = true;
        }
        long value;
        if (negative) {
            const unsigned long limit = static_cast<unsigned long>(LONG_MAX) + 1;
            value = overflow || magnitude >= limit ? LONG_MIN : -static_cast<long>(magnitude);
        } else {
            value = overflow || magnitude > static_cast<unsigned long>(LONG_MAX) ? LONG_MAX
                                                                                 : static_cast<long>(magnitude);
        }
        bytes.push_back(static_cast<uint8_t>(static_cast<unsigned long>(value) & 0xFF));
        while (p < end && *p != ',') ++p;  // the rest of the piece is not read
    }
}

}  // namespace

void ParseDecimalList(const wxString& text, std::vector<uint8_t>& bytes) {
    const wchar_t* p = text.wc_str();
    ParseDecimalRange(p, p + text.length(), bytes);
}

void ParseDecimalList(const char* text, size_t length, std::vector<uint8_t>& bytes) {
    ParseDecimalRange(text, text + length, bytes);
}

}  // namespace ByteText
