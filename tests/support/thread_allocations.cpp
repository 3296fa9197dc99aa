#include "support/thread_allocations.hpp"

#if defined(ZEL_SANITIZED)
namespace zel::test {
std::optional<std::uint64_t> allocations_here() { return std::nullopt; }
std::optional<std::uint64_t> allocations_of(const char*) { return std::nullopt; }
std::optional<double> cpu_us_of(const char*) { return std::nullopt; }
} // namespace zel::test
#else
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The C library's own allocator, under the names it exports for this purpose.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
}

namespace {

// One thread's count. A slot is free (tid 0) until a thread claims it at its first allocation,
// and free again when that thread ends.
struct Slot {
    std::atomic<pid_t> tid{0};
    std::atomic<std::uint64_t> count{0};
};

// Nothing here may allocate: it runs inside the allocator.
std::array<Slot, 2048> slots;
thread_local Slot* my_slot = nullptr;
pthread_key_t slot_key;
pthread_once_t key_once = PTHREAD_ONCE_INIT;

void free_slot(void* slot) {
    static_cast<Slot*>(slot)->tid.store(0, std::memory_order_release);
    my_slot = nullptr;
}

void make_key() { (void)pthread_key_create(&slot_key, free_slot); }

// The calling thread's slot, claimed at its first call (none when every slot is taken).
Slot* my_own_slot() noexcept {
    if (my_slot == nullptr) {
        const auto tid = static_cast<pid_t>(syscall(SYS_gettid));
        for (auto& s : slots) {
            pid_t free = 0;
            if (s.tid.load(std::memory_order_relaxed) != 0 ||
                !s.tid.compare_exchange_strong(free, tid, std::memory_order_acq_rel))
                continue;
            s.count.store(0, std::memory_order_relaxed);
            my_slot = &s;
            break;
        }
        if (my_slot == nullptr) return nullptr;
        (void)pthread_once(&key_once, make_key);
        (void)pthread_setspecific(slot_key, my_slot); // the first keys take no memory
    }
    return my_slot;
}

void count_allocation() noexcept {
    if (auto* s = my_own_slot()) s->count.fetch_add(1, std::memory_order_relaxed);
}

// The kernel's name of thread `tid` of this process, into `out` (empty when it has ended).
void name_of(pid_t tid, char (&out)[32]) {
    out[0] = '\0';
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", static_cast<int>(tid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const auto n = read(fd, out, sizeof out - 1);
    close(fd);
    if (n <= 0) return;
    out[n] = '\0';
    if (auto* end = std::strchr(out, '\n')) *end = '\0';
}

// Calls `each` with every live slot whose thread is named `name`; answers how many there were.
// A thread inherits its maker's name: asio's resolver thread, started from a worker, is named
// as the worker is.
template <class Each>
int slots_named(const char* name, Each each) {
    int n = 0;
    for (const auto& s : slots) {
        const auto tid = s.tid.load(std::memory_order_acquire);
        if (tid == 0) continue;
        char found[32];
        name_of(tid, found);
        if (std::strcmp(found, name) != 0) continue;
        each(s);
        ++n;
    }
    return n;
}

} // namespace

extern "C" {

void* malloc(std::size_t size) {
    count_allocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    count_allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
    count_allocation();
    return __libc_realloc(pointer, size);
}

void* reallocarray(void* pointer, std::size_t count, std::size_t size) {
    std::size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(pointer, bytes);
}

void* memalign(std::size_t alignment, std::size_t size) {
    count_allocation();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(std::size_t size) {
    count_allocation();
    return __libc_valloc(size);
}

} // extern "C"

namespace zel::test {

std::optional<std::uint64_t> allocations_here() {
    const auto* s = my_own_slot();
    if (s == nullptr) return std::nullopt;
    return s->count.load(std::memory_order_relaxed);
}

std::optional<std::uint64_t> allocations_of(const char* name) {
    std::uint64_t total = 0;
    if (slots_named(name, [&](const Slot& s) { total += s.count.load(std::memory_order_relaxed); }) == 0)
        return std::nullopt;
    return total;
}

std::optional<double> cpu_us_of(const char* name) {
    double total = 0;
    const int n = slots_named(name, [&](const Slot& s) {
        // The thread's own CPU clock, as the C library builds it for pthread_getcpuclockid.
        const auto clock = static_cast<clockid_t>((~static_cast<unsigned>(s.tid.load())) << 3 | 6);
        timespec ts{};
        if (clock_gettime(clock, &ts) == 0)
            total += static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
    });
    if (n == 0) return std::nullopt;
    return total;
}

} // namespace zel::test
#endif
