#include "lib/heap.hpp"

#include <malloc.h>

namespace zel::lib {

void map_large_blocks() {
    // Setting either threshold turns the allocator's own adjustment of both off.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(LARGE_BLOCK));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(LARGE_BLOCK));
}

void release_free_memory() { ::malloc_trim(0); }

} // namespace zel::lib
