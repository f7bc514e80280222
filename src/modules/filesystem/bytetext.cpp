#include "modules/filesystem/bytetext.h"

#include <cerrno>
#include <climits>
#include <cstring>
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

// One piece read the way wcstol reads it: leading white space, a sign, the digits; the rest of
// the piece up to the next comma is passed over. Returns the low 8 bits of the value.
template <class Char>
uint8_t ReadPiece(const Char*& p, const Char* const end) {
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
    while (p < end && *p != ',') ++p;  // the rest of the piece is not read
    return static_cast<uint8_t>(static_cast<unsigned long>(value) & 0xFF);
}

// At most one byte per two characters (a piece and its comma), plus the last piece.
inline size_t MaxBytes(size_t length) { return length / 2 + 1; }

template <class Char>
size_t ParseDecimalRange(const Char* p, const Char* const end, uint8_t* out) {
    uint8_t* const first = out;
    while (p < end) {
        if (*p == ',') {  // runs of commas and commas at the ends make no piece
            ++p;
            continue;
        }
        *out++ = ReadPiece(p, end);
    }
    return static_cast<size_t>(out - first);
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;

inline uint64_t Load(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Bit i set where character i of the 8 is a digit / a comma.
inline unsigned DigitBits(uint64_t word) {
    const uint64_t nibbles = (word & (0xF0 * kOnes)) | (((word + 0x06 * kOnes) & (0xF0 * kOnes)) >> 4);
    // The carry of + 6 out of a byte at 0xFA or above can only make the next byte's digit read as
    // a non-digit (never the reverse): the block is then left to the word reader.
    const uint64_t x = nibbles ^ (0x33 * kOnes);  // 0 in the bytes of digits
    const uint64_t zero = ~(((x & (0x7F * kOnes)) + 0x7F * kOnes) | x) & (0x80 * kOnes);
    return static_cast<unsigned>((zero * 0x02040810204081ULL) >> 56);
}
inline unsigned CommaBits(uint64_t word) {
    const uint64_t x = word ^ (',' * kOnes);
    const uint64_t zero = ~(((x & (0x7F * kOnes)) + 0x7F * kOnes) | x) & (0x80 * kOnes);
    return static_cast<unsigned>((zero * 0x02040810204081ULL) >> 56);
}

// The value of 1..7 digits at p, the bytes after them ignored, by pairs, fours and eights.
inline uint64_t DigitsValue(const char* p, unsigned digits) {
    uint64_t value = (Load(p) - 0x30 * kOnes) << (8 * (8 - digits));
    value = (value * 10) + (value >> 8);
    value = ((value & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
    value = ((value & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
    return value;
}

// 64 characters that are all digits and commas: the commas found as one mask, each piece read
// from where it stands, so that no piece waits for the one before. p is at the start of a piece
// or at a comma; returns where the unfinished last piece starts (p itself when the block has no
// comma or a piece of 8 digits or more, which the word reader then takes).
inline const char* ReadBlock(const char* p, uint8_t*& out) {
    uint64_t commas = 0, digits = 0;
    for (int i = 0; i < 8; ++i) {
        const uint64_t word = Load(p + 8 * i);
        commas |= static_cast<uint64_t>(CommaBits(word)) << (8 * i);
        digits |= static_cast<uint64_t>(DigitBits(word)) << (8 * i);
    }
    if ((commas | digits) != ~0ULL || commas == 0) return p;
    uint8_t* o = out;
    unsigned start = 0;
    for (uint64_t rest = commas; rest != 0; rest &= rest - 1) {
        const unsigned comma = static_cast<unsigned>(__builtin_ctzll(rest));
        const unsigned length = comma - start;
        if (length >= 8) return p;  // out untouched: the word reader reads this block again
        if (length != 0) *o++ = static_cast<uint8_t>(DigitsValue(p + start, length));
        start = comma + 1;
    }
    out = o;
    return p + start;
}

// The 8-bit text, eight characters at a time. A word whose first characters are digits ended by
// a comma is read without a branch per character; any other piece goes to the reader above.
size_t ParseDecimalBytes(const char* p, const char* const end, uint8_t* out) {
    static_assert(sizeof(uint64_t) == 8, "64-bit words");
    uint8_t* const first = out;
    while (end - p >= 8) {
        if (end - p >= 72) {
            const char* next = ReadBlock(p, out);
            if (next != p) {
                p = next;
                continue;
            }
        }
        if (*p == ',') {
            ++p;
            continue;
        }
        const uint64_t word = Load(p);
        // A byte is a digit when its high nibble is 3 and adding 6 keeps it so. A carry out of a
        // byte only ever spoils bytes after a non-digit, and only the first non-digit counts.
        const uint64_t nibbles =
            (word & (0xF0 * kOnes)) | (((word + 0x06 * kOnes) & (0xF0 * kOnes)) >> 4);
        const uint64_t nonDigit = nibbles ^ (0x33 * kOnes);
        const unsigned digits = nonDigit ? static_cast<unsigned>(__builtin_ctzll(nonDigit)) / 8 : 8;
        if (digits == 0 || digits == 8 || p[digits] != ',') {
            *out++ = ReadPiece(p, end);
            continue;
        }
        // The digits moved to the top of the word, so that the missing ones count as leading
        // zeros, then combined in pairs, fours and eights.
        uint64_t value = (word - 0x30 * kOnes) << (8 * (8 - digits));
        value = (value * 10) + (value >> 8);
        value = ((value & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
        value = ((value & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
        *out++ = static_cast<uint8_t>(value);
        p += digits + 1;
    }
    return static_cast<size_t>(out - first) + ParseDecimalRange(p, end, out);
}

template <class Parse, class Char>
void ParseInto(std::vector<uint8_t>& bytes, const Char* text, size_t length, Parse parse) {
    const size_t before = bytes.size();
    bytes.resize(before + MaxBytes(length));
    const size_t read = parse(text, text + length, bytes.data() + before);
    bytes.resize(before + read);
}

}  // namespace

void ParseDecimalList(const wxString& text, std::vector<uint8_t>& bytes) {
    ParseInto(bytes, text.wc_str(), text.length(), ParseDecimalRange<wchar_t>);
}

void ParseDecimalList(const char* text, size_t length, std::vector<uint8_t>& bytes) {
    ParseInto(bytes, text, length, ParseDecimalBytes);
}

}  // namespace ByteText
