// libFuzzer target: the SWF header reader over arbitrary bytes (plain and compressed bodies).
#include "core/swfheader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    swfHeader_t header;
    SwfHeader::GetSingleton().ParseBytes(data, size, header);
    return 0;
}
