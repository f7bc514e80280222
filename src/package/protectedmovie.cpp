// Protected movies: the Base64 text of the SWF in k-byte chunks, RSA-OAEP (SHA-1) for every chunk
// whose index is a multiple of the chunk period, Blowfish ECB with little-endian halves otherwise,
// keyed with a slice of the form's own PEM key text. Obfuscation only: the private key travels in
// the same record.

#include "package/base64.h"
#include "package/cryptoapi.h"
#include "package/encryption.h"
#include "package/packageform.h"
#include "package/scramble.h"
#include "package/securewipe.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// RSA needs 42 bytes of OAEP padding per chunk; Blowfish needs whole 8-byte blocks.
constexpr int kOaepOverhead = 42;

// The three deleters reach the library without a null test. That holds because a handle exists
// only after a non-null library made it, and unique_ptr skips the deleter for a null handle.
struct PkeyDeleter {
    void operator()(EVP_PKEY* key) const { CryptoLibrary()->EVP_PKEY_free(key); }
};
struct PkeyContextDeleter {
    void operator()(EVP_PKEY_CTX* context) const { CryptoLibrary()->EVP_PKEY_CTX_free(context); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { CryptoLibrary()->BIO_free_all(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// The RSA private key of a PEM text, or null; the modulus size must suit the chunk layout.
Pkey ReadPrivateKey(const CryptoApi& crypto, const std::string& pem, int& modulusBytes) {
    // BIO_new_mem_buf takes an int length and reads a negative one as zero-terminated text. The
    // BIO points into pem without copying it, so pem must outlive the parsing.
    if (pem.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    Bio bio(crypto.BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return nullptr;
    Pkey key(crypto.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || crypto.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return nullptr;
    modulusBytes = crypto.EVP_PKEY_get_size(key.get());
    // A chunk carries modulusBytes - 42 bytes of text, which must be positive, and Blowfish chunks
    // have the same size, hence the multiple of 8. A 1024-bit key gives 128 bytes, so 86 of text.
    if (modulusBytes <= kOaepOverhead || modulusBytes % 8 != 0) return nullptr;
    return key;
}

PkeyContext OaepContext(const CryptoApi& crypto, EVP_PKEY* key, bool encrypt) {
    PkeyContext context(crypto.EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!context) return nullptr;
    // The operation is set before the padding, since OpenSSL refuses the padding setting on a
    // context without one. Results of 0 and below both count as failures.
    if ((encrypt ? crypto.EVP_PKEY_encrypt_init(context.get()) : crypto.EVP_PKEY_decrypt_init(context.get())) <= 0)
        return nullptr;
    if (crypto.EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0) return nullptr;
    return context;
}

std::string KeySlice(const std::string& pem) {
    // SliceFits must have passed first: substr throws for an offset past the end and quietly
    // shortens a slice that runs over it.
    return pem.substr(PackageScramble::kProtectedKeySliceOffset, PackageScramble::kProtectedKeySliceLength);
}

bool SliceFits(const std::string& pem) {
    return pem.size() >= static_cast<size_t>(PackageScramble::kProtectedKeySliceOffset +
                                             PackageScramble::kProtectedKeySliceLength);
}

}  // namespace

bool CPackageForm::UnpackProtectedSWF(std::unique_ptr<unsigned char[]>& buffer, int& length) const {
    const int stored = m_pSwf ? m_nSwfLength : 0;
    std::string pem(reinterpret_cast<const char*>(m_pKey.get()), static_cast<size_t>(m_nKeyLength));
    // Unscrambled in a local copy, because the stored key must stay as it is. IsProtected has to
    // be true on entry, otherwise there is no key to copy.
    PackageScramble::Position(PackageScramble::Kind::Key, reinterpret_cast<unsigned char*>(&pem[0]), pem.size());

    int k = 0;
    const CryptoApi* crypto = CryptoLibrary();
    Pkey key = crypto ? ReadPrivateKey(*crypto, pem, k) : nullptr;
    // Each step yields null when the one before failed, so the test of context covers a missing
    // library, an unreadable key and a refused setup. Past it, k is above 42 and can be divided
    // by.
    PkeyContext context = key ? OaepContext(*crypto, key.get(), false) : nullptr;
    if (!context || !SliceFits(pem)) {
        SecureWipe(pem);
        return false;
    }
    RUV::Encryption::Blowfish blowfish;
    std::string slice = KeySlice(pem);
    // ProtectSWF takes the same slice of the same PEM text, so both sides arrive at one Blowfish
    // key without storing it separately.
    blowfish.SetPassword(slice);
    SecureWipe(slice);
    SecureWipe(pem);

    std::string text;
    std::vector<unsigned char> work(static_cast<size_t>(k));
    // Bytes after the last whole chunk are ignored: 300 stored bytes with k = 128 give 2 chunks
    // and 44 left over.
    const int chunks = stored / k;
    bool ok = true;
    for (int i = 0; i < chunks && ok; ++i) {
        const unsigned char* chunk = m_pSwf.get() + static_cast<size_t>(i) * static_cast<size_t>(k);
        if (i % PackageScramble::kProtectedChunkPeriod == 0) {
            // The call reads the available room from produced and writes the size back, so it is
            // set anew for each RSA chunk.
            size_t produced = work.size();
            ok = crypto->EVP_PKEY_decrypt(context.get(), work.data(), &produced, chunk, static_cast<size_t>(k)) > 0;
            if (ok) text.append(reinterpret_cast<const char*>(work.data()), produced);
        } else {
            std::memcpy(work.data(), chunk, work.size());
            ok = blowfish.Decrypt(work.data(), static_cast<unsigned>(k));
            // A Blowfish chunk deciphers to the full k bytes, but its last 42 carry no text: 86 of
            // 128 are kept.
            if (ok) text.append(reinterpret_cast<const char*>(work.data()), static_cast<size_t>(k - kOaepOverhead));
        }
    }
    SecureWipe(work);
    if (!ok) {
        SecureWipe(text);
        return false;
    }
    std::string movie = Base64::decode(text);
    SecureWipe(text);
    std::unique_ptr<unsigned char[]> out(new unsigned char[static_cast<size_t>(stored) + (stored == 0 ? 1 : 0)]());
    // min bounds the copy by both sizes. For example, 16 chunks of 128 store 2048 bytes, while
    // their 1376 characters of Base64 decode to 1032 at most.
    std::memcpy(out.get(), movie.data(), std::min(movie.size(), static_cast<size_t>(stored)));
    buffer = std::move(out);
    length = stored;
    return true;
}

bool CPackageForm::ProtectSWF(const std::string& passphrase) {
    // Taken while the bytes are still plain, because the chunks will hide the fourth byte;
    // GetSWFVersion returns this value for protected forms.
    m_nSwfVersion = m_nSwfLength >= 4 ? m_pSwf[3] : 0;
    m_pKey.reset();
    m_nKeyLength = 0;
    auto fail = [this]() {
        // When a step fails, m_pSwf still holds unscrambled bytes, and a form without a key would
        // run them through the unscrambling. Dropping the movie too prevents that.
        m_pSwf.reset();
        m_nSwfLength = 0;
        m_pKey.reset();
        m_nKeyLength = 0;
        return false;
    };
    const CryptoApi* crypto = CryptoLibrary();
    if (passphrase.empty() || !crypto) return fail();

    // The bit count passes through a variable argument list and is read there as size_t, so the
    // cast has to stay.
    Pkey key(crypto->EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(1024)));
    if (!key) return fail();
    // Secure memory: the BIO's copy of the key text is wiped when it is freed.
    Bio bio(crypto->BIO_new(crypto->BIO_s_secmem()));
    if (!bio || crypto->PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                                              nullptr) != 1)
        return fail();
    char* pemData = nullptr;
    // What BIO_get_mem_data does.
    const long pemLength = crypto->BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, reinterpret_cast<char*>(&pemData));
    if (pemLength <= 0 || pemData == nullptr) return fail();
    std::string pem(pemData, static_cast<size_t>(pemLength));
    int k = crypto->EVP_PKEY_get_size(key.get());
    PkeyContext context = OaepContext(*crypto, key.get(), true);
    if (!context || k <= kOaepOverhead || k % 8 != 0 || !SliceFits(pem)) {
        SecureWipe(pem);
        return fail();
    }
    RUV::Encryption::Blowfish blowfish;
    std::string slice = KeySlice(pem);
    blowfish.SetPassword(slice);
    SecureWipe(slice);

    const std::string text = Base64::encode(m_pSwf.get(), static_cast<size_t>(m_nSwfLength));
    const size_t piece = static_cast<size_t>(k - kOaepOverhead);
    // Rounded up so that a short last piece gets its own chunk: 1336 characters in pieces of 86
    // give (1336 + 85) / 86 = 16, the last holding 46. An empty text gives no pieces.
    const size_t pieces = (text.size() + piece - 1) / piece;
    std::vector<unsigned char> output;
    output.reserve(pieces * static_cast<size_t>(k));
    std::vector<unsigned char> work(static_cast<size_t>(k), 0);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t start = i * piece;
        const size_t size = std::min(piece, text.size() - start);
        if (i % PackageScramble::kProtectedChunkPeriod == 0) {
            std::vector<unsigned char> cipher(static_cast<size_t>(k));
            // OAEP yields k bytes even for a short piece. The check on produced keeps the chunks
            // evenly spaced, as the i * k addressing in UnpackProtectedSWF needs.
            size_t produced = cipher.size();
            if (crypto->EVP_PKEY_encrypt(context.get(), cipher.data(), &produced,
                                         reinterpret_cast<const unsigned char*>(text.data()) + start, size) <= 0 ||
                produced != static_cast<size_t>(k)) {
                SecureWipe(pem);
                return fail();
            }
            output.insert(output.end(), cipher.begin(), cipher.end());
        } else {
            // The bytes after the piece are filler: what the work buffer held before.
            std::memcpy(work.data(), text.data() + start, size);
            // All k bytes are encrypted, so this chunk is as long as an RSA one; k was checked
            // above to be a multiple of 8, which Encrypt requires.
            blowfish.Encrypt(work.data(), static_cast<unsigned>(k));
            output.insert(output.end(), work.begin(), work.end());
        }
    }
    if (output.size() > static_cast<size_t>(INT_MAX)) {
        SecureWipe(pem);
        return fail();
    }

    // The key is stored only after all chunks succeeded, so IsProtected does not turn true for a
    // movie that is half done.
    m_pKey.reset(new unsigned char[pem.size()]);
    std::memcpy(m_pKey.get(), pem.data(), pem.size());
    m_nKeyLength = static_cast<int>(pem.size());
    PackageScramble::Position(PackageScramble::Kind::Key, m_pKey.get(), pem.size());
    SecureWipe(pem);

    m_pSwf.reset(new unsigned char[output.size() + (output.empty() ? 1 : 0)]);
    if (!output.empty()) std::memcpy(m_pSwf.get(), output.data(), output.size());
    m_nSwfLength = static_cast<int>(output.size());
    return true;
}
