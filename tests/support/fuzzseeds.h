// The seed writer half of a fuzz target: built with QEL_FUZZ_SEEDS, the target's source has a
// main that writes its seeds (made by the project's own writers) into the folder it is given.
#pragma once

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fuzzseeds {

inline void Write(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::ofstream(folder + "/" + name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteAll(const std::string& folder, const std::vector<std::string>& seeds) {
    for (size_t i = 0; i < seeds.size(); ++i) Write(folder, "seed" + std::to_string(i), seeds[i]);
}

}  // namespace fuzzseeds

// Defines main for the seed writer: SEEDS is an expression giving a std::vector<std::string>.
#ifdef QEL_FUZZ_SEEDS
#define QEL_FUZZ_SEED_MAIN(SEEDS)                                       \
    int main(int argc, char** argv) {                                   \
        if (argc != 2) {                                                \
            std::cerr << "usage: " << argv[0] << " DIR\n";              \
            return 2;                                                   \
        }                                                               \
        fuzzseeds::WriteAll(argv[1], SEEDS);                            \
        return 0;                                                       \
    }
#else
#define QEL_FUZZ_SEED_MAIN(SEEDS)
#endif
