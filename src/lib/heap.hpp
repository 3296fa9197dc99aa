#pragma once
// How the process's heap gives memory back to the system.
//
//   lib::map_large_blocks();      // once, at the start of the program
//   lib::release_free_memory();   // after a large call has been answered
//
// The C library's allocator raises its threshold for mapping a block on its own each time such
// a block is freed (up to 32 MiB), so after one large call the next calls' frames, files and
// answers come from the arenas, where they stay once freed: each attachment read left tens of
// mebibytes behind. A fixed threshold keeps every large block in a mapping of its own, given
// back the moment it is freed; what smaller blocks leave free inside the arenas goes back with
// `release_free_memory`.
#include <cstddef>

namespace zel::lib {

// Blocks of this size and more are mapped on their own.
inline constexpr std::size_t LARGE_BLOCK = 1 << 20;

// Fixes the allocator's thresholds (for the whole process; call it before threads start).
void map_large_blocks();

// Gives the free pages of every arena back to the system (it walks the whole heap: call it
// after large work, off the asynchronous workers).
void release_free_memory();

} // namespace zel::lib
