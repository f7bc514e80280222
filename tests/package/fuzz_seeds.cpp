// Writes the seed corpora of the fuzz targets: packages of several record versions made by the
// project's writer (one with a protected movie), and plain and compressed SWF files.
//   fuzz_seeds_packages DIR, fuzz_seeds_swf DIR
#include "swfbytes.h"
#include "tools/qelpack/packwriter.h"

#include <json-c/json.h>

#include <fstream>
#include <iostream>
#include <string>

namespace {
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " DIR\n";
        return 2;
    }
    const bool wantPackages = std::string(QEL_SEED_KIND) == "packages";
    // The packages are written with a movie and a mask file beside them, which seed too.
    const std::string packages = argv[1], movies = argv[1];
    using namespace swfbytes;
    const std::string swfs[] = {
        Standard(false), Standard(true),
        Movie(8, Rect(20, 11020, 0, 8000), 0x1DF8, 2, Tag(2, std::string(70, 'x')) + Background(1, 2, 3)),
    };
    if (!wantPackages) {
        for (size_t i = 0; i < 3; ++i) Write(movies + "/seed" + std::to_string(i) + ".swf", swfs[i]);
        return 0;
    }
    Write(packages + "/movie.swf", swfs[0]);
    Write(packages + "/mask.bin", std::string(64, 'm'));
    for (int version : {1, 6, 15}) {
        const std::string manifest = R"({"version": )" + std::to_string(version) + R"(, "showSplash": true,
            "splash": {"text": "splash image bytes"}, "password": "pw", "askPassword": true,
            "modules": [{"text": "MZ"}], "files": [{"name": "f", "text": "file"}, {"keepName": true, "text": "g"}],
            "secureVars": [{"name": "s", "value": "v"}, {"name": "t", "value": "w", "kind": 1}],
            "globalVars": [{"name": "g", "value": "x", "kind": 1}],
            "forms": [{"name": "main", "movie": "movie.swf", "mask": "mask.bin", "title": "T"},
                      {"name": "p", "movie": "movie.swf", "protected": )" +
                                     std::string(version == 15 ? "true" : "false") + R"(}]})";
        json_object* json = json_tokener_parse(manifest.c_str());
        Write(packages + "/v" + std::to_string(version) + ".dat", qelpack::BuildPackage(json, packages));
        json_object_put(json);
    }
    return 0;
}
