/*
 * Reads the package record field by field into CPackage and hands its stored contents back on
 * request. Load opens the file and passes it to Read, which stops with success once the record's
 * version admits no further fields, or with failure at the first read that fails. Module, file and
 * image bytes stay scrambled in the members; the unpack methods unscramble a copy and, for images,
 * inflate it with zlib. Reading appends to the vectors and overwrites map entries, so loading
 * again without Close mixes two packages.
 */
#include "package/package.h"

#include "package/scramble.h"
#include "package/securewipe.h"
#include "package/sysfile.h"

#include <zlib.h>

#include <climits>
#include <cstring>

namespace {

// zlib cannot expand data by more than about 1032 to 1: a larger stored unpacked length is a lie.
bool PlausibleUnpackedLength(int packed, int unpacked) {
    if (packed <= 0 || unpacked <= 0) return false;
    // Ten packed bytes admit up to 10 * 1040 + 64 = 10464 unpacked ones. The product is taken in
    // long long because a packed length of 3,000,000 already gives 3,120,000,000, past a 32-bit
    // int.
    return static_cast<long long>(unpacked) <= static_cast<long long>(packed) * 1040 + 64;
}

}  // namespace

// Shared with packageform.cpp: inflates a scrambled zlib stream into a buffer of the real size.
bool InflatePackedImage(PackageScramble::Kind kind, const unsigned char* stored, int packed, int unpacked,
                        std::unique_ptr<unsigned char[]>& buffer, int& length) {
    // Both lengths are tested before either buffer is allocated. On a false return the caller's
    // buffer and length are untouched, since they are assigned only after the inflation succeeded.
    if (stored == nullptr || !PlausibleUnpackedLength(packed, unpacked)) return false;
    std::unique_ptr<unsigned char[]> work(new unsigned char[static_cast<size_t>(packed)]);
    std::memcpy(work.get(), stored, static_cast<size_t>(packed));
    // Position works in place, and the stored bytes must stay scrambled for the next request,
    // hence the copy.
    PackageScramble::Position(kind, work.get(), static_cast<size_t>(packed));
    std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<size_t>(unpacked)]);
    // uncompress takes the available room in produced and leaves the real size there. A stream
    // that inflates to more than unpacked bytes fails; one that gives fewer succeeds, and length
    // reports the smaller number.
    uLongf produced = static_cast<uLongf>(unpacked);
    if (uncompress(out.get(), &produced, work.get(), static_cast<uLong>(packed)) != Z_OK) return false;
    buffer = std::move(out);
    length = static_cast<int>(produced);
    return true;
}

bool CPackageBinary::Read(unsigned, CSysFile& file) {
    int length;
    if (!file.ReadInt(m_nReserved) || !file.ReadInt(length)) return false;
    // The bytes go to a local first, so a short read leaves m_pData and m_length as they were. A
    // stored length of 0 or less is no error: even -5 ends up as a null pointer with length 0.
    std::unique_ptr<unsigned char[]> data;
    if (length >= 1 && !file.ReadBytes(length, data)) return false;
    m_pData = std::move(data);
    m_length = m_pData ? length : 0;
    return true;
}

bool CPackageBinary::UnPackDataAndDecrypt(std::unique_ptr<unsigned char[]>& buffer, int& length) const {
    // The outputs are cleared up front, so a failed call also frees the caller's old buffer,
    // unlike a failed UnpackSplashToRam.
    buffer.reset();
    length = 0;
    if (!m_pData || m_length <= 0) return false;
    buffer.reset(new unsigned char[static_cast<size_t>(m_length)]);
    std::memcpy(buffer.get(), m_pData.get(), static_cast<size_t>(m_length));
    PackageScramble::Position(PackageScramble::Kind::Data, buffer.get(), static_cast<size_t>(m_length));
    length = m_length;
    return true;
}

CPackage::~CPackage() { Close(); }

void CPackage::Close() {
    m_vForms.clear();
    m_vUserModules.clear();
    m_mSecureVars.clear();
    m_mFiles.clear();
    m_mGlobalVars.clear();
    m_vReservedList.clear();
    m_pSplash.reset();
    m_nSplashLength = 0;
    m_nSplashUnpackedLength = 0;
    SecureWipe(m_sPassword);
    for (ReservedBytes* bytes : {&m_reserved24, &m_reserved28, &m_reserved29}) {
        bytes->data.reset();
        bytes->length = 0;
        bytes->extra = 0;
    }
}

bool CPackage::Load(unsigned flags, const std::wstring& path) {
    CSysFile file;
    if (!file.Open(path, L"rb")) return false;
    // The result is held until the file is closed. After a failure the fields read so far stay in
    // the package.
    const bool ok = Read(flags, file);
    file.Close();
    return ok;
}

bool CPackage::ReadNamedList(unsigned flags, CSysFile& file, std::wstring& name,
                             std::map<std::wstring, std::unique_ptr<CEncryptedString>>& list) {
    int count;
    if (!file.ReadInt(count)) return false;
    for (int i = 0; i < count; ++i) {
        if (!file.ReadString(name, true)) return false;
        auto value = std::make_unique<CEncryptedString>();
        if (!value->Read(flags, file)) return false;
        // A repeated name replaces the earlier value, which is freed, so the last entry in the
        // record wins.
        list[name] = std::move(value);
    }
    return true;
}

bool CPackage::Read(unsigned flags, CSysFile& file) {
    // int n, int, then n bytes when n >= 1.
    auto readReservedBytes = [&file](ReservedBytes& bytes) {
        if (!file.ReadInt(bytes.length) || !file.ReadInt(bytes.extra)) return false;
        return bytes.length < 1 || file.ReadBytes(bytes.length, bytes.data);
    };

    int version;
    if (!file.ReadInt(version)) return false;
    m_nVersion = version;
    if (!file.ReadInt(m_nDisplayMode) || !file.ReadString(m_sReserved3, true) || !file.ReadString(m_sReserved4, true) ||
        !file.ReadBool(m_bReserved5) || !file.ReadBool(m_bReserved6) || !file.ReadBool(m_bShowSplash) ||
        !file.ReadString(m_sReserved8, true) || !file.ReadInt(m_nReserved9) || !file.ReadInt(m_nReserved10) ||
        !file.ReadInt(m_nSplashDuration))
        return false;

    int count;
    if (!file.ReadInt(count)) return false;
    for (int i = 0; i < count; ++i) {
        auto form = std::make_unique<CPackageForm>();
        if (!form->Read(flags, file)) return false;
        m_vForms.push_back(std::move(form));
    }
    // Each such test ends the record for older versions and leaves the later members at the values
    // they had. The steps must keep this order, since a field's position in the file depends on
    // those before it. Versions 12 and 13 read alike: both pass the test against 11 and stop at
    // the one against 13.
    if (version <= 1) return true;

    if (!file.ReadInt(count)) return false;
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<CPackageBinary>();
        if (!entry->Read(flags, file)) return false;
        m_vUserModules.push_back(std::move(entry));
    }
    if (version <= 2) return true;

    std::wstring name;
    if (!ReadNamedList(flags, file, name, m_mSecureVars)) return false;
    if (version <= 3) return true;

    name.clear();
    if (!file.ReadInt(count)) return false;
    for (int i = 0; i < count; ++i) {
        if (!file.ReadString(name, true)) return false;
        auto entry = std::make_unique<CPackageBinary>();
        if (!entry->Read(flags, file)) return false;
        m_mFiles[name] = std::move(entry);
    }
    if (version <= 4) return true;

    if (!file.ReadInt(count)) return false;
    for (int i = 0; i < count; ++i) {
        auto entry = std::make_unique<CEncryptedString>();
        if (!entry->Read(flags, file)) return false;
        m_vReservedList.push_back(std::move(entry));
    }
    for (int& value : m_nReserved17)
        if (!file.ReadInt(value)) return false;
    if (!file.ReadBool(m_bReserved18) || !file.ReadString(m_sReserved19, true) || !file.ReadBool(m_bAskPassword) ||
        !file.ReadInt(m_nReserved21))
        return false;
    if (version <= 5) return true;

    int packed;
    int unpacked;
    if (!file.ReadInt(packed) || !file.ReadInt(unpacked)) return false;
    if (packed > 0) {
        std::unique_ptr<unsigned char[]> splash;
        if (!file.ReadBytes(packed, splash)) return false;
        m_pSplash = std::move(splash);
    }
    // The lengths are stored even without an image; UnpackSplashToRam goes by the pointer to tell
    // whether there is one.
    m_nSplashLength = packed;
    m_nSplashUnpackedLength = unpacked;
    if (version <= 6) return true;

    if (!file.ReadString(m_sPassword, true)) return false;
    if (version <= 7) return true;

    if (!readReservedBytes(m_reserved24)) return false;
    if (version <= 8) return true;

    name.clear();
    if (!ReadNamedList(flags, file, name, m_mGlobalVars)) return false;
    if (version <= 9) return true;

    for (std::wstring& text : m_sReserved26)
        if (!file.ReadString(text, true)) return false;
    if (version <= 10) return true;

    if (!file.ReadBool(m_bReserved27)) return false;
    if (version <= 11) return true;

    if (!readReservedBytes(m_reserved28)) return false;
    if (version <= 13) return true;

    if (!readReservedBytes(m_reserved29)) return false;
    if (version <= 14) return true;

    return file.ReadBool(m_bDisableProxy);
}

CEncryptedString* CPackage::FindSecureVar(const std::wstring& name) const {
    // find is used because operator[] would insert a null entry for an unknown name and does not
    // work on a const map. The returned pointer lasts until the entry is replaced or Close runs.
    const auto it = m_mSecureVars.find(name);
    return it == m_mSecureVars.end() ? nullptr : it->second.get();
}

CEncryptedString* CPackage::FindGlobalVar(const std::wstring& name) const {
    const auto it = m_mGlobalVars.find(name);
    return it == m_mGlobalVars.end() ? nullptr : it->second.get();
}

CPackageBinary* CPackage::FindFile(const std::wstring& name) const {
    const auto it = m_mFiles.find(name);
    return it == m_mFiles.end() ? nullptr : it->second.get();
}

bool CPackage::UnpackSplashToRam(std::unique_ptr<unsigned char[]>& buffer, int& length) const {
    if (!m_pSplash) return false;
    return InflatePackedImage(PackageScramble::Kind::Splash, m_pSplash.get(), m_nSplashLength, m_nSplashUnpackedLength,
                              buffer, length);
}

bool CPackage::CheckPassword(std::wstring& typed) const {
    // Constant time in the stored text: every character is compared whatever matched before.
    unsigned difference = typed.size() == m_sPassword.size() ? 0u : 1u;
    // The loop runs over the stored length, so a longer typed text is caught by the starting 1,
    // and a shorter one is padded with zeros instead of being read past its end.
    for (size_t i = 0; i < m_sPassword.size(); ++i) {
        const wchar_t mine = m_sPassword[i];
        const wchar_t theirs = i < typed.size() ? typed[i] : L'\0';
        // Differences pile up as bits: 'c' against 'd' gives 0x63 ^ 0x64 = 7, and no later match
        // can clear them.
        difference |= static_cast<unsigned>(mine ^ theirs);
    }
    SecureWipe(typed);
    return difference == 0;
}
