// Scans of text many bytes at a time (32 a step in the compiler's vector types, then 64-bit
// words, no intrinsics) for the bytes a JSON string cannot hold as they are: the control
// characters, the quote and the backslash, and for the writer also "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bytescan {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Non-zero when some byte of the word is one of the JSON string's special bytes.
template <bool kSlash>
inline uint64_t Special(uint64_t word) {
    const uint64_t quote = word ^ (kOnes * '"');
    const uint64_t backslash = word ^ (kOnes * '\\');
    uint64_t found = ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
    if (kSlash) {
        const uint64_t slash = word ^ (kOnes * '/');
        found |= (slash - kOnes) & ~slash;
    }
    return found & kHighs;
}

// The index of the first special byte of s[from, length), or length.
template <bool kSlash>
inline size_t NextSpecial(const char* s, size_t from, size_t length) {
    size_t i = from;
#if defined(__GNUC__)
    // 32 bytes a step while none of them is one, in the compiler's 16-byte vectors.
    typedef unsigned char Bytes16 __attribute__((vector_size(16)));
    typedef uint64_t Words2 __attribute__((vector_size(16)));
    for (; i + 32 <= length; i += 32) {
        Bytes16 a, b;
        std::memcpy(&a, s + i, 16);
        std::memcpy(&b, s + i + 16, 16);
        auto found = (a < 0x20) | (a == '"') | (a == '\\') | (b < 0x20) | (b == '"') | (b == '\\');
        if (kSlash) found |= (a == '/') | (b == '/');
        const Words2 words = reinterpret_cast<Words2>(found);
        if (words[0] | words[1]) break;
    }
#endif
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, s + i, 8);
        if (Special<kSlash>(word)) break;
    }
    for (; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == '"' || c == '\\' || (kSlash && c == '/')) return i;
    }
    return length;
}

}  // namespace bytescan
