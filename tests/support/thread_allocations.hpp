#pragma once
// Counts every heap allocation per thread, for the tests and benchmarks that check a real-time
// path (the mixer's tick on the runtime's audio lane, a capture callback) allocates nothing.
// The executable's own `malloc`, `calloc`, `realloc` and aligned forms stand before the C
// library's, so whatever allocates passes through them: `operator new`, asio's handler and
// coroutine-frame memory (which comes from `aligned_alloc`), the C libraries. Sanitizer builds
// intercept the same functions themselves, and there the count is unavailable.
//
//   auto before = test::allocations_of("zel-audio");
//   … fifty ticks …
//   EXPECT_EQ(test::allocations_of("zel-audio"), before);
#include <cstdint>
#include <optional>

namespace zel::test {

// Allocations the calling thread has made so far.
std::optional<std::uint64_t> allocations_here();

// Allocations made so far by the live threads named `name` (as the kernel reads it, at most 15
// characters), all of them together; nothing when no live thread of that name has allocated.
std::optional<std::uint64_t> allocations_of(const char* name);

// CPU time the live threads named `name` have spent, together, in microseconds; nothing when no
// live thread of that name has allocated.
std::optional<double> cpu_us_of(const char* name);

} // namespace zel::test
