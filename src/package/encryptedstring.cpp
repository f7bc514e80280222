/*
 * Holds a text as ciphertext and deciphers it only on request. SetString lays the text out as
 * zero-padded 32-bit units and enciphers them in place, and GetString reverses this on a temporary
 * copy. Read takes either stored ciphertext, kept as it is, or a plain string, which goes through
 * SetString.
 */
#include "package/encryptedstring.h"

#include "package/encryption.h"
#include "package/securewipe.h"
#include "package/sysfile.h"

#include <cstring>

#ifndef QEL_SECURE_STRING_KEY
#error "QEL_SECURE_STRING_KEY is set by the build (src/package/package.cmake)"
#endif

namespace {
const char kBuiltInKey[] = QEL_SECURE_STRING_KEY;
// sizeof counts the terminating zero, so a key setting of any other length fails to compile.
static_assert(sizeof kBuiltInKey == 18, "the built-in key text has 17 characters");
}  // namespace

CEncryptedString::CEncryptedString(const std::wstring& text) { SetString(text); }

CEncryptedString::~CEncryptedString() { Free(); }

CEncryptedString::CEncryptedString(const CEncryptedString& other) { *this = other; }

CEncryptedString& CEncryptedString::operator=(const CEncryptedString& other) {
    // Without this test, Free would release the very data about to be copied.
    if (this == &other) return *this;
    Free();
    if (other.m_pData && other.m_nLength > 0) {
        m_pData.reset(new unsigned char[static_cast<size_t>(other.m_nLength)]);
        std::memcpy(m_pData.get(), other.m_pData.get(), static_cast<size_t>(other.m_nLength));
        m_nLength = other.m_nLength;
    }
    return *this;
}

void CEncryptedString::Free() {
    m_pData.reset();
    m_nLength = 0;
}

void CEncryptedString::SetString(const std::wstring& text) {
    if (text.empty()) return;
    Free();
    const size_t plain = 4 * (text.size() + 1);
    // Rounds up to whole cipher blocks: two characters need 12 bytes and get 16. The buffer starts
    // zeroed, which supplies both the end unit and the padding.
    const size_t length = (plain + 7) / 8 * 8;
    std::unique_ptr<unsigned char[]> data(new unsigned char[length]());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t unit = static_cast<uint32_t>(text[i]);
        std::memcpy(data.get() + 4 * i, &unit, 4);
    }
    Encryption cipher;
    cipher.Open(kBuiltInKey, true);
    cipher.EncryptStrong(data.get(), static_cast<int>(length));
    cipher.Close();
    m_pData = std::move(data);
    m_nLength = static_cast<int>(length);
}

std::wstring CEncryptedString::GetString() const {
    // A value that is not whole blocks can only come from a malformed record: no text.
    if (!m_pData || m_nLength <= 0 || m_nLength % 8 != 0) return std::wstring();
    // Deciphering works in place, so it runs on a copy and m_pData stays enciphered.
    std::unique_ptr<unsigned char[]> copy(new unsigned char[static_cast<size_t>(m_nLength)]);
    std::memcpy(copy.get(), m_pData.get(), static_cast<size_t>(m_nLength));
    Encryption cipher;
    cipher.Open(kBuiltInKey, true);
    cipher.DecryptStrong(copy.get(), m_nLength);
    cipher.Close();
    std::wstring text;
    for (int offset = 0; offset + 4 <= m_nLength; offset += 4) {
        uint32_t unit;
        std::memcpy(&unit, copy.get() + offset, 4);
        // Stops at the end unit, so the padding never reaches the text.
        if (unit == 0) break;
        text.push_back(static_cast<wchar_t>(unit));
    }
    // Releasing the buffer would not clear the plain text in it.
    SecureWipe(copy.get(), static_cast<size_t>(m_nLength));
    return text;
}

bool CEncryptedString::Read(unsigned, CSysFile& file) {
    int kind;
    if (!file.ReadInt(kind)) return false;
    if (kind == 1) {
        int length;
        if (!file.ReadInt(length)) return false;
        // An empty record counts as read and leaves the earlier value in place.
        if (length <= 0) return true;
        std::unique_ptr<unsigned char[]> data;
        if (!file.ReadBytes(length, data)) return false;
        // Only after the bytes have arrived, so a short read keeps the old value.
        Free();
        m_pData = std::move(data);
        m_nLength = length;
        return true;
    }
    std::wstring text;
    if (!file.ReadString(text, true)) return false;
    SetString(text);
    SecureWipe(text);
    return true;
}
