/*
 * Reads form records and turns the stored movie and mask back into usable bytes. Read fills the
 * members in file order as far as the record's version goes; the key field then decides, through
 * IsProtected, how the movie is decoded. A plain movie is unscrambled here in a copy, a protected
 * one goes to UnpackProtectedSWF, and the mask is inflated by the shared InflatePackedImage.
 * PackSWF goes the other way, from a file on disk to the stored movie.
 */
#include "package/packageform.h"

#include "package/scramble.h"
#include "package/sysfile.h"

#include <cstring>

// Defined in package.cpp and declared by hand here, so a new parameter list must be changed in
// both places or the program will not link.
bool InflatePackedImage(PackageScramble::Kind kind, const unsigned char* stored, int packed, int unpacked,
                        std::unique_ptr<unsigned char[]>& buffer, int& length);

CPackageForm::~CPackageForm() { Release(); }

void CPackageForm::Release() {
    m_pSwf.reset();
    m_nSwfLength = 0;
    m_pMask.reset();
    m_nMaskLength = 0;
    m_nMaskUnpackedLength = 0;
    m_pReserved35.reset();
    m_pReserved36.reset();
    m_nReserved35Length = 0;
    m_nReserved36Length = 0;
    m_pKey.reset();
    m_nKeyLength = 0;
}

bool CPackageForm::Read(unsigned, CSysFile& file) {
    // Needed before reading: readArray leaves the pointer alone for an empty array, so without
    // this an old movie could survive beside a length of 0.
    Release();
    // int n, then n bytes when n > 0; a length of 0 or less stores nothing.
    auto readArray = [&file](std::unique_ptr<unsigned char[]>& data, int& length) {
        int stored;
        if (!file.ReadInt(stored)) return false;
        if (stored <= 0) {
            length = 0;
            return true;
        }
        if (!file.ReadBytes(stored, data)) return false;
        length = stored;
        return true;
    };

    int version;
    if (!file.ReadInt(version)) return false;
    if (!file.ReadString(m_sName, true) || !file.ReadBool(m_bCentre) || !file.ReadInt(m_nX) || !file.ReadInt(m_nY) ||
        !file.ReadInt(m_nSizeUnit) || !file.ReadInt(m_nWidth) || !file.ReadInt(m_nHeight) || !file.ReadInt(m_nKind) ||
        !file.ReadInt(m_nBorder) || !file.ReadBool(m_bMaxBox) || !file.ReadBool(m_bMinBox) ||
        !file.ReadBool(m_bCloseBox) || !file.ReadInt(m_nStartState) || !file.ReadBool(m_bScale) ||
        !file.ReadBool(m_bShowAll) || !file.ReadBool(m_bVisible) || !file.ReadBool(m_bOnTop) ||
        !file.ReadInt(m_nReserved19) || !file.ReadInt(m_nReserved20) || !file.ReadInt(m_nAlpha) ||
        !file.ReadInt(m_nFadeInterval) || !file.ReadInt(m_nReserved23) || !file.ReadInt(m_nFadeOutOnClose) ||
        !file.ReadString(m_sReserved25, true) || !file.ReadBool(m_bReserved26) || !file.ReadBool(m_bReserved27) ||
        !readArray(m_pSwf, m_nSwfLength))
        return false;
    // Older records end at one of these tests, and the members after it keep their values. A
    // record below version 11 has no key and therefore counts as plain. Versions 12 and 13 hold
    // the same fields, since m_bDirectMode is read from 14 on.
    if (version <= 1) return true;

    int packed;
    int unpacked;
    if (!file.ReadInt(packed) || !file.ReadInt(unpacked)) return false;
    if (packed > 0) {
        if (!file.ReadBytes(packed, m_pMask)) return false;
        m_nMaskLength = packed;
        m_nMaskUnpackedLength = unpacked;
    }
    if (version <= 2) return true;

    if (!file.ReadUInt(m_nBgColor)) return false;
    if (version <= 3) return true;
    if (!file.ReadBool(m_bNoCaption)) return false;
    if (version <= 4) return true;
    if (!file.ReadInt(m_nMouseLeft) || !file.ReadInt(m_nMouseMiddle) || !file.ReadInt(m_nMouseRight)) return false;
    if (version <= 5) return true;
    if (!file.ReadString(m_sTitle, true)) return false;
    if (version <= 6) return true;
    if (!file.ReadInt(m_nPositionUnit)) return false;
    if (version <= 7) return true;
    if (!readArray(m_pReserved35, m_nReserved35Length) || !readArray(m_pReserved36, m_nReserved36Length)) return false;
    if (version <= 8) return true;
    if (!file.ReadBool(m_bReserved37) || !file.ReadUInt(m_nReserved37)) return false;
    if (version <= 9) return true;
    if (!file.ReadInt(m_nReserved38[0]) || !file.ReadInt(m_nReserved38[1])) return false;
    if (version <= 10) return true;
    if (!readArray(m_pKey, m_nKeyLength)) return false;
    if (version <= 11) return true;
    if (!file.ReadInt(m_nSwfVersion)) return false;
    if (version <= 13) return true;
    return file.ReadBool(m_bDirectMode);
}

bool CPackageForm::UnpackSWFToRam(std::unique_ptr<unsigned char[]>& buffer, int& length) const {
    if (IsProtected()) return UnpackProtectedSWF(buffer, length);
    const int stored = m_pSwf ? m_nSwfLength : 0;
    // An empty movie still gets a one-byte buffer, so the caller receives a usable pointer with
    // length 0.
    std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<size_t>(stored) + (stored == 0 ? 1 : 0)]);
    if (stored > 0) {
        std::memcpy(out.get(), m_pSwf.get(), static_cast<size_t>(stored));
        PackageScramble::Position(PackageScramble::Kind::Movie, out.get(), static_cast<size_t>(stored));
    }
    buffer = std::move(out);
    length = stored;
    return true;
}

int CPackageForm::GetSWFVersion() const {
    if (IsProtected()) return m_nSwfVersion;
    if (!m_pSwf || m_nSwfLength < 4) return 0;
    // One byte is unscrambled on its own, which spares a copy of the whole movie. Index 3 is where
    // an SWF file keeps its version, after the three signature letters.
    return PackageScramble::PositionByte(PackageScramble::Kind::Movie, m_pSwf[3], 3, static_cast<size_t>(m_nSwfLength));
}

bool CPackageForm::UnpackMaskToRam(std::unique_ptr<unsigned char[]>& buffer, int& length) const {
    if (!m_pMask) return false;
    // Masks are scrambled with the Movie kind, not Splash; another kind here would no longer match
    // stored packages.
    return InflatePackedImage(PackageScramble::Kind::Movie, m_pMask.get(), m_nMaskLength, m_nMaskUnpackedLength, buffer,
                              length);
}

bool CPackageForm::PackSWF(const std::wstring& path, bool protect, const std::string& passphrase) {
    m_pSwf.reset();
    m_nSwfLength = 0;
    std::unique_ptr<unsigned char[]> bytes;
    int length = 0;
    if (!CSysFile::ReadToRamFromDisk(path, bytes, length) || !bytes) {
        m_nSwfLength = 0;
        return false;
    }
    m_pSwf = std::move(bytes);
    m_nSwfLength = length;
    if (!protect) {
        // Without a key IsProtected is false, which makes UnpackSWFToRam undo the scrambling below
        // instead of trying to decipher chunks.
        m_pKey.reset();
        m_nKeyLength = 0;
        PackageScramble::Position(PackageScramble::Kind::Movie, m_pSwf.get(), static_cast<size_t>(m_nSwfLength));
        return true;
    }
    // ProtectSWF expects the unscrambled file bytes in m_pSwf and replaces them with chunks, or
    // frees them when it fails.
    return ProtectSWF(passphrase);
}
