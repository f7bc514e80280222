// Zip archives for the qelcall tests:
//   zip_fixture climbing <archive>   writes entries "inside.txt", "../escaped.txt", "a/../../escaped2.txt"
//                                    (which the zip writer would never make)
//   zip_fixture list <archive>       prints "<flags in hex> <name>" for each central directory entry
#include "rawzip.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {
unsigned U16(const std::string& d, size_t o) { return unsigned(uint8_t(d[o])) | unsigned(uint8_t(d[o + 1])) << 8; }
unsigned U32(const std::string& d, size_t o) { return U16(d, o) | U16(d, o + 2) << 16; }

int List(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 22 || U32(d, d.size() - 22) != 0x06054b50) return 1;
    size_t at = U32(d, d.size() - 22 + 16);
    for (unsigned i = 0, n = U16(d, d.size() - 22 + 10); i < n && at + 46 <= d.size(); ++i) {
        const unsigned name = U16(d, at + 28), extra = U16(d, at + 30), comment = U16(d, at + 32);
        std::printf("%04x %s\n", U16(d, at + 8), d.substr(at + 46, name).c_str());
        at += 46 + name + extra + comment;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "climbing") {
        rawzip::Write(argv[2], {{"inside.txt", "inside"}, {"../escaped.txt", "out"}, {"a/../../escaped2.txt", "out"}});
        return 0;
    }
    if (mode == "list") return List(argv[2]);
    std::fprintf(stderr, "usage: zip_fixture climbing|list ARCHIVE\n");
    return 2;
}
