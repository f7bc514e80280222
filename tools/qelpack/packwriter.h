// The package writer of the project's tools: writes "qel.dat" records field by field, from its
// own description of the format, so that a round trip through it and the runtime's reader checks
// both. It shares only the scrambling routines and constants with the reader; its ciphers
// (protected movies, kind-1 secure strings) are OpenSSL's own Blowfish and RSA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct json_object;

namespace qelpack {

// Little-endian primitives of the package file.
class RecordWriter {
public:
    void Int(int32_t value);
    void UInt(uint32_t value);
    void Bool(bool value) { Int(value ? 1 : 0); }
    // int n = UTF-8 length, then the scrambled bytes; "" writes n = 0 (the reader keeps the value).
    void String(const std::string& utf8);
    // n = 0: the reader keeps the previous value (a named list's previous name).
    void KeepString() { Int(0); }
    // An explicitly empty string: n = 1 and a zero byte.
    void EmptyString();
    // int 0 (reserved), int n, n bytes scrambled as data.
    void DataRecord(const std::string& bytes);
    // int n (zlib length), int u, n bytes scrambled with the given addend (splash or movie).
    void PackedImage(uint8_t addend, const std::string& bytes, int unpackedOverride = kNoOverride);
    static constexpr int kNoOverride = -2147483647 - 1;
    // Kind 0: the plain text as a string. Kind 1: the ciphertext under the built-in key text.
    void EncString(const std::string& utf8, int kind);
    // Bytes as they stand.
    void Raw(const std::string& bytes) { m_bytes += bytes; }

    const std::string& Bytes() const { return m_bytes; }
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// Kind-1 ciphertext of a text (UTF-32LE units, a zero unit, zeros to a multiple of 8; Blowfish
// CBC, big-endian halves, zero iv, keyed with the first 72 hex characters of SHA-384(keyText)).
std::string SecureStringCipher(const std::string& utf8, const std::string& keyText);

// A protected movie: the chunks and the PEM key text (unscrambled). pemKey empty: a new
// RSA-1024 key. Throws std::runtime_error on failure.
struct ProtectedMovie {
    std::string chunks;
    std::string pem;
};
ProtectedMovie ProtectMovie(const std::string& swf, const std::string& pemKey = std::string());

// A whole package from a manifest (format: qelpack.cpp). Paths in the manifest are relative to
// baseDir. Throws std::runtime_error with a message on a bad manifest or an unreadable file.
std::string BuildPackage(json_object* manifest, const std::string& baseDir);
std::string BuildPackageFromFile(const std::string& manifestPath);

std::string ReadWholeFile(const std::string& path);
std::string ZlibCompress(const std::string& bytes);

}  // namespace qelpack
