/*
 * Adds one to a shared counter at each pthread_create call, then forwards the call unchanged;
 * sanitized builds compile none of it.
 */
#include "support/threads_started.hpp"

#if !defined(ZEL_SANITIZED)
#include <dlfcn.h>

namespace zel::test {

std::atomic<std::uint64_t>& thread_starts() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

} // namespace zel::test

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this definition; calling pthread_create by name here would recurse
    // without end.
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // Counted before the call, so a start that fails counts too.
    zel::test::thread_starts().fetch_add(1, std::memory_order_relaxed);
    return real(thread, attr, start, arg);
}
#endif
