#include "alloc_failure.hpp"

#include <cstdlib>
#include <new>

namespace zel::test {
namespace {
thread_local int fail_in = 0;
} // namespace

void fail_next_allocation() { fail_in = 1; }

bool allocation_fails() { return fail_in > 0 && --fail_in == 0; }

} // namespace zel::test

void* operator new(std::size_t size) {
    if (zel::test::allocation_fails()) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
