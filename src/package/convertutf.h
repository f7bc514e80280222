// Strict conversion between UTF-8, UTF-16 and UTF-32 in the manner of the Unicode Consortium's
// reference conversion: the source pointer is advanced past what was converted, the target pointer
// past what was written.
#pragma once

#include <cstdint>

typedef uint32_t UTF32;
typedef uint16_t UTF16;
typedef uint8_t UTF8;

enum ConversionResult {
    conversionOK = 0,     // everything converted
    sourceExhausted = 1,  // the source ends inside a sequence
    targetExhausted = 2,  // no room in the target
    sourceIllegal = 3,    // an illegal sequence, a surrogate or a value above U+10FFFF
};

enum ConversionFlags { strictConversion = 0, lenientConversion };

// Trailing bytes that follow a lead byte (0..5; 4 and 5 are never legal).
extern const char trailingBytesForUTF8[256];

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
// True when the length bytes at source form one legal sequence (length 1..4).
bool isLegalUTF8(const UTF8* source, int length);
