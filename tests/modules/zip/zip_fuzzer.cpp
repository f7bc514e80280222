// libFuzzer target: an archive as a movie may name one (entry names, sizes, local and central
// headers), unpacked into a scratch folder that is emptied after each input.
#include "modules/zip/zipper.h"
#include "support/fuzzseeds.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Scratch {
    Scratch() {
        char name[] = "/tmp/qel-zip-fuzz-XXXXXX";
        if (mkdtemp(name)) folder = name;
    }
    ~Scratch() {
        if (!folder.empty()) fs::remove_all(folder);
    }
    std::string folder;
};

#ifdef QEL_FUZZ_SEEDS
// Archives made by the module's own packer from small folders.
std::vector<std::string> Seeds() {
    Scratch scratch;
    const std::string top = scratch.folder;
    fs::create_directories(top + "/a/sub/deeper");
    std::ofstream(top + "/a/one.txt") << "one";
    std::ofstream(top + "/a/sub/ü name#.txt") << std::string(500, 'x');
    std::ofstream(top + "/a/sub/deeper/empty");
    fs::create_directories(top + "/b");
    std::vector<std::string> seeds;
    Zipper zipper;
    for (const char* folder : {"a", "b"}) {
        const std::string archive = top + "/" + folder + ".zip";
        if (!zipper.Zip(archive, top + "/" + folder)) continue;
        std::ifstream in(archive, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Deflate expands up to a thousandfold: small archives keep each input quick.
    if (size > 16384) return 0;
    static const Scratch scratch;
    if (scratch.folder.empty()) return 0;
    const std::string archive = scratch.folder + "/in.zip";
    const std::string destination = scratch.folder + "/out";
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fs::create_directories(destination);
    Zipper zipper;
    zipper.Unzip(archive, destination);
    std::error_code error;
    fs::remove_all(destination, error);
    // Nothing may land beside the destination.
    for (const auto& item : fs::directory_iterator(scratch.folder, error)) {
        if (item.path().filename() != "in.zip") __builtin_trap();
    }
    return 0;
}

QEL_FUZZ_SEED_MAIN(Seeds())
