// The application package "qel.dat": settings, forms, extension modules, embedded files, secure
// and global variables, splash image and start-up password.
//
// The reader consumes the record in a fixed order (all integers 32-bit little-endian); fields
// that depend on the record version are read only when the version admits them. Every length and
// count is checked against the bytes that remain before anything is allocated: a package that
// lies about a length fails to load, cleanly. Loaded once at start-up, then only read (from the
// main thread and the asynchronous command thread).
#pragma once

#include "package/encryptedstring.h"
#include "package/packageform.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CSysFile;

// One entry of the module list or of the file map. The data stays scrambled in memory and is
// unscrambled into a new buffer on each request.
class CPackageBinary {
public:
    CPackageBinary() = default;
    virtual ~CPackageBinary() = default;
    CPackageBinary(const CPackageBinary&) = delete;
    CPackageBinary& operator=(const CPackageBinary&) = delete;

    // int (reserved), int n, then n scrambled bytes when n >= 1.
    bool Read(unsigned flags, CSysFile& file);
    // A new buffer of m_length unscrambled bytes; false, null and 0 for an entry without data.
    bool UnPackDataAndDecrypt(std::unique_ptr<unsigned char[]>& buffer, int& length) const;

    std::unique_ptr<unsigned char[]> m_pData;  // scrambled; null when the entry has no data
    int m_length = 0;                          // the stored length (0 without data)
    int m_nReserved = 0;
};

class CPackage {
public:
    // The newest record version the reader knows; later versions read like it.
    static constexpr int kNewestVersion = 15;

    CPackage() = default;
    ~CPackage();
    CPackage(const CPackage&) = delete;
    CPackage& operator=(const CPackage&) = delete;

    // Opens path "rb" and reads the record; the file is closed on return. Does not empty the
    // package first. flags: 0 (no reader uses them).
    bool Load(unsigned flags, const std::wstring& path);
    bool Read(unsigned flags, CSysFile& file);
    // Frees everything and wipes the password; the destructor calls it.
    void Close();

    // Exact, case-sensitive look-ups; the objects stay owned by the package.
    CEncryptedString* FindSecureVar(const std::wstring& name) const;
    CEncryptedString* FindGlobalVar(const std::wstring& name) const;
    CPackageBinary* FindFile(const std::wstring& name) const;

    // The splash image file's bytes in a new buffer; the length is the inflated size.
    bool UnpackSplashToRam(std::unique_ptr<unsigned char[]>& buffer, int& length) const;

    // The start-up password gate. HasPassword: a stored password is not empty. CheckPassword
    // compares the typed text in constant time and wipes it.
    bool HasPassword() const { return !m_sPassword.empty(); }
    bool CheckPassword(std::wstring& typed) const;
    // For the package tool's dump only: the stored password.
    const std::wstring& RevealPassword() const { return m_sPassword; }

    int m_nVersion = 0;  // the record version as read
    std::vector<std::unique_ptr<CPackageForm>> m_vForms;
    int m_nDisplayMode = 0;  // 0 window, 1 screen saver, 2 full screen
    bool m_bShowSplash = false;
    int m_nSplashDuration = 0;  // ms; the start-up uses 2000 for 0
    std::vector<std::unique_ptr<CPackageBinary>> m_vUserModules;
    std::map<std::wstring, std::unique_ptr<CEncryptedString>> m_mSecureVars;
    std::map<std::wstring, std::unique_ptr<CPackageBinary>> m_mFiles;
    bool m_bAskPassword = false;
    std::unique_ptr<unsigned char[]> m_pSplash;  // scrambled zlib stream, null without splash
    int m_nSplashLength = 0;
    int m_nSplashUnpackedLength = 0;
    std::map<std::wstring, std::unique_ptr<CEncryptedString>> m_mGlobalVars;
    bool m_bDisableProxy = true;

private:
    bool ReadNamedList(unsigned flags, CSysFile& file, std::wstring& name,
                       std::map<std::wstring, std::unique_ptr<CEncryptedString>>& list);

    std::wstring m_sPassword;

    // Reserved fields: read, kept, used by nothing.
    std::wstring m_sReserved3, m_sReserved4, m_sReserved8, m_sReserved19;
    bool m_bReserved5 = false, m_bReserved6 = false, m_bReserved18 = false, m_bReserved27 = false;
    int m_nReserved9 = 0, m_nReserved10 = 0, m_nReserved21 = 0;
    int m_nReserved17[4] = {0, 0, 0, 0};
    std::vector<std::unique_ptr<CEncryptedString>> m_vReservedList;
    std::wstring m_sReserved26[7];
    struct ReservedBytes {
        int length = 0;
        int extra = 0;
        std::unique_ptr<unsigned char[]> data;
    };
    ReservedBytes m_reserved24, m_reserved28, m_reserved29;
};
