#include "package/base64.h"

#include <cstring>
#include <stdexcept>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Byte value -> 0..63 for the alphabet, -1 (read as 0xFF) for everything else, "=" included.
struct DecodeTable {
    int32_t value[256];
    DecodeTable() {
        for (int& v : value) v = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
};
const DecodeTable& Table() {
    static const DecodeTable table;
    return table;
}

const char* const c_pszErrorInvalidParameter = "Invalid parameter";
const char* const c_pszErrorNotMultipleOf4 = "Invalid source, size is not a multiple of 4";
const char* const c_pszErrorInvalidCharacter = "Invalid source, character outside the alphabet";

const char BASE64_TABLE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
const char BASE32_TABLE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567=";

// Characters below 0x80 -> 0..63, "=" -> 64, everything else 0xFF.
struct CyoTable {
    uint8_t value[128];
    CyoTable() {
        for (auto& v : value) v = 0xFF;
        for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
        value[static_cast<unsigned char>('=')] = 64;
    }
};
const CyoTable& Cyo() {
    static const CyoTable table;
    return table;
}

// Every pair of characters for a 12-bit value: two table reads per three bytes.
struct PairTable {
    char pair[4096][2];
    PairTable() {
        for (int v = 0; v < 4096; ++v) {
            pair[v][0] = kAlphabet[v >> 6];
            pair[v][1] = kAlphabet[v & 63];
        }
    }
};
const PairTable& Pairs() {
    static const PairTable table;
    return table;
}

// The whole groups of three of in[0, length), written to out; returns the bytes read (a multiple
// of three). Six bytes a step, taken as one 48-bit value, the first byte in the high bits.
size_t EncodeGroups(char* out, const unsigned char* in, size_t length) {
    const auto& pair = Pairs().pair;
    size_t i = 0;
    for (; i + 6 <= length; i += 6, out += 8) {
        const uint64_t word = uint64_t(in[i]) << 40 | uint64_t(in[i + 1]) << 32 | uint64_t(in[i + 2]) << 24 |
                              uint64_t(in[i + 3]) << 16 | uint64_t(in[i + 4]) << 8 | uint64_t(in[i + 5]);
        std::memcpy(out, pair[(word >> 36) & 0xFFF], 2);
        std::memcpy(out + 2, pair[(word >> 24) & 0xFFF], 2);
        std::memcpy(out + 4, pair[(word >> 12) & 0xFFF], 2);
        std::memcpy(out + 6, pair[word & 0xFFF], 2);
    }
    for (; i + 3 <= length; i += 3, out += 4) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        std::memcpy(out, pair[v >> 12], 2);
        std::memcpy(out + 2, pair[v & 0xFFF], 2);
    }
    return i;
}

// The lenient decoder's four tables: each character's six bits already in their place of the
// group's 24, any byte outside the alphabet read as 63, and "=" in the third or fourth place
// marked by bit 24 (the group then goes the careful way).
struct GroupTables {
    uint32_t place[4][256];
    GroupTables() {
        const auto& table = Table().value;
        for (int c = 0; c < 256; ++c) {
            const uint32_t v = static_cast<uint8_t>(table[c]) & 63u;
            for (int k = 0; k < 4; ++k) place[k][c] = v << (18 - 6 * k);
        }
        place[2]['='] = place[3]['='] = 1u << 24;
    }
};
const GroupTables& Groups() {
    static const GroupTables tables;
    return tables;
}

}  // namespace

std::string Base64::encode(const std::string& bytes) { return encode(bytes.data(), bytes.size()); }

std::string Base64::encode(const void* data, size_t length) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::string out;
    out.resize((length + 2) / 3 * 4);
    char* o = &out[0];
    const size_t i = EncodeGroups(o, in, length);
    o += i / 3 * 4;
    if (length - i == 1) {
        const unsigned v = in[i] << 16;
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (length - i == 2) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        *o++ = kAlphabet[(v >> 18) & 63];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = '=';
    }
    return out;
}

std::string Base64::decode(const std::string& text) { return decode(text.data(), text.size()); }

std::string Base64::decode(const char* text, size_t length) {
    const auto& table = Table().value;
    const auto& place = Groups().place;
    auto val = [&](size_t i) { return static_cast<uint8_t>(table[static_cast<unsigned char>(text[i])]); };
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.resize(length / 4 * 3 + 3);
    char* o = &out[0];
    size_t i = 0;
    // Whole groups without "=" in their third or fourth place, by the tables.
    for (; i + 4 <= length; i += 4, o += 3) {
        const uint32_t v = place[0][in[i]] | place[1][in[i + 1]] | place[2][in[i + 2]] | place[3][in[i + 3]];
        if (v >> 24) break;
        o[0] = static_cast<char>(v >> 16);
        o[1] = static_cast<char>(v >> 8);
        o[2] = static_cast<char>(v);
    }
    // The rest one character at a time: the group with "=" and a short last group.
    for (; i < length; i += 4) {
        const size_t left = length - i;
        // A missing second character counts as 63, like any byte outside the alphabet.
        const uint8_t a = val(i);
        const uint8_t b = left > 1 ? val(i + 1) : 0xFF;
        *o++ = static_cast<char>((a << 2) | ((b >> 4) & 0x03));
        if (left < 3 || text[i + 2] == '=') break;
        const uint8_t c = val(i + 2);
        *o++ = static_cast<char>((b << 4) | ((c >> 2) & 0x0F));
        if (left < 4 || text[i + 3] == '=') break;
        const uint8_t d = val(i + 3);
        *o++ = static_cast<char>((c << 6) | (d & 0x3F));
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

namespace CyoEncode {

size_t Base64EncodeGetLength(uint32_t length) { return (static_cast<size_t>(length) + 2) / 3 * 4; }

size_t Base64Encode(void* dest, const void* source, size_t length) {
    if (!dest || !source || length == 0) throw std::runtime_error(c_pszErrorInvalidParameter);
    auto* out = static_cast<char*>(dest);
    const auto* in = static_cast<const unsigned char*>(source);
    const size_t whole = EncodeGroups(out, in, length);
    size_t written = whole / 3 * 4;
    if (whole < length) {
        const size_t n = length - whole;
        const unsigned b0 = in[whole], b1 = n > 1 ? in[whole + 1] : 0;
        out[written++] = BASE64_TABLE[b0 >> 2];
        out[written++] = BASE64_TABLE[((b0 & 0x03) << 4) | (b1 >> 4)];
        out[written++] = n > 1 ? BASE64_TABLE[(b1 & 0x0F) << 2] : BASE64_TABLE[64];
        out[written++] = BASE64_TABLE[64];
    }
    return written;
}

size_t Base32EncodeGetLength(uint32_t length) { return (static_cast<size_t>(length) + 4) / 5 * 8; }

size_t Base32Encode(void* dest, const void* source, size_t length) {
    if (!dest || !source || length == 0) throw std::runtime_error(c_pszErrorInvalidParameter);
    auto* out = static_cast<char*>(dest);
    const auto* in = static_cast<const unsigned char*>(source);
    size_t written = 0;
    // Characters that carry data for 1..5 input bytes; the rest of the group is padding.
    static const int kDataChars[6] = {0, 2, 4, 5, 7, 8};
    for (size_t i = 0; i < length; i += 5) {
        const size_t n = length - i < 5 ? length - i : 5;
        uint64_t bits = 0;
        for (size_t k = 0; k < 5; ++k) bits = (bits << 8) | (k < n ? in[i + k] : 0);
        for (int k = 0; k < 8; ++k)
            out[written++] = k < kDataChars[n] ? BASE32_TABLE[(bits >> (35 - 5 * k)) & 31] : BASE32_TABLE[32];
    }
    return written;
}

}  // namespace CyoEncode

namespace CyoDecode {

size_t Base64DecodeGetLength(uint32_t length) {
    if (length % 4 != 0) throw std::runtime_error(c_pszErrorNotMultipleOf4);
    return length / 4 * 3;
}

size_t Base64Decode(void* dest, const void* source, size_t length) {
    if (!dest || !source) throw std::runtime_error(c_pszErrorInvalidParameter);
    if (length % 4 != 0) throw std::runtime_error(c_pszErrorNotMultipleOf4);
    auto* out = static_cast<uint8_t*>(dest);
    const auto* in = static_cast<const unsigned char*>(source);
    const auto& table = Cyo().value;
    size_t count = 0;
    for (size_t i = 0; i < length; i += 4) {
        uint8_t v[4];
        for (int k = 0; k < 4; ++k) {
            const unsigned char ch = in[i + k];
            if (ch >= 0x80 || table[ch] == 0xFF) throw std::runtime_error(c_pszErrorInvalidCharacter);
            v[k] = table[ch];
        }
        const bool last = i + 4 == length;
        // Padding only at the end of the text, as "x=" "=" or "xy" "=".
        if (v[0] > 63 || v[1] > 63 || (v[2] == 64 && v[3] != 64) || ((v[2] == 64 || v[3] == 64) && !last))
            throw std::runtime_error(c_pszErrorInvalidCharacter);
        out[0] = static_cast<uint8_t>((v[0] << 2) | (v[1] >> 4));
        out[1] = static_cast<uint8_t>((v[1] << 4) | ((v[2] & 0x3F) >> 2));
        out[2] = static_cast<uint8_t>((v[2] << 6) | (v[3] & 0x3F));
        out += 3;
        count += 3;
        if (v[3] == 64) --count;
        if (v[2] == 64) --count;
    }
    return count;
}

}  // namespace CyoDecode
