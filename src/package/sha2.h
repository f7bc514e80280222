// SHA-384 (FIPS 180-2) with the digest as lower-case hexadecimal text. The routines keep C++
// linkage inside a namespace: libcrypto exports functions of the same names, which C linkage
// would replace for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Sha2 {

constexpr size_t SHA384_DIGEST_LENGTH = 48;
// 96 hexadecimal characters and a zero byte.
constexpr size_t SHA384_DIGEST_STRING_LENGTH = 97;

struct SHA384_CTX {
    uint64_t state[8];
    uint64_t bitcount[2];
    uint8_t buffer[128];
};

void SHA384_Init(SHA384_CTX* context);
void SHA384_Update(SHA384_CTX* context, const uint8_t* data, size_t length);
// Writes the digest as text into buffer (SHA384_DIGEST_STRING_LENGTH bytes) and wipes the context.
char* SHA384_End(SHA384_CTX* context, char buffer[SHA384_DIGEST_STRING_LENGTH]);
// The raw digest, and wipes the context.
void SHA384_Final(uint8_t digest[SHA384_DIGEST_LENGTH], SHA384_CTX* context);

}  // namespace Sha2
