/*
 * Enciphers and deciphers 8-byte blocks with tables derived from a key. Reset loads the initial
 * tables, Schedule mixes a key into them, and Encipher and Decipher then only read them. Crypt and
 * Ecb walk a buffer in place: Load turns each block into two 32-bit halves, the cipher runs, and
 * Store writes the halves back in the same byte order. Schedule builds on whatever the tables
 * hold, so a fresh key needs Reset or Wipe first.
 */
#include "package/blowfish.h"

#include "package/securewipe.h"

#include <cstring>
#include <strings.h>
#include <utility>

namespace {

enum class Mode { Ecb, Cbc, Cfb, Ofb, Unknown };

Mode ModeFromName(const char* name) {
    if (strcasecmp(name, "ecb") == 0) return Mode::Ecb;
    if (strcasecmp(name, "cbc") == 0) return Mode::Cbc;
    if (strcasecmp(name, "cfb") == 0) return Mode::Cfb;
    if (strcasecmp(name, "ofb") == 0) return Mode::Ofb;
    return Mode::Unknown;
}

// The bytes 01 02 03 04 load as 0x01020304 for Big and 0x04030201 for Little. Each shifted byte is
// widened first, because 0x80 or more shifted by 24 as an int would reach the sign bit.
inline uint32_t Load(const unsigned char* p, BlowfishCore::ByteOrder order) {
    if (order == BlowfishCore::ByteOrder::Big)
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

inline void Store(unsigned char* p, uint32_t v, BlowfishCore::ByteOrder order) {
    if (order == BlowfishCore::ByteOrder::Big) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    } else {
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
        p[2] = static_cast<unsigned char>(v >> 16);
        p[3] = static_cast<unsigned char>(v >> 24);
    }
}

// The sums wrap modulo 2^32 and the order add, xor, add is part of the cipher: regrouping them
// changes the result.
inline uint32_t Round(const uint32_t S[4][256], uint32_t x) {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

}  // namespace

BlowfishCore::BlowfishCore() { Reset(); }

BlowfishCore::~BlowfishCore() {
    SecureWipe(m_P, sizeof m_P);
    SecureWipe(m_S, sizeof m_S);
}

void BlowfishCore::Reset() {
    std::memcpy(m_P, kInitialP, sizeof m_P);
    std::memcpy(m_S, kInitialS, sizeof m_S);
}

void BlowfishCore::Wipe() {
    // The published tables overwrite the schedule; the wipe first keeps the store from being dropped.
    SecureWipe(m_P, sizeof m_P);
    SecureWipe(m_S, sizeof m_S);
    Reset();
}

// P[i] ^= the key bytes 4i..4i+3 (cycling, first byte most significant), then the all-zero block
// enciphered again and again into P and the S-boxes.
void BlowfishCore::Schedule(const unsigned char* key, size_t length) {
    size_t position = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            // position carries over from word to word: a 5-byte key gives bytes 0, 1, 2, 3 to the
            // first word and 4, 0, 1, 2 to the second.
            word = (word << 8) | key[position];
            position = (position + 1) % length;
        }
        m_P[i] ^= word;
    }
    uint32_t left = 0;
    uint32_t right = 0;
    // left and right are not cleared between calls, so each result is the next input, enciphered
    // with the entries replaced so far. The chain runs on into the S-boxes, 9 calls here and 512
    // there, and another order would give other tables for the same key.
    for (int i = 0; i < 18; i += 2) {
        Encipher(left, right);
        m_P[i] = left;
        m_P[i + 1] = right;
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; i += 2) {
            Encipher(left, right);
            m_S[box][i] = left;
            m_S[box][i + 1] = right;
        }
    }
}

void BlowfishCore::Encipher(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= m_P[i];
        r ^= Round(m_S, l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round before the two remaining subkeys are applied.
    std::swap(l, r);
    r ^= m_P[16];
    l ^= m_P[17];
    left = l;
    right = r;
}

void BlowfishCore::Decipher(uint32_t& left, uint32_t& right) const {
    uint32_t l = left;
    uint32_t r = right;
    // The rounds of Encipher with the subkeys reversed: 17 down to 2 here, then 1 and 0 below.
    for (int i = 17; i > 1; --i) {
        l ^= m_P[i];
        r ^= Round(m_S, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_P[1];
    l ^= m_P[0];
    left = l;
    right = r;
}

int BlowfishCore::Crypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv, bool encrypt,
                        ByteOrder order) const {
    if (buffer == nullptr) return -4;
    if (length < 0 || length % 8 != 0) return -1;
    if (mode == nullptr) return -2;
    const Mode m = ModeFromName(mode);
    if (m == Mode::Unknown) return -3;

    unsigned char zero[8] = {0};
    const unsigned char* start = iv != nullptr ? iv : zero;
    // The feed carries the chaining from block to block: the previous ciphertext in CBC and CFB,
    // the previous keystream in OFB. It is local, so the next call starts from its own iv again.
    uint32_t feedLeft = Load(start, order);
    uint32_t feedRight = Load(start + 4, order);
    for (int offset = 0; offset < length; offset += 8) {
        unsigned char* block = buffer + offset;
        uint32_t left = Load(block, order);
        uint32_t right = Load(block + 4, order);
        switch (m) {
        case Mode::Ecb:
            encrypt ? Encipher(left, right) : Decipher(left, right);
            break;
        case Mode::Cbc:
            if (encrypt) {
                left ^= feedLeft;
                right ^= feedRight;
                Encipher(left, right);
                feedLeft = left;
                feedRight = right;
            } else {
                // Store overwrites this block, so its ciphertext is kept here for the xor of the
                // next one.
                const uint32_t cipherLeft = left;
                const uint32_t cipherRight = right;
                Decipher(left, right);
                left ^= feedLeft;
                right ^= feedRight;
                feedLeft = cipherLeft;
                feedRight = cipherRight;
            }
            break;
        case Mode::Cfb: {
            // Encipher serves both directions, since decrypting must xor the same keystream.
            Encipher(feedLeft, feedRight);
            const uint32_t inLeft = left;
            const uint32_t inRight = right;
            left ^= feedLeft;
            right ^= feedRight;
            // The feedback is the ciphertext, which is the result when encrypting and the input
            // when decrypting.
            feedLeft = encrypt ? left : inLeft;
            feedRight = encrypt ? right : inRight;
            break;
        }
        case Mode::Ofb:
            // The keystream feeds only itself, so encrypting and decrypting are the same
            // operation.
            Encipher(feedLeft, feedRight);
            left ^= feedLeft;
            right ^= feedRight;
            break;
        case Mode::Unknown:
            break;
        }
        Store(block, left, order);
        Store(block + 4, right, order);
    }
    return 0;
}

void BlowfishCore::Ecb(unsigned char* buffer, size_t length, bool encrypt, ByteOrder order) const {
    // A length of 20 handles offsets 0 and 8 and leaves bytes 16 to 19 alone.
    for (size_t offset = 0; offset + 8 <= length; offset += 8) {
        uint32_t left = Load(buffer + offset, order);
        uint32_t right = Load(buffer + offset + 4, order);
        encrypt ? Encipher(left, right) : Decipher(left, right);
        Store(buffer + offset, left, order);
        Store(buffer + offset + 4, right, order);
    }
}
