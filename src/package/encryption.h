// The package ciphers: two Blowfish classes over the one BlowfishCore that read the halves of a
// block in opposite byte orders, both fixed by data already stored.
//
// Encryption: big-endian halves, the modes ECB, CBC, CFB (64-bit) and OFB (64-bit), and an optional
// SHA-384 hashing of the key text. Used by CEncryptedString (and copied by the Encryption module).
// RUV::Encryption::Blowfish: little-endian halves, ECB only, for protected movies.
#pragma once

#include "package/blowfish.h"

#include <cstdint>
#include <string>

class Encryption {
public:
    Encryption() = default;
    ~Encryption();
    Encryption(const Encryption&) = delete;
    Encryption& operator=(const Encryption&) = delete;

    // Resets the tables, then keys them. hashKey true: the key material is the 97-byte hex text of
    // the SHA-384 of key (only its first 72 characters enter the schedule); never fails. hashKey
    // false: key must be 1..56 bytes, else false with the published tables left.
    bool Open(const char* key, bool hashKey);
    // In place. 0 on success; -4 null buffer, -1 length not a multiple of 8 (or negative), -2 null
    // mode, -3 mode not "ecb", "cbc", "cfb", "ofb" (any case). A null iv is eight zero bytes; the
    // caller's iv is not changed. A refused call changes nothing.
    int sencrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv);
    int sdecrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv);
    // "cbc" with a zero iv.
    int EncryptStrong(unsigned char* buffer, int length);
    int DecryptStrong(unsigned char* buffer, int length);
    // Back to the published tables, so that no key schedule stays in memory.
    void Close();

    void BF_En(uint32_t* left, uint32_t* right) const { m_core.Encipher(*left, *right); }
    void BF_De(uint32_t* left, uint32_t* right) const { m_core.Decipher(*left, *right); }

private:
    BlowfishCore m_core;  // blocks are read big-endian whatever the host
};

namespace RUV {
namespace Encryption {

class Blowfish {
public:
    Blowfish() = default;
    virtual ~Blowfish() = default;
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    // Reset, then GenerateSubkeys when the text is not empty.
    void SetPassword(const std::string& key);
    // The schedule over the text's bytes (bytes past the 72nd have no effect); empty does nothing.
    void GenerateSubkeys(const std::string& key);
    // ECB in place over whole 8-byte blocks; false with nothing changed for a null buffer, a
    // length of 0 or one that is not a multiple of 8.
    bool Encrypt(unsigned char* buffer, unsigned length);
    bool Decrypt(unsigned char* buffer, unsigned length);

    void BF_En(uint32_t& left, uint32_t& right) const { m_core.Encipher(left, right); }
    void BF_De(uint32_t& left, uint32_t& right) const { m_core.Decipher(left, right); }

private:
    BlowfishCore m_core;  // blocks are read little-endian whatever the host
};

}  // namespace Encryption
}  // namespace RUV
