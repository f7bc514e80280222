// A large buffer written once from its start (a command's output, a long reply) takes a page
// fault for every 4 KiB it reaches, which is most of the cost of filling it.
#pragma once

#include <cstddef>

namespace hugepages {

// Asks for transparent huge pages in the whole 2 MiB blocks of [data, data + size): a fill then
// takes one fault per 2 MiB. A hint only (nothing changes where the kernel has them off), to be
// given before the buffer's pages are first touched. Only for buffers of 32 MiB and more, which
// the allocator maps on their own: the heap that smaller ones may come from is left as it is.
void Prefer(char* data, size_t size);

}  // namespace hugepages
