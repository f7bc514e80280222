#include "modules/system/shelloutput.h"

#include "core/environment.h"
#include "launcher/launcher.h"

#include <cstring>

namespace {

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const unsigned char* p, size_t length) {
    const unsigned char* end = p + length;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) <= extra) return false;
        if (p[1] < low || p[1] > high) return false;
        for (size_t i = 2; i <= extra; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        p += extra + 1;
    }
    return true;
}

}  // namespace

std::string KeepUtf8Lines(std::string bytes) {
    size_t write = 0;
    size_t start = 0;
    const size_t size = bytes.size();
    while (start < size) {
        const void* found = std::memchr(bytes.data() + start, '\n', size - start);
        const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) + 1 : size;
        size_t length = end - start;
        if (const void* nul = std::memchr(bytes.data() + start, '\0', length))
            length = static_cast<size_t>(static_cast<const char*>(nul) - (bytes.data() + start));
        if (ValidUtf8(reinterpret_cast<const unsigned char*>(bytes.data() + start), length)) {
            if (write != start) std::memmove(&bytes[write], bytes.data() + start, length);
            write += length;
        }
        start = end;
    }
    bytes.resize(write);
    return bytes;
}

std::string RunShellForOutput(const std::string& command, size_t maxBytes) {
    if (command.empty()) return "";
    const launcher::Environment environment = ChildEnvironment();
    std::string output;
    if (!launcher::RunForOutput({"/bin/sh", "-c", command}, environment, maxBytes, output)) return "";
    return KeepUtf8Lines(std::move(output));
}
