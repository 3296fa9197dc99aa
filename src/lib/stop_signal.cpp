#include "lib/stop_signal.hpp"

#include "lib/clock.hpp"

namespace zel::lib {

std::shared_ptr<StopSignal> StopSignal::make() { return std::shared_ptr<StopSignal>(new StopSignal()); }

void StopSignal::request() noexcept {
    flag_.store(true, std::memory_order_release);
    std::lock_guard lock(mutex_);
    wake_.notify_all();
}

bool StopSignal::sleep_for(std::chrono::milliseconds d) {
    if (requested()) return false;
    auto current = clock_ptr();
    std::unique_lock lock(mutex_);
    if (!current->is_virtual()) {
        auto deadline = current->steady_now() + d;
        wake_.wait_until(lock, deadline, [&] { return requested(); });
        return !requested();
    }
    // On a virtual clock the sleep ends when a test advances past the deadline.
    auto due = std::make_shared<bool>(false);
    lock.unlock();
    auto& manual = static_cast<ManualClock&>(*current);
    const auto waiter = manual.at(d, [self = shared_from_this(), due] {
        std::lock_guard inner(self->mutex_);
        *due = true;
        self->wake_.notify_all();
    });
    lock.lock();
    wake_.wait(lock, [&] { return *due || requested(); });
    const bool stopped = requested() && !*due;
    lock.unlock();
    if (stopped) manual.cancel(waiter); // a sleep cut short leaves no waiter behind
    return !requested();
}

} // namespace zel::lib
