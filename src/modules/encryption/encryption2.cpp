#include "modules/encryption/encryption2.h"

#include <strings.h>

#include <cstring>

namespace {
#include "modules/encryption/blowfishtables.inc"

uint32_t ReadBigEndian(const unsigned char* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

void WriteBigEndian(uint32_t value, unsigned char* bytes) {
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

// Wipes memory in a way the optimiser keeps.
void Wipe(void* data, size_t length) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    while (length--) *bytes++ = 0;
}
}  // namespace

Encryption2::Encryption2() { Reset(); }

Encryption2::~Encryption2() { Close(); }

void Encryption2::Reset() {
    std::memcpy(m_p, kInitialP, sizeof m_p);
    std::memcpy(m_s, kInitialS, sizeof m_s);
}

void Encryption2::Close() {
    Wipe(m_p, sizeof m_p);
    Wipe(m_s, sizeof m_s);
    Reset();
}

uint32_t Encryption2::F(uint32_t x) const {
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xff]) ^ m_s[2][(x >> 8) & 0xff]) + m_s[3][x & 0xff];
}

void Encryption2::EncipherBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; i += 2) {
        l ^= m_p[i];
        r ^= F(l);
        r ^= m_p[i + 1];
        l ^= F(r);
    }
    l ^= m_p[16];
    r ^= m_p[17];
    left = r;
    right = l;
}

void Encryption2::DecipherBlock(uint32_t& left, uint32_t& right) const {
    uint32_t l = left, r = right;
    for (int i = 17; i > 1; i -= 2) {
        l ^= m_p[i];
        r ^= F(l);
        r ^= m_p[i - 1];
        l ^= F(r);
    }
    l ^= m_p[1];
    r ^= m_p[0];
    left = r;
    right = l;
}

bool Encryption2::Open(const char* key) { return Open(key, key ? std::strlen(key) : 0); }

bool Encryption2::Open(const void* key, size_t length) {
    Reset();
    if (!key || length == 0 || length > 56) return false;
    const unsigned char* material = static_cast<const unsigned char*>(key);
    size_t position = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k) {
            word = (word << 8) | material[position];
            position = (position + 1) % length;
        }
        m_p[i] ^= word;
    }
    uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        EncipherBlock(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s) {
        for (int i = 0; i < 256; i += 2) {
            EncipherBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    return true;
}

int Encryption2::CheckCall(const unsigned char* buffer, int length, const char* mode, Mode& parsed) {
    if (!buffer) return -4;
    if (length < 0 || length % 8 != 0) return -1;
    if (!mode) return -2;
    if (strcasecmp(mode, "ecb") == 0) parsed = Mode::Ecb;
    else if (strcasecmp(mode, "cbc") == 0) parsed = Mode::Cbc;
    else if (strcasecmp(mode, "cfb") == 0) parsed = Mode::Cfb;
    else if (strcasecmp(mode, "ofb") == 0) parsed = Mode::Ofb;
    else return -3;
    return 0;
}

int Encryption2::sencrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv) {
    Mode parsed;
    if (const int refused = CheckCall(buffer, length, mode, parsed)) return refused;
    uint32_t chainLeft = iv ? ReadBigEndian(iv) : 0;
    uint32_t chainRight = iv ? ReadBigEndian(iv + 4) : 0;
    for (int offset = 0; offset < length; offset += 8) {
        unsigned char* block = buffer + offset;
        uint32_t left = ReadBigEndian(block), right = ReadBigEndian(block + 4);
        switch (parsed) {
        case Mode::Ecb:
            EncipherBlock(left, right);
            break;
        case Mode::Cbc:
            left ^= chainLeft;
            right ^= chainRight;
            EncipherBlock(left, right);
            chainLeft = left;
            chainRight = right;
            break;
        case Mode::Cfb:
            EncipherBlock(chainLeft, chainRight);
            left ^= chainLeft;
            right ^= chainRight;
            chainLeft = left;
            chainRight = right;
            break;
        case Mode::Ofb:
            EncipherBlock(chainLeft, chainRight);
            left ^= chainLeft;
            right ^= chainRight;
            break;
        }
        WriteBigEndian(left, block);
        WriteBigEndian(right, block + 4);
    }
    return 0;
}

int Encryption2::sdecrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv) {
    Mode parsed;
    if (const int refused = CheckCall(buffer, length, mode, parsed)) return refused;
    uint32_t chainLeft = iv ? ReadBigEndian(iv) : 0;
    uint32_t chainRight = iv ? ReadBigEndian(iv + 4) : 0;
    for (int offset = 0; offset < length; offset += 8) {
        unsigned char* block = buffer + offset;
        uint32_t left = ReadBigEndian(block), right = ReadBigEndian(block + 4);
        switch (parsed) {
        case Mode::Ecb:
            DecipherBlock(left, right);
            break;
        case Mode::Cbc: {
            const uint32_t cipherLeft = left, cipherRight = right;
            DecipherBlock(left, right);
            left ^= chainLeft;
            right ^= chainRight;
            chainLeft = cipherLeft;
            chainRight = cipherRight;
            break;
        }
        case Mode::Cfb: {
            const uint32_t cipherLeft = left, cipherRight = right;
            EncipherBlock(chainLeft, chainRight);
            left ^= chainLeft;
            right ^= chainRight;
            chainLeft = cipherLeft;
            chainRight = cipherRight;
            break;
        }
        case Mode::Ofb:
            EncipherBlock(chainLeft, chainRight);
            left ^= chainLeft;
            right ^= chainRight;
            break;
        }
        WriteBigEndian(left, block);
        WriteBigEndian(right, block + 4);
    }
    return 0;
}
