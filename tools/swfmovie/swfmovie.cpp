// swfmovie: writes a test movie for the stand-in plug-in.
//
//   swfmovie [--version N] [--size WxH] [--rate FPS] [--bg RRGGBB] [--fill] [--compressed]
//            [--script FILE|-] [--text "one op\nanother op"] -o OUT.swf
//
// --fill covers the stage with a rectangle of the background colour.
// The script comes from FILE ("-" for standard input) or from --text, where "\n" separates
// lines; "standin-script 1" is put in front when it is missing.
#include "swfmovie/testswf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

int Usage() {
    std::cerr << "usage: swfmovie [--version N] [--size WxH] [--rate FPS] [--bg RRGGBB] [--fill] [--compressed]\n"
                 "                [--script FILE|-] [--text TEXT] -o OUT.swf\n";
    return 2;
}

bool ReadAll(std::istream& in, std::string& text) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool ParseInt(const char* text, int& value) {
    char* end = nullptr;
    const long number = strtol(text, &end, 10);
    if (end == text || *end) return false;
    value = static_cast<int>(number);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    testswf::MovieSpec spec;
    std::string output;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--compressed") {
            spec.compressed = true;
        } else if (arg == "--fill") {
            spec.fill = true;
        } else if (arg == "--version" && hasValue) {
            if (!ParseInt(argv[++i], spec.version)) return Usage();
        } else if (arg == "--size" && hasValue) {
            if (sscanf(argv[++i], "%dx%d", &spec.width, &spec.height) != 2) return Usage();
        } else if (arg == "--rate" && hasValue) {
            spec.frameRate = atof(argv[++i]);
        } else if (arg == "--bg" && hasValue) {
            char* end = nullptr;
            const char* text = argv[++i];
            spec.rgb = static_cast<uint32_t>(strtoul(text, &end, 16));
            if (strlen(text) != 6 || *end) return Usage();
        } else if (arg == "--script" && hasValue) {
            const std::string path = argv[++i];
            bool ok;
            if (path == "-") {
                ok = ReadAll(std::cin, spec.script);
            } else {
                std::ifstream in(path, std::ios::binary);
                ok = in && ReadAll(in, spec.script);
            }
            if (!ok) {
                std::cerr << "swfmovie: cannot read " << path << "\n";
                return 1;
            }
        } else if (arg == "--text" && hasValue) {
            spec.script = Unescape(argv[++i]);
        } else if (arg == "-o" && hasValue) {
            output = argv[++i];
        } else {
            return Usage();
        }
    }
    if (output.empty()) return Usage();
    try {
        if (!testswf::WriteTestSwf(output, spec)) {
            std::cerr << "swfmovie: cannot write " << output << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "swfmovie: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
