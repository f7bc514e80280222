// A tiny writer of zip archives with stored entries, byte by byte, for archives that the
// toolkit's writer would not make (names that climb out, wrong checksums).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rawzip {

struct Entry {
    std::string name;  // as stored; a folder ends with "/"
    std::string data;
    bool badCrc = false;
};

inline void Put16(std::string& out, uint16_t v) {
    out += char(v & 0xff);
    out += char(v >> 8);
}
inline void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

inline std::string Build(const std::vector<Entry>& entries) {
    std::string out, central;
    for (const Entry& e : entries) {
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), uInt(e.data.size())));
        if (e.badCrc) crc ^= 0xdeadbeef;
        const uint32_t offset = uint32_t(out.size());
        auto common = [&](std::string& h) {
            Put16(h, 20);  // version needed
            Put16(h, 0);   // flags
            Put16(h, 0);   // stored
            Put16(h, 0);   // time
            Put16(h, 0x21);  // date: 1980-01-01
            Put32(h, crc);
            Put32(h, uint32_t(e.data.size()));
            Put32(h, uint32_t(e.data.size()));
            Put16(h, uint16_t(e.name.size()));
            Put16(h, 0);  // extra
        };
        Put32(out, 0x04034b50);
        common(out);
        out += e.name;
        out += e.data;

        Put32(central, 0x02014b50);
        Put16(central, 0x031e);  // made by Unix
        common(central);
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        const bool folder = !e.name.empty() && e.name.back() == '/';
        Put32(central, folder ? (040755u << 16) | 0x10 : (0100644u << 16));
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint16_t(entries.size()));
    Put16(out, uint16_t(entries.size()));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

inline void Write(const std::string& path, const std::vector<Entry>& entries) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << Build(entries);
}

}  // namespace rawzip
