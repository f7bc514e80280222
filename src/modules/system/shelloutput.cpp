#include "modules/system/shelloutput.h"

#include "core/environment.h"
#include "core/utf8.h"
#include "launcher/launcher.h"

#include <cstring>

std::string KeepUtf8Lines(std::string bytes) {
    // Most output is text throughout: every line is kept as it is. (No UTF-8 sequence holds a
    // line feed, so the whole is UTF-8 exactly when each of its lines is.)
    if (!std::memchr(bytes.data(), '\0', bytes.size()) && IsUtf8(bytes.data(), bytes.size())) return bytes;
    size_t write = 0;
    size_t start = 0;
    const size_t size = bytes.size();
    while (start < size) {
        const void* found = std::memchr(bytes.data() + start, '\n', size - start);
        const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - bytes.data()) + 1 : size;
        size_t length = end - start;
        if (const void* nul = std::memchr(bytes.data() + start, '\0', length))
            length = static_cast<size_t>(static_cast<const char*>(nul) - (bytes.data() + start));
        if (IsUtf8(bytes.data() + start, length)) {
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
