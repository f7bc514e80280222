// A string kept enciphered in memory: the package's secure and global variables.
//
// Layout (fixed by stored kind-1 records): the characters as 32-bit code units, one zero unit,
// zero bytes up to a multiple of 8; Blowfish CBC (big-endian halves, zero iv) under the SHA-384
// of the built-in key text. That key text is a build setting (QEL_SECURE_STRING_KEY); it is in
// the binary, so this is obfuscation, not secrecy against anyone who has the binary.
#pragma once

#include <memory>
#include <string>

class CSysFile;

class CEncryptedString {
public:
    CEncryptedString() = default;
    explicit CEncryptedString(const std::wstring& text);
    virtual ~CEncryptedString();
    CEncryptedString(const CEncryptedString& other);
    CEncryptedString& operator=(const CEncryptedString& other);

    // An empty text changes nothing.
    void SetString(const std::wstring& text);
    // The deciphered text; empty without a value or for a value that is not whole 8-byte blocks.
    // The caller should SecureWipe the result once used.
    std::wstring GetString() const;
    // One encrypted-string record of the package; false on a short read.
    bool Read(unsigned flags, CSysFile& file);

    int GetLength() const { return m_nLength; }
    const unsigned char* GetData() const { return m_pData.get(); }

private:
    void Free();

    std::unique_ptr<unsigned char[]> m_pData;
    int m_nLength = 0;
};
