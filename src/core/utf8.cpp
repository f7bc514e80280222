/*
 * Checks the bytes in one forward pass that stops at the first bad sequence. A lead byte fixes how
 * many continuation bytes follow and the range of the first one; the two rules differ only in that
 * range. Empty input passes.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

bool IsUtf8(const char* data, size_t length, Utf8Rule rule) {
    const bool wellFormed = rule == Utf8Rule::WellFormed;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* end = p + length;
    while (p < end) {
        // Plain ASCII, eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // A set top bit in one of the eight bytes ends the fast run; the ASCII bytes before it
            // are then stepped singly.
            if (word & 0x8080808080808080u) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            // E0 80 80 would be an overlong zero.
            if (wellFormed && c == 0xE0) low = 0xA0;
            // ED A0 80 would be the surrogate U+D800.
            if (wellFormed && c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (wellFormed && c == 0xF0) low = 0x90;
            if (wellFormed && c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Keeps the reads below inside the data: a C3 as the last byte leaves 1 <= 1 and fails.
        if (static_cast<size_t>(end - p) <= extra) return false;
        if (p[1] < low || p[1] > high) return false;
        for (size_t i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += extra + 1;
    }
    return true;
}

