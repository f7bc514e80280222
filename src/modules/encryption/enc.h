// Enc: one "qel.Encryption" object. It holds no key: every operation makes its own cipher,
// so operations on one object may overlap.
//
// Text format: the text's UTF-8 bytes, one zero byte, zero bytes up to a multiple of 8, one
// CBC chain from an all-zero vector, then Base64.
//
// File format: the plain length (u32 little-endian), a reserved u32 0, then the plain data in
// blocks of 8 (the last one filled up with zero bytes), each block enciphered alone (ECB).
// Equal texts and equal blocks are visible in both formats; they are kept for the files and
// texts already stored in them.
//
// The file operations write the result to an exclusive temporary file "qel_enc..." (mode 0600)
// in the temporary folder, then copy it to a sibling temporary file of the destination and
// rename that over the destination, so the destination may be the source and a failure never
// leaves a half-written destination. Both temporary files are always removed.
#pragma once

#include "core/eventdispatcher.h"

#include <string>

class Enc : public EventDispatcher {
public:
    Enc(int formId, int instanceId) : EventDispatcher(formId, instanceId) {}
    ~Enc() override = default;

    // Keys, texts and paths are UTF-8 bytes. An empty result means failure.
    static std::string encryptString(const std::string& key, const std::string& text);
    static std::string decryptString(const std::string& key, const std::string& text);
    static bool encryptFile(const std::string& key, const std::string& source, const std::string& destination);
    static bool decryptFile(const std::string& key, const std::string& source, const std::string& destination);

    void SendCompleteEvent() const;
    void SendIOErrorEvent() const;
};
