/*
 * Converts text between UTF-8, UTF-16 and UTF-32, one code point at a time. The UTF-8 readers take
 * the sequence length from the lead byte's table entry, check that the bytes are there, validate
 * them with isLegalUTF8 and only then call Decode, which checks nothing itself. A loop that stops
 * early leaves by break, so the caller's pointers are still updated and the source pointer rests
 * on the first code point not converted.
 */
#include "package/convertutf.h"

namespace {

constexpr UTF32 kMaxLegal = 0x10FFFF;
constexpr UTF32 kSurrogateHighStart = 0xD800;
constexpr UTF32 kSurrogateLowEnd = 0xDFFF;

// Subtracted from the accumulated value of a sequence, by its number of trailing bytes.
constexpr UTF32 kOffsetsFromUTF8[6] = {0x00000000UL, 0x00003080UL, 0x000E2080UL,
                                       0x03C82080UL, 0xFA082080UL, 0x82082080UL};
// Indexed by the number of bytes in the sequence; the mark supplies the high bits of the lead
// byte.
constexpr UTF8 kFirstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Built at compile time from the lead byte ranges. The bytes 0x80 to 0xBF get 0, like ASCII, so a
// stray trailing byte counts as a one-byte sequence, which isLegalUTF8 then refuses.
struct TrailingTable {
    char value[256];
    constexpr TrailingTable() : value() {
        for (int i = 0; i < 256; ++i)
            value[i] = static_cast<char>(i < 0xC0 ? 0 : i < 0xE0 ? 1 : i < 0xF0 ? 2 : i < 0xF8 ? 3 : i < 0xFC ? 4 : 5);
    }
};
constexpr TrailingTable kTrailing;

// Decodes the sequence at source (its length known legal); returns the code point.
UTF32 Decode(const UTF8*& source) {
    const int extra = trailingBytesForUTF8[*source];
    UTF32 ch = 0;
    for (int i = 0; i <= extra; ++i) {
        // The marker bits of every byte are added in too and removed by one subtraction at the
        // end. For C3 A9, 0xC3 << 6 is 0x30C0, adding 0xA9 gives 0x3169, and less 0x3080 that is
        // 0xE9.
        ch += *source++;
        if (i < extra) ch <<= 6;
    }
    return ch - kOffsetsFromUTF8[extra];
}

}  // namespace

const char trailingBytesForUTF8[256] = {
#define Q(i) kTrailing.value[i]
#define R(i) Q(i), Q(i + 1), Q(i + 2), Q(i + 3), Q(i + 4), Q(i + 5), Q(i + 6), Q(i + 7)
#define S(i) R(i), R(i + 8), R(i + 16), R(i + 24), R(i + 32), R(i + 40), R(i + 48), R(i + 56)
    S(0), S(64), S(128), S(192)
#undef S
#undef R
#undef Q
};

// Callers here pass the lead byte's table entry plus one as length, so the five and six byte forms
// fail the first test.
bool isLegalUTF8(const UTF8* source, int length) {
    if (length < 1 || length > 4) return false;
    const UTF8* end = source + length;
    // Trailing bytes 10xxxxxx.
    for (const UTF8* p = source + 1; p < end; ++p)
        if (*p < 0x80 || *p > 0xBF) return false;
    const UTF8 lead = *source;
    if (length > 1) {
        const UTF8 second = source[1];
        // Overlong forms, surrogates and values above U+10FFFF.
        switch (lead) {
        // The limits follow from the smallest and largest values allowed: E0 A0 80 is U+0800, ED
        // 9F BF is U+D7FF, F0 90 80 80 is U+10000 and F4 8F BF BF is U+10FFFF.
        case 0xE0: if (second < 0xA0) return false; break;
        case 0xED: if (second > 0x9F) return false; break;
        case 0xF0: if (second < 0x90) return false; break;
        case 0xF4: if (second > 0x8F) return false; break;
        default: break;
        }
    }
    // 0x80 to 0xBF cannot start a sequence, and C0 and C1 could only encode values below 0x80.
    if (lead >= 0x80 && lead < 0xC2) return false;
    if (lead > 0xF4) return false;
    return true;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const int extra = trailingBytesForUTF8[*source];
        // Must come before isLegalUTF8, which reads all extra + 1 bytes. With two bytes left and a
        // lead of E2, extra is 2 and the loop stops at the lead byte, so the caller can retry with
        // more input.
        if (extra >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        // Malformed bytes stop the conversion whatever flags says.
        if (!isLegalUTF8(source, extra + 1)) {
            result = sourceIllegal;
            break;
        }
        // Tested before Decode, which advances source.
        if (target >= targetEnd) {
            result = targetExhausted;
            break;
        }
        const UTF8* start = source;
        UTF32 ch = Decode(source);
        if (ch > kMaxLegal || (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd)) {
            if (flags == strictConversion) {
                source = start;
                result = sourceIllegal;
                break;
            }
            ch = 0xFFFD;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source;
        if (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            ch = 0xFFFD;
        }
        if (ch > kMaxLegal) {
            if (flags == strictConversion) {
                result = sourceIllegal;
                break;
            }
            ch = 0xFFFD;
        }
        const int bytes = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
        if (targetEnd - target < bytes) {
            result = targetExhausted;
            break;
        }
        target += bytes;
        UTF8* p = target;
        // Fills the sequence from its last byte backwards, six bits at a time. U+20AC takes three
        // bytes: AC, then 82, and the remaining 2 with the mark E0 makes E2.
        for (int i = bytes; i > 1; --i) {
            *--p = static_cast<UTF8>((ch | 0x80) & 0xBF);
            ch >>= 6;
        }
        *--p = static_cast<UTF8>(ch | kFirstByteMark[bytes]);
        // Advanced only after the write, so a full target leaves this code point for the next
        // call.
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        const int extra = trailingBytesForUTF8[*source];
        if (extra >= sourceEnd - source) {
            result = sourceExhausted;
            break;
        }
        if (!isLegalUTF8(source, extra + 1)) {
            result = sourceIllegal;
            break;
        }
        const UTF8* start = source;
        UTF32 ch = Decode(source);
        if (ch > kMaxLegal || (ch >= kSurrogateHighStart && ch <= kSurrogateLowEnd)) {
            if (flags == strictConversion) {
                source = start;
                result = sourceIllegal;
                break;
            }
            ch = 0xFFFD;
        }
        // The room needed is known only after decoding, so a full target has to move source back
        // to start. A surrogate pair is never split between two calls.
        const int units = ch > 0xFFFF ? 2 : 1;
        if (targetEnd - target < units) {
            source = start;
            result = targetExhausted;
            break;
        }
        if (units == 1) {
            *target++ = static_cast<UTF16>(ch);
        } else {
            // U+1F600 becomes 0xF600; its upper bits 0x3D give D83D and its low ten bits 0x200
            // give DE00.
            ch -= 0x10000;
            *target++ = static_cast<UTF16>((ch >> 10) + 0xD800);
            *target++ = static_cast<UTF16>((ch & 0x3FF) + 0xDC00);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}
