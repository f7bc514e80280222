// libFuzzer target: JSON text parsed into a variant, written by the project's writer, parsed and
// written again; the second text must be the first written one (the writer's output is a fixed
// point of the parser).
#include "core/variant.h"
#include "support/fuzzseeds.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    qelVariant first = qelVariantDeStringify(text.c_str());
    const std::string written = qelVariantStringify(first);
    qelVariant second = qelVariantDeStringify(written.c_str());
    const std::string again = qelVariantStringify(second);
    qelVariantFree(first);
    qelVariantFree(second);
    if (again != written) {
        std::fprintf(stderr, "written: %s\nagain:   %s\n", written.c_str(), again.c_str());
        std::abort();
    }
    return 0;
}

QEL_FUZZ_SEED_MAIN((std::vector<std::string>{
    "[\"qel.FTP.login\", 0, \"user\", \"p\\u00e4ss\"]",
    "{ \"a\": 1, \"b\": [ 1.5, -2e300, true, false, null ], \"c\": { } }",
    "\"\\/ \\\" \\\\ \\b \\f \\n \\r \\t \\u0001 \\ud83d\\ude00\"",
    "[ 9007199254740993, -9223372036854775808, 1e-320, 0.1 ]",
    "[[[[[[[[[[]]]]]]]]]]",
}))
