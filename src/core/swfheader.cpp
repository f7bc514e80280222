#include "core/swfheader.h"

#include "core/sysfile2.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

// Most significant bit first, never past the end.
class BitReader {
public:
    BitReader(const unsigned char* data, size_t length) : m_data(data), m_length(length) {}

    bool Bits(int count, uint32_t& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_bit / 8 >= m_length) return false;
            const unsigned bit = (m_data[m_bit / 8] >> (7 - m_bit % 8)) & 1u;
            value = (value << 1) | bit;
            ++m_bit;
        }
        return true;
    }
    void Align() { m_bit = (m_bit + 7) / 8 * 8; }
    size_t BytePosition() const { return m_bit / 8; }

private:
    const unsigned char* m_data;
    size_t m_length;
    size_t m_bit = 0;
};

// zlib expands data by at most about 1032 to 1.
constexpr uint64_t kMaxInflateRatio = 1040;

bool ParseBody(const unsigned char* body, size_t size, int version, swfHeader_t& header) {
    BitReader bits(body, size);
    uint32_t width = 0;
    uint32_t field[4];
    if (!bits.Bits(5, width)) return false;
    for (uint32_t& value : field)
        if (!bits.Bits(static_cast<int>(width), value)) return false;
    bits.Align();
    size_t position = bits.BytePosition();
    if (size < position || size - position < 4) return false;
    const int frameRate = body[position + 1];
    const int frameCount = body[position + 2] | body[position + 3] << 8;
    position += 4;

    unsigned char red = 0, green = 0, blue = 0;
    while (position < size) {
        if (size - position < 2) return false;
        const unsigned tagHeader = body[position] | body[position + 1] << 8;
        position += 2;
        const unsigned code = tagHeader >> 6;
        uint64_t tagLength = tagHeader & 0x3F;
        if (tagLength == 0x3F) {
            if (size - position < 4) return false;
            tagLength = static_cast<uint64_t>(body[position]) | static_cast<uint64_t>(body[position + 1]) << 8 |
                        static_cast<uint64_t>(body[position + 2]) << 16 | static_cast<uint64_t>(body[position + 3]) << 24;
            position += 4;
        }
        if (code == 9) {
            if (tagLength < 3 || size - position < 3) return false;
            red = body[position];
            green = body[position + 1];
            blue = body[position + 2];
            break;
        }
        if (tagLength > size - position) return false;
        position += static_cast<size_t>(tagLength);
    }

    header.width = static_cast<int>(field[1] / 20) - static_cast<int>(field[0] / 20);
    header.height = static_cast<int>(field[3] / 20) - static_cast<int>(field[2] / 20);
    header.version = version;
    header.frameRate = frameRate;
    header.frameCount = frameCount;
    header.red = red;
    header.green = green;
    header.blue = blue;
    return true;
}

}  // namespace

SwfHeader& SwfHeader::GetSingleton() {
    static SwfHeader instance;
    return instance;
}

std::string SwfHeader::ReverseString(const std::string& text) { return std::string(text.rbegin(), text.rend()); }

bool SwfHeader::ParseBytes(const unsigned char* data, size_t length, swfHeader_t& header) {
    if (data == nullptr || length < 8) return false;
    const bool compressed = data[0] == 'C';
    if ((data[0] != 'F' && data[0] != 'C') || data[1] != 'W' || data[2] != 'S') return false;
    const int version = data[3];
    const uint64_t fileLength = static_cast<uint64_t>(data[4]) | static_cast<uint64_t>(data[5]) << 8 |
                                static_cast<uint64_t>(data[6]) << 16 | static_cast<uint64_t>(data[7]) << 24;
    const unsigned char* rest = data + 8;
    const size_t restLength = length - 8;
    // A file shorter than the length its header states is cut off.
    if (fileLength < 8) return false;
    if (!compressed) {
        if (fileLength - 8 > restLength) return false;
        return ParseBody(rest, static_cast<size_t>(fileLength - 8), version, header);
    }

    if (restLength == 0) return false;
    const uint64_t room = fileLength - 8;
    if (room == 0 || room > static_cast<uint64_t>(restLength) * kMaxInflateRatio + 64 || room > 0x7FFFFFFFu) return false;
    std::unique_ptr<unsigned char[]> body(new unsigned char[static_cast<size_t>(room)]);
    uLongf produced = static_cast<uLongf>(room);
    const int result = uncompress(body.get(), &produced, rest, static_cast<uLong>(restLength));
    // The stream must end, and fill exactly the length the header states.
    if (result != Z_OK || produced != room) return false;
    return ParseBody(body.get(), static_cast<size_t>(produced), version, header);
}

bool SwfHeader::Parse(const wxString& path, swfHeader_t& header) {
    std::unique_ptr<unsigned char[]> data;
    int length = 0;
    if (!CSysFile2::ReadToRamFromDisk(path, data, length) || !data) return false;
    return ParseBytes(data.get(), static_cast<size_t>(length), header);
}
