#pragma once
// An asynchronous semaphore: tasks wait for a permit without holding a thread, in the order
// they asked. With one permit it is an asynchronous lock.
//
//   lib::Semaphore joins(1);
//   auto permit = co_await joins.acquire();   // waits while every permit is out
//   …                                         // the permit goes back when `permit` is dropped
//
// Built on the one bounded channel: a permit is an item queued in it, a waiting task a send
// that waits for room. Permits outlive the semaphore safely (they return to its channel).
#include "lib/channel.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace zel::lib {

class Semaphore {
    struct Core {
        Sender<char> taken;
        Receiver<char> returned;
    };

public:
    explicit Semaphore(std::size_t permits = 1) : core_(std::make_shared<Core>()) {
        auto [tx, rx] = channel<char>(permits == 0 ? 1 : permits);
        core_->taken = std::move(tx);
        core_->returned = std::move(rx);
    }

    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : core_(std::move(other.core_)) {}
        Permit& operator=(Permit&& other) noexcept {
            if (this != &other) {
                release();
                core_ = std::move(other.core_);
            }
            return *this;
        }
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        // Gives the permit back now (the next waiter gets it).
        void release() {
            if (auto core = std::move(core_)) (void)core->returned.try_receive();
        }
        explicit operator bool() const { return core_ != nullptr; }

    private:
        friend class Semaphore;
        explicit Permit(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        std::shared_ptr<Core> core_;
    };

    // Waits for a permit.
    asio::awaitable<Permit> acquire() {
        auto core = core_;
        (void)co_await core->taken.send(char{});
        co_return Permit(std::move(core));
    }

    // A permit when one is free now.
    std::optional<Permit> try_acquire() {
        if (core_->taken.try_send(char{}) != SendStatus::sent) return std::nullopt;
        return Permit(core_);
    }

    // Permits out (for tests and logs).
    std::size_t taken() const { return core_->returned.size(); }

private:
    std::shared_ptr<Core> core_;
};

} // namespace zel::lib
