// One form record of the package: the window's geometry and style, fading, mouse handling,
// colours, title, its movie (plainly scrambled or protected) and its mask image.
//
// A record is protected exactly when its key field holds data: the movie is then stored in
// k-byte chunks (RSA-OAEP for every chunk whose index is a multiple of the chunk period, Blowfish
// otherwise) under the form's own RSA private key, which the key field holds as scrambled PEM.
#pragma once

#include <memory>
#include <string>

class CSysFile;

class CPackageForm {
public:
    // The newest form record version the reader knows.
    static constexpr int kNewestVersion = 14;

    CPackageForm() = default;
    virtual ~CPackageForm();
    CPackageForm(const CPackageForm&) = delete;
    CPackageForm& operator=(const CPackageForm&) = delete;

    // Release(), then one record; false at the first short read or a length past the end.
    bool Read(unsigned flags, CSysFile& file);
    // The playable SWF in a new buffer. Plain: m_nSwfLength unscrambled bytes (a form without a
    // movie gives an empty buffer, length 0, true). Protected: the stored length, the decoded movie
    // at the start and zeros after it; false for a key or chunk that does not decipher.
    bool UnpackSWFToRam(std::unique_ptr<unsigned char[]>& buffer, int& length) const;
    // Protected: m_nSwfVersion; plain: the movie's unscrambled fourth byte (0 when shorter).
    int GetSWFVersion() const;
    // The mask image file's bytes in a new buffer; the length is the inflated size.
    bool UnpackMaskToRam(std::unique_ptr<unsigned char[]>& buffer, int& length) const;
    // Replaces the movie with the file's contents, scrambled (protect false) or protected under a
    // new RSA-1024 key (protect true; an empty passphrase gives false, the movie freed). A file
    // that cannot be read gives false and no movie.
    bool PackSWF(const std::wstring& path, bool protect, const std::string& passphrase);
    // Frees the movie, mask, reserved arrays and key.
    void Release();

    bool IsProtected() const { return m_pKey != nullptr && m_nKeyLength > 0; }

    std::wstring m_sName;
    bool m_bCentre = false;
    int m_nX = 0;
    int m_nY = 0;
    int m_nSizeUnit = 0;  // 0 pixels, 1 percent of the display
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nKind = 0;  // 0 normal, 1 fading in, 2 shaped by the mask, 3 transparent
    int m_nBorder = 0;
    bool m_bMaxBox = false;
    bool m_bMinBox = false;
    bool m_bCloseBox = false;
    int m_nStartState = 0;  // 1 minimised, 2 maximised
    bool m_bScale = false;
    bool m_bShowAll = false;
    bool m_bVisible = false;
    bool m_bOnTop = false;
    int m_nAlpha = 0;
    int m_nFadeInterval = 0;
    int m_nFadeOutOnClose = 0;
    std::unique_ptr<unsigned char[]> m_pSwf;  // scrambled or protected chunks
    int m_nSwfLength = 0;
    std::unique_ptr<unsigned char[]> m_pMask;  // scrambled zlib stream
    int m_nMaskLength = 0;
    int m_nMaskUnpackedLength = 0;
    unsigned m_nBgColor = 0;  // 0x00BBGGRR
    bool m_bNoCaption = true;
    int m_nMouseLeft = 0;  // 0 to the movie, 1 ignored, 2 drags the window
    int m_nMouseMiddle = 0;
    int m_nMouseRight = 0;
    std::wstring m_sTitle = L"form";
    int m_nPositionUnit = 0;  // 0 pixels, 1 percent of the display
    std::unique_ptr<unsigned char[]> m_pKey;  // scrambled PEM text; null for a plain movie
    int m_nKeyLength = 0;
    int m_nSwfVersion = 0;
    bool m_bDirectMode = false;

private:
    bool UnpackProtectedSWF(std::unique_ptr<unsigned char[]>& buffer, int& length) const;
    bool ProtectSWF(const std::string& passphrase);

    // Reserved fields: read, kept, used by nothing.
    int m_nReserved19 = 0, m_nReserved20 = 0, m_nReserved23 = 0;
    std::wstring m_sReserved25;
    bool m_bReserved26 = false, m_bReserved27 = false, m_bReserved37 = false;
    unsigned m_nReserved37 = 0;
    int m_nReserved38[2] = {0, 0};
    std::unique_ptr<unsigned char[]> m_pReserved35, m_pReserved36;
    int m_nReserved35Length = 0, m_nReserved36Length = 0;
};
