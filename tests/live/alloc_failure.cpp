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
// The library's own nothrow allocations (temporary buffers of stable_sort, say) must come from
// the same heap the replaced deletes give back to.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (zel::test::allocation_fails()) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
