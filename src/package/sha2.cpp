#include "package/sha2.h"

#include "package/securewipe.h"

#include <cstring>

namespace Sha2 {
namespace {

constexpr uint64_t K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

constexpr uint64_t kInitial384[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};

inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

void Transform(uint64_t state[8], const uint8_t block[128]) {
    uint64_t w[80];
    for (int t = 0; t < 16; ++t) {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b) v = (v << 8) | block[8 * t + b];
        w[t] = v;
    }
    for (int t = 16; t < 80; ++t) {
        const uint64_t s0 = Rotr(w[t - 15], 1) ^ Rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
        const uint64_t s1 = Rotr(w[t - 2], 19) ^ Rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 80; ++t) {
        const uint64_t t1 = h + (Rotr(e, 14) ^ Rotr(e, 18) ^ Rotr(e, 41)) + ((e & f) ^ (~e & g)) + K512[t] + w[t];
        const uint64_t t2 = (Rotr(a, 28) ^ Rotr(a, 34) ^ Rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    SecureWipe(w, sizeof w);
}

}  // namespace

void SHA384_Init(SHA384_CTX* context) {
    if (context == nullptr) return;
    std::memcpy(context->state, kInitial384, sizeof kInitial384);
    context->bitcount[0] = context->bitcount[1] = 0;
    std::memset(context->buffer, 0, sizeof context->buffer);
}

void SHA384_Update(SHA384_CTX* context, const uint8_t* data, size_t length) {
    if (context == nullptr || length == 0 || data == nullptr) return;
    size_t used = static_cast<size_t>((context->bitcount[0] >> 3) % 128);
    // 128-bit message length in bits: bitcount[0] low word, bitcount[1] high word.
    const uint64_t addedBits = static_cast<uint64_t>(length) << 3;
    context->bitcount[0] += addedBits;
    if (context->bitcount[0] < addedBits) ++context->bitcount[1];
    context->bitcount[1] += static_cast<uint64_t>(length) >> 61;
    while (length > 0) {
        const size_t take = length < 128 - used ? length : 128 - used;
        std::memcpy(context->buffer + used, data, take);
        used += take;
        data += take;
        length -= take;
        if (used == 128) {
            Transform(context->state, context->buffer);
            used = 0;
        }
    }
}

void SHA384_Final(uint8_t digest[SHA384_DIGEST_LENGTH], SHA384_CTX* context) {
    if (context == nullptr) return;
    size_t used = static_cast<size_t>((context->bitcount[0] >> 3) % 128);
    context->buffer[used++] = 0x80;
    if (used > 112) {
        std::memset(context->buffer + used, 0, 128 - used);
        Transform(context->state, context->buffer);
        used = 0;
    }
    std::memset(context->buffer + used, 0, 112 - used);
    for (int b = 0; b < 8; ++b) {
        context->buffer[112 + b] = static_cast<uint8_t>(context->bitcount[1] >> (56 - 8 * b));
        context->buffer[120 + b] = static_cast<uint8_t>(context->bitcount[0] >> (56 - 8 * b));
    }
    Transform(context->state, context->buffer);
    if (digest != nullptr) {
        for (size_t i = 0; i < SHA384_DIGEST_LENGTH; ++i)
            digest[i] = static_cast<uint8_t>(context->state[i / 8] >> (56 - 8 * (i % 8)));
    }
    SecureWipe(context, sizeof *context);
}

char* SHA384_End(SHA384_CTX* context, char buffer[SHA384_DIGEST_STRING_LENGTH]) {
    static const char kHex[] = "0123456789abcdef";
    if (context == nullptr || buffer == nullptr) return buffer;
    uint8_t digest[SHA384_DIGEST_LENGTH];
    SHA384_Final(digest, context);
    for (size_t i = 0; i < SHA384_DIGEST_LENGTH; ++i) {
        buffer[2 * i] = kHex[digest[i] >> 4];
        buffer[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    buffer[2 * SHA384_DIGEST_LENGTH] = '\0';
    SecureWipe(digest, sizeof digest);
    return buffer;
}

}  // namespace Sha2
