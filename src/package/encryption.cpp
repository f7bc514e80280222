#include "package/encryption.h"

#include "package/securewipe.h"
#include "package/sha2.h"

#include <cstring>
#include <strings.h>

namespace {

enum class Mode { Ecb, Cbc, Cfb, Ofb, Unknown };

Mode ModeFromName(const char* name) {
    if (strcasecmp(name, "ecb") == 0) return Mode::Ecb;
    if (strcasecmp(name, "cbc") == 0) return Mode::Cbc;
    if (strcasecmp(name, "cfb") == 0) return Mode::Cfb;
    if (strcasecmp(name, "ofb") == 0) return Mode::Ofb;
    return Mode::Unknown;
}

inline uint32_t LoadBig(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void StoreBig(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline uint32_t LoadLittle(const unsigned char* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
inline void StoreLittle(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// The published schedule: P[i] ^= the key bytes 4i..4i+3 (cycling, first byte most significant),
// then the all-zero block enciphered again and again into P and the S-boxes.
template <class Cipher>
void KeySchedule(uint32_t P[18], uint32_t S[4][256], const Cipher& cipher, const unsigned char* key, size_t length) {
    size_t position = 0;
    for (int i = 0; i < 18; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | key[position];
            position = (position + 1) % length;
        }
        P[i] ^= word;
    }
    uint32_t left = 0;
    uint32_t right = 0;
    for (int i = 0; i < 18; i += 2) {
        cipher(left, right);
        P[i] = left;
        P[i + 1] = right;
    }
    for (int box = 0; box < 4; ++box) {
        for (int i = 0; i < 256; i += 2) {
            cipher(left, right);
            S[box][i] = left;
            S[box][i + 1] = right;
        }
    }
}

inline uint32_t Round(const uint32_t S[4][256], uint32_t x) {
    return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

inline void Encipher(const uint32_t P[18], const uint32_t S[4][256], uint32_t& left, uint32_t& right) {
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= P[i];
        r ^= Round(S, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= P[16];
    l ^= P[17];
    left = l;
    right = r;
}

inline void Decipher(const uint32_t P[18], const uint32_t S[4][256], uint32_t& left, uint32_t& right) {
    uint32_t l = left;
    uint32_t r = right;
    for (int i = 17; i > 1; --i) {
        l ^= P[i];
        r ^= Round(S, l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= P[1];
    l ^= P[0];
    left = l;
    right = r;
}

}  // namespace

Encryption::Encryption() {
    const uint32_t probe = 0x01020304;
    unsigned char bytes[4];
    std::memcpy(bytes, &probe, 4);
    m_bLittleEndianHost = bytes[0] == 0x04;
    Reset();
}

Encryption::~Encryption() { Close(); }

void Encryption::Reset() {
    std::memcpy(m_P, m_INIT_PA, sizeof m_P);
    std::memcpy(m_S, m_INIT_SB, sizeof m_S);
}

void Encryption::Close() {
    // The published tables overwrite the schedule; the wipe first keeps the store from being dropped.
    SecureWipe(m_P, sizeof m_P);
    SecureWipe(m_S, sizeof m_S);
    Reset();
}


void Encryption::BF_En(uint32_t* left, uint32_t* right) const { Encipher(m_P, m_S, *left, *right); }
void Encryption::BF_De(uint32_t* left, uint32_t* right) const { Decipher(m_P, m_S, *left, *right); }

void Encryption::Schedule(const unsigned char* material, int length) {
    KeySchedule(m_P, m_S, [this](uint32_t& l, uint32_t& r) { Encipher(m_P, m_S, l, r); }, material,
                static_cast<size_t>(length));
}

bool Encryption::Open(const char* key, bool hashKey) {
    Reset();
    if (key == nullptr) key = "";
    if (hashKey) {
        Sha2::SHA384_CTX context;
        Sha2::SHA384_Init(&context);
        Sha2::SHA384_Update(&context, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
        char digest[Sha2::SHA384_DIGEST_STRING_LENGTH];
        Sha2::SHA384_End(&context, digest);
        Schedule(reinterpret_cast<const unsigned char*>(digest), static_cast<int>(sizeof digest));
        SecureWipe(digest, sizeof digest);
        return true;
    }
    const size_t length = std::strlen(key);
    if (length == 0 || length > 56) return false;
    Schedule(reinterpret_cast<const unsigned char*>(key), static_cast<int>(length));
    return true;
}

int Encryption::Crypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv, bool encrypt) {
    if (buffer == nullptr) return -4;
    if (length < 0 || length % 8 != 0) return -1;
    if (mode == nullptr) return -2;
    const Mode m = ModeFromName(mode);
    if (m == Mode::Unknown) return -3;

    unsigned char zero[8] = {0};
    const unsigned char* start = iv != nullptr ? iv : zero;
    uint32_t feedLeft = LoadBig(start);
    uint32_t feedRight = LoadBig(start + 4);
    for (int offset = 0; offset < length; offset += 8) {
        unsigned char* block = buffer + offset;
        uint32_t left = LoadBig(block);
        uint32_t right = LoadBig(block + 4);
        switch (m) {
        case Mode::Ecb:
            encrypt ? Encipher(m_P, m_S, left, right) : Decipher(m_P, m_S, left, right);
            break;
        case Mode::Cbc:
            if (encrypt) {
                left ^= feedLeft;
                right ^= feedRight;
                Encipher(m_P, m_S, left, right);
                feedLeft = left;
                feedRight = right;
            } else {
                const uint32_t cipherLeft = left;
                const uint32_t cipherRight = right;
                Decipher(m_P, m_S, left, right);
                left ^= feedLeft;
                right ^= feedRight;
                feedLeft = cipherLeft;
                feedRight = cipherRight;
            }
            break;
        case Mode::Cfb: {
            Encipher(m_P, m_S, feedLeft, feedRight);
            const uint32_t inLeft = left;
            const uint32_t inRight = right;
            left ^= feedLeft;
            right ^= feedRight;
            feedLeft = encrypt ? left : inLeft;
            feedRight = encrypt ? right : inRight;
            break;
        }
        case Mode::Ofb:
            Encipher(m_P, m_S, feedLeft, feedRight);
            left ^= feedLeft;
            right ^= feedRight;
            break;
        case Mode::Unknown:
            break;
        }
        StoreBig(block, left);
        StoreBig(block + 4, right);
    }
    return 0;
}

int Encryption::sencrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv) {
    return Crypt(buffer, length, mode, iv, true);
}
int Encryption::sdecrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv) {
    return Crypt(buffer, length, mode, iv, false);
}
int Encryption::EncryptStrong(unsigned char* buffer, int length) { return sencrypt(buffer, length, "cbc", nullptr); }
int Encryption::DecryptStrong(unsigned char* buffer, int length) { return sdecrypt(buffer, length, "cbc", nullptr); }

namespace RUV {
namespace Encryption {

Blowfish::Blowfish() { Reset(); }

Blowfish::~Blowfish() {
    SecureWipe(m_P, sizeof m_P);
    SecureWipe(m_S, sizeof m_S);
}

void Blowfish::Reset() {
    std::memcpy(m_P, ::Encryption::m_INIT_PA, sizeof m_P);
    std::memcpy(m_S, ::Encryption::m_INIT_SB, sizeof m_S);
}


void Blowfish::SetPassword(const std::string& key) {
    Reset();
    if (!key.empty()) GenerateSubkeys(key);
}

void Blowfish::GenerateSubkeys(const std::string& key) {
    if (key.empty()) return;
    KeySchedule(m_P, m_S, [this](uint32_t& l, uint32_t& r) { Encipher(m_P, m_S, l, r); },
                reinterpret_cast<const unsigned char*>(key.data()), key.size());
}

void Blowfish::BF_En(uint32_t& left, uint32_t& right) const { Encipher(m_P, m_S, left, right); }
void Blowfish::BF_De(uint32_t& left, uint32_t& right) const { Decipher(m_P, m_S, left, right); }

bool Blowfish::Encrypt(unsigned char* buffer, unsigned length) {
    if (buffer == nullptr || length == 0 || length % 8 != 0) return false;
    for (unsigned offset = 0; offset < length; offset += 8) {
        uint32_t left = LoadLittle(buffer + offset);
        uint32_t right = LoadLittle(buffer + offset + 4);
        Encipher(m_P, m_S, left, right);
        StoreLittle(buffer + offset, left);
        StoreLittle(buffer + offset + 4, right);
    }
    return true;
}

bool Blowfish::Decrypt(unsigned char* buffer, unsigned length) {
    if (buffer == nullptr || length == 0 || length % 8 != 0) return false;
    for (unsigned offset = 0; offset < length; offset += 8) {
        uint32_t left = LoadLittle(buffer + offset);
        uint32_t right = LoadLittle(buffer + offset + 4);
        Decipher(m_P, m_S, left, right);
        StoreLittle(buffer + offset, left);
        StoreLittle(buffer + offset + 4, right);
    }
    return true;
}

}  // namespace Encryption
}  // namespace RUV
