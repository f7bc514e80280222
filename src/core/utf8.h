// Whether bytes are UTF-8, by one of two rules.
#pragma once

#include <cstddef>

enum class Utf8Rule {
    // RFC 3629: no stray or missing continuation byte, no overlong form, no surrogate, nothing
    // above U+10FFFF.
    WellFormed,
    // The byte pattern alone: lead bytes C2 to F4, each followed by the continuation bytes it
    // announces. Overlong three- and four-byte forms, surrogates and F4 90 to BF (to U+13FFFF)
    // pass. The rule of the toolkit's UTF-8 decoder, which the Encryption module's texts were
    // checked by.
    BytePattern,
};

bool IsUtf8(const char* data, size_t length, Utf8Rule rule = Utf8Rule::WellFormed);
