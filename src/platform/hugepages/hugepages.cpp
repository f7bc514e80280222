#include "platform/hugepages/hugepages.h"

#include <sys/mman.h>

#include <cstdint>

namespace hugepages {

void Prefer(char* data, size_t size) {
    // The C library maps each request above 32 MiB on its own (its threshold rises no further).
    constexpr size_t kOwnMapping = size_t(32) << 20;
    if (size < kOwnMapping) return;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace hugepages
