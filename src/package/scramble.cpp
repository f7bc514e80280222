#include "package/scramble.h"

namespace PackageScramble {

void Position(Kind kind, unsigned char* data, size_t length) {
    const uint8_t base = static_cast<uint8_t>(length + static_cast<uint8_t>(kind));
    for (size_t i = 0; i < length; ++i) data[i] ^= static_cast<uint8_t>(base + kMultiplier * i);
}

unsigned char PositionByte(Kind kind, unsigned char byte, size_t index, size_t length) {
    return byte ^ static_cast<uint8_t>(length + static_cast<uint8_t>(kind) + kMultiplier * index);
}

void String(unsigned char* data, size_t length) {
    const size_t blocks = length / 512;
    const size_t tail = length % 512;
    for (size_t k = 0; k < blocks; ++k) {
        const size_t offset = 513 * k;
        if (offset < length) data[offset] ^= static_cast<uint8_t>(kStringAddend + kMultiplier * k);
    }
    unsigned char* tailStart = data + 512 * blocks;
    for (size_t i = 0; i < tail; ++i) tailStart[i] ^= static_cast<uint8_t>(tail + kStringAddend + kMultiplier * i);
}

}  // namespace PackageScramble
