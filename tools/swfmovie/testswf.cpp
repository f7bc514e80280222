#include "swfmovie/testswf.h"

#include "platform/swfformat/swfformat.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace testswf {

const char kScriptHeader[] = "standin-script 1";

namespace {

// DefineShape of one solid fill, the rectangle (0, 0)-(xmax, ymax) in twips, no lines.
std::vector<unsigned char> FillShape(int32_t xmax, int32_t ymax, uint32_t rgb) {
    std::vector<unsigned char> shape;
    swf::AppendU16(shape, kFillCharacterId);
    swf::AppendRect(shape, swf::RectBits(0, xmax, 0, ymax), 0, xmax, 0, ymax);
    shape.push_back(1);     // fill styles
    shape.push_back(0x00);  // solid
    shape.push_back(static_cast<unsigned char>(rgb >> 16));
    shape.push_back(static_cast<unsigned char>(rgb >> 8));
    shape.push_back(static_cast<unsigned char>(rgb));
    shape.push_back(0);  // line styles
    swf::BitWriter bits(shape);
    bits.WriteUB(1, 4);  // fill index bits
    bits.WriteUB(0, 4);  // line index bits
    // A style change: fill style 1 on the right of the path (its inside, going clockwise), pen at
    // the origin.
    bits.WriteUB(0, 1);
    bits.WriteUB(0b00101, 5);
    bits.WriteUB(1, 5);
    bits.WriteSB(0, 1);
    bits.WriteSB(0, 1);
    bits.WriteUB(1, 1);
    // Four straight edges: right, down, left, up.
    swf::WriteStraightEdge(bits, xmax, false);
    swf::WriteStraightEdge(bits, ymax, true);
    swf::WriteStraightEdge(bits, -xmax, false);
    swf::WriteStraightEdge(bits, -ymax, true);
    bits.WriteUB(0, 6);  // the end of the shape
    bits.Align();
    return shape;
}

}  // namespace

std::vector<unsigned char> MakeTestSwf(const MovieSpec& spec) {
    if (spec.width < 0 || spec.height < 0 || spec.width > 100000 || spec.height > 100000 || spec.version < 1 ||
        spec.version > 255 || spec.frameRate < 0 || spec.frameRate >= 256)
        throw std::invalid_argument("movie settings out of range");

    std::vector<unsigned char> body;
    const int32_t xmax = spec.width * 20, ymax = spec.height * 20;
    swf::AppendRect(body, swf::RectBits(0, xmax, 0, ymax), 0, xmax, 0, ymax);
    const int fixed = static_cast<int>(std::lround(spec.frameRate * 256.0));
    body.push_back(fixed & 0xff);         // fraction
    body.push_back((fixed >> 8) & 0xff);  // integer part
    swf::AppendU16(body, 1);              // frame count

    swf::AppendTag(body, 9,
                   {static_cast<unsigned char>(spec.rgb >> 16), static_cast<unsigned char>(spec.rgb >> 8),
                    static_cast<unsigned char>(spec.rgb)},
                   false);
    std::string script = spec.script;
    if (script.compare(0, sizeof kScriptHeader - 1, kScriptHeader) != 0)
        script = std::string(kScriptHeader) + "\n" + script;
    std::vector<unsigned char> data;
    swf::AppendU16(data, kScriptCharacterId);
    swf::AppendU32(data, 0);
    data.insert(data.end(), script.begin(), script.end());
    swf::AppendTag(body, 87, data, true);  // DefineBinaryData, always in the long form
    if (spec.fill) {
        // The edges' deltas take at most 17 bits (4-bit count plus 2).
        if (std::max(xmax, ymax) > 65535) throw std::invalid_argument("a filled stage is at most 3276 pixels a side");
        swf::AppendTag(body, 2, FillShape(xmax, ymax, spec.rgb), true);  // DefineShape
        // PlaceObject2: a new character at depth 1, no matrix (identity).
        swf::AppendTag(body, 26, {0x02, 1, 0, kFillCharacterId & 0xff, kFillCharacterId >> 8}, false);
    }
    swf::AppendTag(body, 1, {}, false);    // ShowFrame
    swf::AppendTag(body, 0, {}, false);    // End

    std::vector<unsigned char> movie = {static_cast<unsigned char>(spec.compressed ? 'C' : 'F'), 'W', 'S',
                                        static_cast<unsigned char>(spec.version)};
    swf::AppendU32(movie, static_cast<uint32_t>(body.size() + 8));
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
