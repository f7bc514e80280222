// The package's keyless scrambling. Every string and block of data in "qel.dat" is stored with
// each byte xor-ed with a value made from its position and the data's length; xor is its own
// inverse, so each routine both scrambles and unscrambles.
//
// THE CONSTANTS BELOW FIX THE FILE FORMAT: a package written with other values cannot be read.
// They also fix the layout of protected movies (chunk period and key slice offset). Change none
// of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PackageScramble {

// The multiplier shared by every kind.
constexpr uint8_t kMultiplier = 0x3B;

// One addend per kind of data.
enum class Kind : uint8_t {
    Data = 0x5A,    // module entries and embedded files
    Movie = 0xA7,   // a form's plain movie and its mask image
    Key = 0x1D,     // the key text of a protected movie
    Splash = 0xC4,  // the splash image
};
constexpr uint8_t kStringAddend = 0x6E;

// Protected movies: chunk i is RSA when i is a multiple of the period, Blowfish otherwise; the
// Blowfish key is the 32 characters of the PEM text from this offset (inside the first line of the
// key's Base64 body, past the DER prefix that every 1024-bit key shares).
constexpr int kProtectedChunkPeriod = 16;
constexpr int kProtectedKeySliceOffset = 48;
constexpr int kProtectedKeySliceLength = 32;

// Position-and-length rule: byte i ^= low byte of (n + addend + M * i), n = the stored length.
void Position(Kind kind, unsigned char* data, size_t length);
// The same rule for one byte at index i of data of n bytes (GetSWFVersion's version byte).
unsigned char PositionByte(Kind kind, unsigned char byte, size_t index, size_t length);
// Package strings: one byte per whole 512-byte block (at 513 * k), every byte of the tail.
void String(unsigned char* data, size_t length);

}  // namespace PackageScramble
