// The two Base64 codecs of the runtime, both with the RFC 4648 alphabet, "=" padding and no
// line breaks.
//
// Base64::encode / Base64::decode carry the movie call protocol and protected movies. The
// decoder never fails: it stops at the first "=" in the third or fourth place of a group, reads
// every other byte outside the alphabet as 63 ("/") and tests no length.
//
// CyoEncode / CyoDecode work on caller-owned buffers for the Encryption module and report bad
// input by throwing std::runtime_error. The decoder accepts padding only in the last group, as
// "x=" "=" or "xy" "=", and rejects a length that is not a multiple of 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Base64 {
public:
    static std::string encode(const std::string& bytes);
    static std::string encode(const void* data, size_t length);
    static std::string decode(const std::string& text);
    static std::string decode(const char* text, size_t length);
};

namespace CyoEncode {
// 4 x ceil(length / 3): the exact number of characters Base64Encode writes.
size_t Base64EncodeGetLength(uint32_t length);
// Writes the characters of source to dest, without a terminating NUL; returns their number.
size_t Base64Encode(void* dest, const void* source, size_t length);
size_t Base32EncodeGetLength(uint32_t length);
size_t Base32Encode(void* dest, const void* source, size_t length);
}  // namespace CyoEncode

namespace CyoDecode {
// length / 4 x 3: enough room for Base64Decode's output.
size_t Base64DecodeGetLength(uint32_t length);
// Decodes length characters of source into dest; returns the number of decoded bytes.
size_t Base64Decode(void* dest, const void* source, size_t length);
}  // namespace CyoDecode
