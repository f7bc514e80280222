#include "swfmovie/testswf.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace testswf {

const char kScriptHeader[] = "standin-script 1";

namespace {

class BitWriter {
public:
    explicit BitWriter(std::vector<unsigned char>& out) : m_out(out) {}
    void Write(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_used == 0) m_out.push_back(0);
            if ((value >> i) & 1) m_out.back() |= static_cast<unsigned char>(0x80 >> m_used);
            m_used = (m_used + 1) % 8;
        }
    }

private:
    std::vector<unsigned char>& m_out;
    int m_used = 0;
};

void PutU16(std::vector<unsigned char>& out, uint32_t value) {
    out.push_back(value & 0xff);
    out.push_back((value >> 8) & 0xff);
}

void PutU32(std::vector<unsigned char>& out, uint32_t value) {
    PutU16(out, value & 0xffff);
    PutU16(out, value >> 16);
}

// Tags with a body of 63 bytes or more (and DefineBinaryData always) take the long header.
void PutTag(std::vector<unsigned char>& out, int code, const std::vector<unsigned char>& body, bool forceLong) {
    if (body.size() < 63 && !forceLong) {
        PutU16(out, (code << 6) | static_cast<uint32_t>(body.size()));
    } else {
        PutU16(out, (code << 6) | 0x3f);
        PutU32(out, static_cast<uint32_t>(body.size()));
    }
    out.insert(out.end(), body.begin(), body.end());
}

// Bits for a signed field holding 0..value.
int SignedBits(uint32_t value) {
    int bits = 1;
    while (value >> (bits - 1)) ++bits;
    return bits;
}

}  // namespace

std::vector<unsigned char> MakeTestSwf(const MovieSpec& spec) {
    if (spec.width < 0 || spec.height < 0 || spec.width > 100000 || spec.height > 100000 || spec.version < 1 ||
        spec.version > 255 || spec.frameRate < 0 || spec.frameRate >= 256)
        throw std::invalid_argument("movie settings out of range");

    std::vector<unsigned char> body;
    const uint32_t xmax = static_cast<uint32_t>(spec.width) * 20, ymax = static_cast<uint32_t>(spec.height) * 20;
    const int bits = SignedBits(xmax > ymax ? xmax : ymax);
    BitWriter rect(body);
    rect.Write(static_cast<uint32_t>(bits), 5);
    rect.Write(0, bits);
    rect.Write(xmax, bits);
    rect.Write(0, bits);
    rect.Write(ymax, bits);
    const int fixed = static_cast<int>(std::lround(spec.frameRate * 256.0));
    body.push_back(fixed & 0xff);         // fraction
    body.push_back((fixed >> 8) & 0xff);  // integer part
    PutU16(body, 1);                      // frame count

    PutTag(body, 9, {static_cast<unsigned char>(spec.rgb >> 16), static_cast<unsigned char>(spec.rgb >> 8),
                     static_cast<unsigned char>(spec.rgb)},
           false);
    std::string script = spec.script;
    if (script.compare(0, sizeof kScriptHeader - 1, kScriptHeader) != 0)
        script = std::string(kScriptHeader) + "\n" + script;
    std::vector<unsigned char> data;
    PutU16(data, kScriptCharacterId);
    PutU32(data, 0);
    data.insert(data.end(), script.begin(), script.end());
    PutTag(body, 87, data, true);
    PutTag(body, 1, {}, false);  // ShowFrame
    PutTag(body, 0, {}, false);  // End

    std::vector<unsigned char> movie = {static_cast<unsigned char>(spec.compressed ? 'C' : 'F'), 'W', 'S',
                                        static_cast<unsigned char>(spec.version)};
    PutU32(movie, static_cast<uint32_t>(body.size() + 8));
    if (!spec.compressed) {
        movie.insert(movie.end(), body.begin(), body.end());
        return movie;
    }
    uLongf packed = compressBound(body.size());
    std::vector<unsigned char> out(packed);
    if (compress2(out.data(), &packed, body.data(), body.size(), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    movie.insert(movie.end(), out.begin(), out.begin() + packed);
    return movie;
}

std::vector<unsigned char> MakeTestSwf(int version, int width, int height, uint32_t rgb, const std::string& script,
                                       bool compressed) {
    MovieSpec spec;
    spec.version = version;
    spec.width = width;
    spec.height = height;
    spec.rgb = rgb;
    spec.script = script;
    spec.compressed = compressed;
    return MakeTestSwf(spec);
}

bool WriteTestSwf(const std::string& path, const MovieSpec& spec) {
    const std::vector<unsigned char> movie = MakeTestSwf(spec);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = fwrite(movie.data(), 1, movie.size(), file) == movie.size();
    return fclose(file) == 0 && written;
}

}  // namespace testswf
