// The SWF file format's building blocks, for every part that writes or reads movies (the SWF
// maker, the stand-in plug-in, the header reader, the tools): header-only, with nothing but zlib,
// so that a plug-in or a tool can use it without the rest of the package library.
//
// Integers are little-endian; bit fields are packed most significant bit first and a byte-aligned
// value after them starts at the next byte. A tag's record header is one 16-bit word,
// code * 64 + length, for a body below 63 bytes; otherwise code * 64 + 63 and a 32-bit length (the
// long form, which some tags take whatever their size). Codes are below 1024.
//
// Every read is bounds-checked against the length given: a short, damaged or lying input gives
// false, never a read past the end. How much a caller accepts (trailing bytes, a file shorter than
// it states, a size limit) stays the caller's choice: these pieces only report what they find.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace swf {

// ---- Writing ----

inline void AppendU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    AppendU16(out, value & 0xFFFF);
    AppendU16(out, value >> 16);
}

// Appends bit fields to a byte vector; the byte-aligned writes pad the bits first. The last
// partial byte is written by Align() or when the writer goes.
class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>& out) : m_out(out) {}
    ~BitWriter() { Align(); }
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // The low |bits| bits of value (0 to 32).
    void WriteUB(uint32_t value, int bits) {
        for (int bit = bits - 1; bit >= 0; --bit) {
            m_current = uint8_t(m_current << 1 | ((value >> bit) & 1));
            if (++m_used == 8) {
                m_out.push_back(m_current);
                m_current = 0;
                m_used = 0;
            }
        }
    }
    // Two's complement in |bits| bits: the value must fit (SignedBitCount), or it is cut to them.
    void WriteSB(int32_t value, int bits) { WriteUB(uint32_t(value), bits); }
    // Pads with zero bits to the byte boundary.
    void Align() {
        if (m_used) WriteUB(0, 8 - m_used);
    }
    void WriteU8(uint8_t value) {
        Align();
        m_out.push_back(value);
    }
    void WriteU16(uint16_t value) {
        Align();
        AppendU16(m_out, value);
    }
    void WriteU32(uint32_t value) {
        Align();
        AppendU32(m_out, value);
    }

private:
    std::vector<uint8_t>& m_out;
    uint8_t m_current = 0;
    int m_used = 0;
};

// The bits a signed field takes to hold value: 1 for 0, otherwise the bits of its magnitude plus
// one (for a negative value one more than the fewest, as writers of the format do).
inline int SignedBitCount(int64_t value) {
    if (value == 0) return 1;
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    int bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits + 1;
}

// A RECT: the 5-bit field width, then xMin, xMax, yMin, yMax in |bits| bits each (1 to 31),
// padded to the byte.
inline void WriteRect(BitWriter& writer, int bits, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    writer.WriteUB(uint32_t(bits), 5);
    writer.WriteSB(xMin, bits);
    writer.WriteSB(xMax, bits);
    writer.WriteSB(yMin, bits);
    writer.WriteSB(yMax, bits);
    writer.Align();
}

// The same, appended to out at a byte boundary.
inline void AppendRect(std::vector<uint8_t>& out, int bits, int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    BitWriter writer(out);
    WriteRect(writer, bits, xMin, xMax, yMin, yMax);
}

// The fewest bits (as SignedBitCount counts them) for all four values of a RECT.
inline int RectBits(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax) {
    int bits = 1;
    for (int32_t value : {xMin, xMax, yMin, yMax}) {
        const int count = SignedBitCount(value);
        if (count > bits) bits = count;
    }
    return bits;
}

// A straight edge record, horizontal or vertical, of delta twips (its field at least 2 bits).
inline void WriteStraightEdge(BitWriter& writer, int32_t delta, bool vertical) {
    int bits = SignedBitCount(delta);
    if (bits < 2) bits = 2;
    writer.WriteUB(1, 1);  // edge record
    writer.WriteUB(1, 1);  // straight
    writer.WriteUB(uint32_t(bits - 2), 4);
    writer.WriteUB(0, 1);  // not a general line
    writer.WriteUB(vertical ? 1 : 0, 1);
    writer.WriteSB(delta, bits);
}

// A record header: the short form for a length below 63 unless longForm, else the long form.
inline void AppendTagHeader(std::vector<uint8_t>& out, uint16_t code, uint32_t length, bool longForm) {
    if (length < 63 && !longForm) {
        AppendU16(out, uint32_t(code) << 6 | length);
    } else {
        AppendU16(out, uint32_t(code) << 6 | 63);
        AppendU32(out, length);
    }
}

// A whole tag: its record header and its body (below 4 GiB).
inline void AppendTag(std::vector<uint8_t>& out, uint16_t code, const std::vector<uint8_t>& body, bool longForm) {
    AppendTagHeader(out, code, uint32_t(body.size()), longForm);
    out.insert(out.end(), body.begin(), body.end());
}

// The length of a record header of a body of |length| bytes: 2, or 6 in the long form.
inline uint32_t TagHeaderLength(uint64_t length, bool longForm) { return length < 63 && !longForm ? 2 : 6; }

// ---- Reading ----

// The first 8 bytes of a file: "FWS" (plain) or "CWS" (zlib from byte 8 on), the version and the
// length of the whole file unpacked, as the file states it.
struct Signature {
    bool compressed = false;
    uint8_t version = 0;
    uint32_t fileLength = 0;
};
constexpr size_t kSignatureLength = 8;

// False for fewer than 8 bytes or another signature.
inline bool ReadSignature(const uint8_t* data, size_t length, Signature& signature) {
    if (data == nullptr || length < kSignatureLength) return false;
    if ((data[0] != 'F' && data[0] != 'C') || data[1] != 'W' || data[2] != 'S') return false;
    signature.compressed = data[0] == 'C';
    signature.version = data[3];
    signature.fileLength = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
    return true;
}

// Inflates a zlib stream into at most |room| bytes: true with out resized to what the stream
// gave once it ended; false when the stream is damaged, cut off or longer than room.
inline bool Inflate(const uint8_t* packed, size_t packedLength, size_t room, std::vector<uint8_t>& out) {
    out.resize(room);
    uLongf produced = uLongf(room);
    if (uncompress(out.data(), &produced, packed, uLong(packedLength)) != Z_OK) return false;
    out.resize(produced);
    return true;
}

// Most significant bit first, never past the end.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t length) : m_data(data), m_length(length) {}

    // False, with value undefined, when fewer than count bits (0 to 32) are left.
    bool ReadUB(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_bit / 8 >= m_length) return false;
            value = value << 1 | ((m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1u);
            ++m_bit;
        }
        return true;
    }
    void Align() { m_bit = (m_bit + 7) / 8 * 8; }
    // The byte the next aligned read starts at.
    size_t BytePosition() const { return (m_bit + 7) / 8; }

private:
    const uint8_t* m_data;
    size_t m_length;
    size_t m_bit = 0;
};

// A RECT as it stands: the field width and the four fields' raw bits (xMin, xMax, yMin, yMax).
struct Rect {
    int bits = 0;
    uint32_t field[4] = {};
    // Field i sign-extended from its width.
    int32_t Signed(int i) const {
        if (bits == 0) return 0;
        const uint32_t sign = uint32_t(1) << (bits - 1);
        return int32_t((field[i] ^ sign) - sign);
    }
};

// Reads a RECT from the start of data; false when it runs past the end. size is its length in
// bytes.
inline bool ReadRect(const uint8_t* data, size_t length, Rect& rect, size_t& size) {
    BitReader reader(data, length);
    uint32_t bits = 0;
    if (!reader.ReadUB(5, bits)) return false;
    rect.bits = int(bits);
    for (uint32_t& value : rect.field)
        if (!reader.ReadUB(rect.bits, value)) return false;
    size = reader.BytePosition();
    return true;
}

// The length in bytes of a RECT whose first byte is |first|.
inline size_t RectLength(uint8_t first) { return (5 + 4 * size_t(first >> 3) + 7) / 8; }

// One record header.
struct TagHeader {
    uint16_t code = 0;
    uint32_t length = 0;   // the body's length as the header states it
    bool longForm = false;
    size_t headerLength = 0;  // 2 or 6
};

// Reads the record header at data[at..length); false when the header itself runs past the end.
// Whether the body fits is the caller's check.
inline bool ReadTagHeader(const uint8_t* data, size_t length, size_t at, TagHeader& tag) {
    if (at > length || length - at < 2) return false;
    const uint32_t word = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8;
    tag.code = uint16_t(word >> 6);
    tag.length = word & 63;
    tag.longForm = tag.length == 63;
    tag.headerLength = 2;
    if (tag.longForm) {
        if (length - at - 2 < 4) return false;
        const uint8_t* p = data + at + 2;
        tag.length = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        tag.headerLength = 6;
    }
    return true;
}

}  // namespace swf
