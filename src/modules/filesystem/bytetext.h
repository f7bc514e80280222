// The texts that stand for bytes: lower-case hexadecimal pairs, "|" lists and comma lists.
// Each parser appends to bytes what it read before the first bad item, so the caller sees the
// partial result that the commands keep.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ByteText {

// Two lower-case hexadecimal digits per byte, no separator: 0A FF 00 give "0aff00".
std::string ToHex(const uint8_t* data, size_t size);

// The forms of "qel.FileSystem.saveFileHEX". Without "|": pairs, each a hexadecimal number (an
// odd length reads nothing and fails). With "|": items split at every "|" (a trailing "|" adds
// none, an empty item fails), each a whole decimal number or else a hexadecimal one. Every
// value must lie in 0..255. True when every item was read.
bool ParseSaveHex(const wxString& text, std::vector<uint8_t>& bytes);

// The forms of "qel.FileSystem.BinaryFile.setData". Without "|": pairs as above, but the low 8
// bits of each are kept (a sign is allowed). With "|": every piece, also an empty trailing one,
// must be a whole decimal number in 0..255. True when every item was read.
bool ParseDataText(const wxString& text, std::vector<uint8_t>& bytes);

// The byte list of the fast path: pieces between commas (empty pieces skipped), each read the
// way wcstol reads a decimal number (leading white space and a sign allowed, reading stops at
// the first non-digit, no digits read 0, overflow saturates); the low 8 bits of each are kept.
// One pass over the text.
void ParseDecimalList(const wxString& text, std::vector<uint8_t>& bytes);
void ParseDecimalList(const char* text, size_t length, std::vector<uint8_t>& bytes);

// The reader of whole numbers the parsers share: the whole text must be one number in the base
// (leading white space, a sign and for base 16 a "0x" allowed), within the range of long.
bool ReadWholeNumber(const wxString& text, int base, long& value);

}  // namespace ByteText
