// Blowfish: the key schedule, the 16-round block cipher and the block modes, once for every class
// of the runtime that enciphers with it (Encryption, Encryption2, RUV::Encryption::Blowfish). The
// classes differ only in the byte order in which a block's two 32-bit halves are read and written,
// which stored data fixes for each of them.
#pragma once

#include <cstddef>
#include <cstdint>

class BlowfishCore {
public:
    // Big: byte 0 is the most significant byte of the left half (the published vectors' order).
    // Little: byte 0 is its least significant byte.
    enum class ByteOrder { Big, Little };

    BlowfishCore();  // the published tables
    ~BlowfishCore();  // wipes the tables
    BlowfishCore(const BlowfishCore&) = delete;
    BlowfishCore& operator=(const BlowfishCore&) = delete;

    // Back to the published tables.
    void Reset();
    // Wipes the schedule, then back to the published tables.
    void Wipe();
    // The published schedule over the key's bytes, cycling (bytes past the 72nd have no effect),
    // from whatever tables are there now (Reset first for a fresh key). length must not be 0.
    void Schedule(const unsigned char* key, size_t length);

    void Encipher(uint32_t& left, uint32_t& right) const;
    void Decipher(uint32_t& left, uint32_t& right) const;

    // In place over whole blocks: 0 on success; -4 null buffer, -1 length not a multiple of 8 (or
    // negative), -2 null mode, -3 mode not "ecb", "cbc", "cfb", "ofb" (any case; CFB and OFB with
    // 64-bit feedback), tested in that order. A refused call changes nothing. A null iv is eight
    // zero bytes; the caller's iv is not changed.
    int Crypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv, bool encrypt,
              ByteOrder order) const;
    // ECB over the whole blocks of length bytes (a tail shorter than a block is left alone).
    void Ecb(unsigned char* buffer, size_t length, bool encrypt, ByteOrder order) const;

    // Blowfish's published initial tables (the hexadecimal digits of pi).
    static const uint32_t kInitialP[18];
    static const uint32_t kInitialS[4][256];

private:
    uint32_t m_P[18];
    uint32_t m_S[4][256];
};
