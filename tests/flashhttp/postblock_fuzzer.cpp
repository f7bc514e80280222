// libFuzzer target: the header block and body of a post that the plug-in hands over.
#include "flashhost/flashhttp.h"
#include "support/fuzzseeds.h"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string block(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> headers;
    std::string body;
    flashhttp_detail::SplitPostBlock(block, headers, body);
    // Every byte is a header's or the body's: nothing is invented.
    size_t total = body.size();
    for (const std::string& header : headers) total += header.size();
    if (total > block.size()) __builtin_trap();
    flashhttp_detail::FixUpUrl(block.substr(0, std::min<size_t>(block.size(), 4096)), "/tmp");
    return 0;
}

QEL_FUZZ_SEED_MAIN((std::vector<std::string>{
    "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2",
    "X-One: 1\nX-Two: 2\n\nbody with\r\n\r\nblank lines",
    "no blank line at all",
    "\r\n\r\n",
    "http://127.0.0.1/a b#c?d=%zz",
}))
