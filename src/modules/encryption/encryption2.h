// Encryption2: the Encryption module's Blowfish, over the package's BlowfishCore. Block halves are read and written
// big-endian (byte 0 is the most significant byte of the left half) on every host; stored
// enciphered files and texts depend on that order.
//
// Open takes the key text itself as key material (1 to 56 bytes, never hashed). The modes
// "ecb", "cbc", "cfb" and "ofb" (64-bit feedback; names compared without regard to case)
// work in place on whole blocks of 8 bytes.
#pragma once

#include "package/blowfish.h"

#include <cstddef>
#include <cstdint>

class Encryption2 {
public:
    Encryption2() = default;
    virtual ~Encryption2();

    Encryption2(const Encryption2&) = delete;
    Encryption2& operator=(const Encryption2&) = delete;

    // Resets the tables, then keys them with the text's bytes. An empty text or one longer
    // than 56 bytes is refused with false (the tables stay at their initial values).
    bool Open(const char* key);
    bool Open(const void* key, size_t length);

    // 0 on success; -4 null buffer, -1 length not a multiple of 8, -2 null mode name, -3 an
    // unknown mode name, tested in that order. A refused call changes nothing. A null vector
    // means eight zero bytes; the caller's vector is not changed.
    int sencrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv = nullptr);
    int sdecrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv = nullptr);

    // CBC from an all-zero vector.
    int EncryptStrong(unsigned char* buffer, int length) { return sencrypt(buffer, length, "cbc", nullptr); }
    int DecryptStrong(unsigned char* buffer, int length) { return sdecrypt(buffer, length, "cbc", nullptr); }

    // Resets the tables to their initial values, so that no key schedule stays in memory.
    void Close();

    // One block through the 16 rounds.
    void EncipherBlock(uint32_t& left, uint32_t& right) const { m_core.Encipher(left, right); }
    void DecipherBlock(uint32_t& left, uint32_t& right) const { m_core.Decipher(left, right); }

private:
    BlowfishCore m_core;
};
