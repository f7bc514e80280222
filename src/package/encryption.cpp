/*
 * Wraps a BlowfishCore in two classes that differ in byte order, modes and argument checks. A key
 * goes in first, through Open or SetPassword, which reset the core's tables before scheduling; the
 * buffer calls then work in place with whatever schedule the core holds. The big-endian class
 * leaves argument checks to Crypt and passes its result code on, while the little-endian one tests
 * buffer and length itself before calling Ecb.
 */
#include "package/encryption.h"

#include "package/securewipe.h"
#include "package/sha2.h"

#include <cstring>

namespace {
constexpr BlowfishCore::ByteOrder kBig = BlowfishCore::ByteOrder::Big;
constexpr BlowfishCore::ByteOrder kLittle = BlowfishCore::ByteOrder::Little;
}  // namespace

Encryption::~Encryption() { Close(); }

void Encryption::Close() { m_core.Wipe(); }

bool Encryption::Open(const char* key, bool hashKey) {
    m_core.Reset();
    // Null counts as the empty text, which the hashed path accepts and the plain path below
    // refuses.
    if (key == nullptr) key = "";
    if (hashKey) {
        Sha2::SHA384_CTX context;
        Sha2::SHA384_Init(&context);
        Sha2::SHA384_Update(&context, reinterpret_cast<const uint8_t*>(key), std::strlen(key));
        char digest[Sha2::SHA384_DIGEST_STRING_LENGTH];
        Sha2::SHA384_End(&context, digest);
        m_core.Schedule(reinterpret_cast<const unsigned char*>(digest), sizeof digest);
        SecureWipe(digest, sizeof digest);
        return true;
    }
    const size_t length = std::strlen(key);
    // The reset above has already run, so a refused key also drops the schedule of an earlier
    // Open.
    if (length == 0 || length > 56) return false;
    m_core.Schedule(reinterpret_cast<const unsigned char*>(key), length);
    return true;
}

int Encryption::sencrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv) {
    return m_core.Crypt(buffer, length, mode, iv, true, kBig);
}
int Encryption::sdecrypt(unsigned char* buffer, int length, const char* mode, const unsigned char* iv) {
    return m_core.Crypt(buffer, length, mode, iv, false, kBig);
}
int Encryption::EncryptStrong(unsigned char* buffer, int length) { return sencrypt(buffer, length, "cbc", nullptr); }
int Encryption::DecryptStrong(unsigned char* buffer, int length) { return sdecrypt(buffer, length, "cbc", nullptr); }

namespace RUV {
namespace Encryption {

void Blowfish::SetPassword(const std::string& key) {
    m_core.Reset();
    if (!key.empty()) GenerateSubkeys(key);
}

void Blowfish::GenerateSubkeys(const std::string& key) {
    if (key.empty()) return;
    m_core.Schedule(reinterpret_cast<const unsigned char*>(key.data()), key.size());
}

bool Blowfish::Encrypt(unsigned char* buffer, unsigned length) {
    // Ecb gets whole blocks: a length of 12 is refused because 12 % 8 is 4, while 16 goes through
    // as two blocks.
    if (buffer == nullptr || length == 0 || length % 8 != 0) return false;
    m_core.Ecb(buffer, length, true, kLittle);
    return true;
}

bool Blowfish::Decrypt(unsigned char* buffer, unsigned length) {
    if (buffer == nullptr || length == 0 || length % 8 != 0) return false;
    m_core.Ecb(buffer, length, false, kLittle);
    return true;
}

}  // namespace Encryption
}  // namespace RUV
