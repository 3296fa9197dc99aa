#pragma once
// Counts the threads this test process starts, for tests that check a path starts none.
// The test executable's own `pthread_create` stands before the C library's, so every thread
// (std::thread, the runtime's pools) passes through it; sanitizer builds intercept the
// same function themselves, and there the count is unavailable.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <optional>

namespace zel::test {

#if defined(ZEL_SANITIZED)
inline std::optional<std::uint64_t> threads_started() { return std::nullopt; }
#else
std::atomic<std::uint64_t>& thread_starts();
inline std::optional<std::uint64_t> threads_started() { return thread_starts().load(); }
#endif

} // namespace zel::test
