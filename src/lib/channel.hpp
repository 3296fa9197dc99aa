#pragma once
// Bounded channels: how audio blocks, socket messages and events pass between tasks and
// threads. One receiver, any number of senders.
//
//   auto [tx, rx] = lib::channel<audio::Block>(64);
//   tx.try_send(block);                          // any thread, never waits: sent, full or closed
//   co_await tx.send(block);                     // waits for room; false once the receiver is gone
//   co_await tx.send_for(block, 500ms);          // waits at most that long on the one clock
//   while (auto b = co_await rx.receive()) …     // empty once every sender is gone and all is read
//
// Senders are copied freely; dropping the last one closes the channel for the receiver after
// what is queued. Dropping the receiver closes it for the senders and drops what was queued.
// A send that has to wait keeps its item; when it gives up (time out, receiver gone) the item
// is dropped. Items of one sender arrive in order.
//
// The lock inside is held for one push or pop, never across a wait; waiting tasks resume on
// their own executors. `ready_any` waits on several receivers at once.
//
// A channel whose senders run on real-time threads (a capture callback) is made with
// `Wakes::real_time`: a send that wakes the waiting receiver then only writes an eventfd,
// which the receiver's executor reads (no allocation on the sender's thread and no queueing on
// the runtime from there), and `tx.offer(item)` sends without waiting and keeps the item when
// there is no room. A task of the receiver's own runtime that sends under `WakeOnThisThread`
// (the mixer's tick) skips the eventfd: the receiver resumes after it on the same thread.
//
//   auto [tx, rx] = lib::channel<audio::Block>(64, lib::Wakes::real_time);
#include "lib/runtime.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <tuple>
#include <utility>
#include <vector>

namespace zel::lib {

enum class SendStatus {
    sent,
    full,   // no room (try_send), or none came within the limit (send_for)
    closed, // the receiver is gone
};

// How a send wakes the receiver waiting for it.
enum class Wakes {
    queued,    // the wake is queued on the receiver's executor from the sender's thread
    real_time, // the sender writes an eventfd that the receiver's executor reads
};

// While one lives, a receiver that a send on this thread wakes resumes after the current
// handler on this same thread (when it runs the receiver's loop: a worker, the audio lane)
// rather than waking another: for a task that hands an item on and then goes back to waiting
// at once, such as a pump, whose thread is awake anyway. Never keep one across a `co_await`.
//
//   {
//       lib::WakeOnThisThread here;
//       status = target.offer(block);
//   }
class WakeOnThisThread;

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

using Wake = std::function<void()>;

// The eventfd of a real-time channel. `ring` may be called from any thread at any time: it
// writes the eventfd, takes no lock and allocates nothing. From `arm` on, each ring runs
// `relay` on the given executor (rings that come before it ran make one run), and counts as
// the runtime's work until it has, so `settle` sees no gap between the ring and the wake.
class RealTimeBell {
public:
    RealTimeBell(); // throws std::system_error when no eventfd can be made
    ~RealTimeBell();
    RealTimeBell(const RealTimeBell&) = delete;
    RealTimeBell& operator=(const RealTimeBell&) = delete;

    void ring() noexcept;
    // The first call arms the bell; later calls do nothing. Called by the receiving side only.
    void arm(asio::any_io_executor ex, std::function<void()> relay);
    bool armed() const { return armed_; }

private:
    struct Watch;
    bool armed_ = false;
    std::shared_ptr<Watch> watch_;
};

// Set while the wakes this thread causes should resume their receivers as continuations: after
// the current handler, on this thread, instead of waking another thread (`WakeOnThisThread`).
inline thread_local bool wake_here = false;

// Wraps an asio completion handler so that calling the result resumes the handler on its own
// executor with `args`. Called at most once.
template <class Handler, class... Args>
std::function<void(Args...)> resume_later(Handler&& handler) {
    auto cell = std::make_shared<std::optional<std::decay_t<Handler>>>(std::forward<Handler>(handler));
    return [cell](Args... args) {
        if (!*cell) return;
        auto h = std::move(**cell);
        cell->reset();
        auto ex = asio::get_associated_executor(h);
        auto resume = [h = std::move(h), args...]() mutable { std::move(h)(args...); };
        if (wake_here) asio::defer(ex, std::move(resume));
        else asio::post(ex, std::move(resume));
    };
}

// The wait of a channel's one receiver, parked in the channel: the handler waits in place and
// the wake that resumes it holds one pointer, so a receiver's wait allocates nothing (a pump on
// the audio lane waits fifty times a second). A handler too large for the place goes through
// `resume_later` instead.
class ParkedWait {
public:
    ParkedWait() = default;
    ~ParkedWait() { drop(); }
    ParkedWait(const ParkedWait&) = delete;
    ParkedWait& operator=(const ParkedWait&) = delete;

    template <class Handler>
    static constexpr bool fits = sizeof(Handler) <= 64 && alignof(Handler) <= alignof(std::max_align_t);

    template <class Handler>
    void park(Handler handler) {
        ::new (static_cast<void*>(place_)) Handler(std::move(handler));
        resume_ = [](void* place) {
            auto& parked = *static_cast<Handler*>(place);
            Handler h(std::move(parked));
            parked.~Handler();
            auto ex = asio::get_associated_executor(h);
            auto resume = [h = std::move(h)]() mutable { std::move(h)(); };
            if (wake_here) asio::defer(ex, std::move(resume));
            else asio::post(ex, std::move(resume));
        };
        drop_ = [](void* place) { static_cast<Handler*>(place)->~Handler(); };
    }
    // Resumes the parked handler on its executor; the place is free again before it runs.
    void resume() {
        auto resume = std::exchange(resume_, nullptr);
        drop_ = nullptr;
        if (resume) resume(place_);
    }
    // Lets the parked handler go without resuming it.
    void drop() {
        auto drop = std::exchange(drop_, nullptr);
        resume_ = nullptr;
        if (drop) drop(place_);
    }

private:
    alignas(std::max_align_t) unsigned char place_[64];
    void (*resume_)(void*) = nullptr;
    void (*drop_)(void*) = nullptr;
};

template <class T>
class ChannelCore : public std::enable_shared_from_this<ChannelCore<T>> {
public:
    ChannelCore(std::size_t capacity, Wakes wakes) : slots_(capacity == 0 ? 1 : capacity) {
        if (wakes == Wakes::real_time) bell_ = std::make_unique<RealTimeBell>();
    }

    void add_sender() {
        std::lock_guard lock(mutex_);
        ++senders_;
    }

    void drop_sender() {
        Wake wake;
        bool ring = false;
        {
            std::lock_guard lock(mutex_);
            if (--senders_ == 0) ring = take_wake(wake);
        }
        wake_receiver(wake, ring);
    }

    void drop_receiver() {
        std::deque<Waiting> waiting;
        std::vector<std::optional<T>> items;
        bool parked = false;
        {
            std::lock_guard lock(mutex_);
            receiver_ = false;
            parked = clear_ready();
            waiting.swap(waiting_);
            items.swap(slots_); // released outside the lock
            count_ = 0;
        }
        if (parked) parked_.drop();
        for (auto& w : waiting) w.done(SendStatus::closed);
    }

    // Moves from `value` only when it was queued.
    SendStatus try_send(T&& value) {
        Wake wake;
        bool ring = false;
        {
            std::lock_guard lock(mutex_);
            if (!receiver_) return SendStatus::closed;
            if (count_ == slots_.size() || !waiting_.empty()) return SendStatus::full;
            push(std::move(value));
            ring = take_wake(wake);
        }
        wake_receiver(wake, ring);
        return SendStatus::sent;
    }

    // Queues `value` or, without room, keeps it with `done` until room comes (`sent`), the
    // receiver goes (`closed`) or `expire(id)` (`full`). Answers the waiting id, or 0 when
    // `done` was already called.
    std::uint64_t send_or_wait(T&& value, std::function<void(SendStatus)> done) {
        Wake wake;
        bool ring = false;
        SendStatus now;
        {
            std::lock_guard lock(mutex_);
            if (!receiver_) {
                now = SendStatus::closed;
            } else if (count_ < slots_.size() && waiting_.empty()) {
                push(std::move(value));
                ring = take_wake(wake);
                now = SendStatus::sent;
            } else {
                auto id = ++next_id_;
                waiting_.push_back({id, std::move(value), std::move(done)});
                return id;
            }
        }
        wake_receiver(wake, ring);
        done(now);
        return 0;
    }

    void expire(std::uint64_t id) {
        std::function<void(SendStatus)> done;
        {
            std::lock_guard lock(mutex_);
            for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
                if (it->id != id) continue;
                done = std::move(it->done);
                waiting_.erase(it); // its item is dropped here: the send gave up
                break;
            }
        }
        if (done) done(SendStatus::full);
    }

    std::optional<T> try_receive() {
        std::function<void(SendStatus)> done;
        std::optional<T> out;
        {
            std::lock_guard lock(mutex_);
            if (count_ == 0) return std::nullopt;
            out = std::move(slots_[head_]);
            slots_[head_].reset();
            head_ = (head_ + 1) % slots_.size();
            --count_;
            if (!waiting_.empty()) {
                push(std::move(waiting_.front().value));
                done = std::move(waiting_.front().done);
                waiting_.pop_front();
            }
        }
        if (done) done(SendStatus::sent);
        return out;
    }

    // Every sender is gone and nothing is left to read.
    bool finished() const {
        std::lock_guard lock(mutex_);
        return senders_ == 0 && count_ == 0;
    }

    bool ready() const {
        std::lock_guard lock(mutex_);
        return count_ > 0 || senders_ == 0;
    }

    bool receiver_gone() const {
        std::lock_guard lock(mutex_);
        return !receiver_;
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

    std::size_t capacity() const { return slots_.size(); }

    // Calls `wake` once when something can be read or every sender is gone (at once when that
    // is already so). One registration at a time: a new one replaces the last. On a real-time
    // channel the wake runs on `ex` (the waiting task's).
    void on_ready(Wake wake, const asio::any_io_executor& ex) {
        if (bell_ && !bell_->armed()) { // the relay is made once: a wait allocates nothing for it
            std::weak_ptr<ChannelCore> weak = this->shared_from_this();
            bell_->arm(ex, [weak] {
                if (auto core = weak.lock()) core->relay_wake();
            });
        }
        {
            std::lock_guard lock(mutex_);
            if (count_ == 0 && senders_ > 0) {
                ready_ = std::move(wake);
                rung_ = false;
                return;
            }
        }
        wake();
    }

    // The receiver's own wait (`Receiver::wait_ready`): `handler` is parked here until
    // `on_ready` wakes it.
    template <class Handler>
    void park_until_ready(Handler handler, const asio::any_io_executor& ex) {
        if constexpr (ParkedWait::fits<Handler>) {
            parked_.park(std::move(handler));
            on_ready(Wake(ResumeParked{this}), ex);
        } else {
            on_ready(resume_later<Handler>(std::move(handler)), ex);
        }
    }

    void forget_ready() {
        bool parked = false;
        {
            std::lock_guard lock(mutex_);
            parked = clear_ready();
        }
        if (parked) parked_.drop();
    }

private:
    struct Waiting {
        std::uint64_t id;
        T value;
        std::function<void(SendStatus)> done;
    };

    // Under the lock: the registered wake, to be called once the lock is released. On a
    // real-time channel it stays registered and the bell is rung instead (once per
    // registration): the receiver's executor takes it in `relay_wake`; but a send under
    // `WakeOnThisThread` (a task on the receiver's own thread) takes it at once, as a queued
    // channel does, and a ring already made finds nothing left to wake. True to ring.
    bool take_wake(Wake& wake) {
        if (!ready_) return false;
        if (!bell_ || wake_here) {
            wake = std::move(ready_);
            ready_ = nullptr;
            return false;
        }
        if (rung_) return false;
        rung_ = true;
        return true;
    }
    void wake_receiver(Wake& wake, bool ring) {
        if (ring) bell_->ring();
        else if (wake) wake();
    }
    // On the receiver's executor, after a ring.
    void relay_wake() {
        Wake wake;
        {
            std::lock_guard lock(mutex_);
            wake = std::move(ready_);
            ready_ = nullptr;
            rung_ = false;
        }
        if (!wake) return;
        // The relay's handler ends right after: the receiver continues on this thread.
        const bool before = wake_here;
        wake_here = true;
        wake();
        wake_here = before;
    }

    void push(T&& value) {
        slots_[(head_ + count_) % slots_.size()] = std::move(value);
        ++count_;
    }

    // The wake of a parked wait: one pointer, which `std::function` keeps without allocating.
    // Whoever takes it out of `ready_` owns the parked handler. (A sender that calls it holds
    // the channel.)
    struct ResumeParked {
        ChannelCore* core;
        void operator()() const { core->parked_.resume(); }
    };
    // Under the lock: drops the registered wake; true when it was a parked wait's, whose
    // handler the caller then drops (outside the lock).
    bool clear_ready() {
        const bool parked = ready_ && ready_.template target<ResumeParked>() != nullptr;
        ready_ = nullptr;
        return parked;
    }

    mutable std::mutex mutex_;
    std::vector<std::optional<T>> slots_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t senders_ = 0;
    bool receiver_ = true;
    Wake ready_;
    bool rung_ = false;
    std::deque<Waiting> waiting_;
    std::uint64_t next_id_ = 0;
    std::unique_ptr<RealTimeBell> bell_; // real-time channels only
    ParkedWait parked_;                  // the receiver's wait, while `ready_` holds its wake
};

} // namespace detail

class WakeOnThisThread {
public:
    WakeOnThisThread() noexcept : before_(detail::wake_here) { detail::wake_here = true; }
    ~WakeOnThisThread() { detail::wake_here = before_; }
    WakeOnThisThread(const WakeOnThisThread&) = delete;
    WakeOnThisThread& operator=(const WakeOnThisThread&) = delete;

private:
    bool before_;
};

template <class T>
class Sender {
public:
    // A sender of no channel: every send answers `closed`.
    Sender() = default;
    Sender(const Sender& other) : core_(other.core_) {
        if (core_) core_->add_sender();
    }
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { reset(); }

    // Lets go of the channel (the last sender to go closes it for the receiver).
    void reset() {
        if (auto core = std::move(core_)) core->drop_sender();
    }
    explicit operator bool() const { return core_ != nullptr; }

    SendStatus try_send(T value) const {
        if (!core_) return SendStatus::closed;
        return core_->try_send(std::move(value));
    }

    // Queues `value` when there is room now (`sent`); otherwise leaves it as it was (`full`,
    // `closed`). Never waits and makes nothing: the real-time threads' send.
    SendStatus offer(T& value) const {
        if (!core_) return SendStatus::closed;
        return core_->try_send(std::move(value));
    }

    // Waits for room as long as needed; false when the receiver is gone.
    asio::awaitable<bool> send(T value) const {
        auto status = co_await wait_send(std::move(value), std::nullopt);
        co_return status == SendStatus::sent;
    }

    // Waits at most `limit` (on the one clock) for room; the item is dropped when none came.
    asio::awaitable<SendStatus> send_for(T value, std::chrono::milliseconds limit) const {
        co_return co_await wait_send(std::move(value), limit);
    }

    // The receiver is gone.
    bool closed() const { return !core_ || core_->receiver_gone(); }
    // Items queued and not yet received.
    std::size_t size() const { return core_ ? core_->size() : 0; }

private:
    friend class Receiver<T>;
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity, Wakes wakes);
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
        core_->add_sender();
    }

    asio::awaitable<SendStatus> wait_send(T value, std::optional<std::chrono::milliseconds> limit) const {
        if (!core_) co_return SendStatus::closed;
        // With room now the item is queued at once: no waiter is made (the audio path's sends
        // allocate nothing). A full channel leaves `value` untouched.
        if (auto now = core_->try_send(std::move(value)); now != SendStatus::full) co_return now;
        auto core = core_;
        // Named, not a temporary of the co_await expression (GCC 12 would destroy it twice).
        auto initiation = [core, &value, limit](auto handler) {
            auto ex = asio::get_associated_executor(handler);
            auto id = core->send_or_wait(std::move(value),
                                         detail::resume_later<decltype(handler), SendStatus>(std::move(handler)));
            if (id == 0 || !limit) return;
            std::weak_ptr<detail::ChannelCore<T>> weak = core;
            call_after(ex, *limit, [weak, id] {
                if (auto c = weak.lock()) c->expire(id);
            });
        };
        auto status = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(SendStatus)>(
            std::move(initiation), asio::use_awaitable);
        co_return status;
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    // Closes the channel for the senders; what was queued is dropped.
    void reset() {
        if (auto core = std::move(core_)) core->drop_receiver();
    }
    explicit operator bool() const { return core_ != nullptr; }

    // The next item; empty once every sender is gone and everything queued was read.
    asio::awaitable<std::optional<T>> receive() {
        for (;;) {
            if (!core_) co_return std::nullopt;
            std::optional<T> item = core_->try_receive();
            if (item) co_return item;
            if (core_->finished()) co_return std::nullopt;
            co_await wait_ready();
        }
    }

    std::optional<T> try_receive() { return core_ ? core_->try_receive() : std::nullopt; }

    // Every sender is gone and nothing is left to read.
    bool finished() const { return !core_ || core_->finished(); }
    // Something can be read, or the channel has finished.
    bool ready() const { return !core_ || core_->ready(); }
    std::size_t size() const { return core_ ? core_->size() : 0; }
    std::size_t capacity() const { return core_ ? core_->capacity() : 0; }

    // A new sender of this channel (for an owner that hands out senders later).
    Sender<T> sender() const { return core_ ? Sender<T>(core_) : Sender<T>(); }

    // Waits until `ready()`.
    asio::awaitable<void> wait_ready() {
        if (!core_) co_return;
        auto core = core_;
        auto initiation = [core](auto handler) {
            asio::any_io_executor ex = asio::get_associated_executor(handler);
            core->park_until_ready(std::move(handler), ex);
        };
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(initiation), asio::use_awaitable);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity, Wakes wakes);
    template <class... Rs>
    friend asio::awaitable<void> ready_any(Rs&... receivers);
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity, Wakes wakes) {
    auto core = std::make_shared<detail::ChannelCore<T>>(capacity, wakes);
    return {Sender<T>(core), Receiver<T>(core)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
    return channel<T>(capacity, Wakes::queued);
}

// A receiver that never gets an item and finishes when `stop` is requested: waited on with
// `ready_any` beside a task's own inputs, it ends the wait at the application's end.
//
//   lib::Ending ending(app.runtime().root_stop());
//   co_await lib::ready_any(input, ending.receiver());
//   if (ending.ended()) co_return;
class Ending {
public:
    explicit Ending(std::stop_token stop) {
        auto [tx, rx] = channel<char>(1);
        receiver_ = std::move(rx);
        sender_ = std::move(tx);
        on_stop_ = std::make_unique<std::stop_callback<Drop>>(std::move(stop), Drop{&sender_});
    }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;

    Receiver<char>& receiver() { return receiver_; }
    bool ended() const { return receiver_.finished(); }

private:
    struct Drop {
        Sender<char>* sender;
        void operator()() const { sender->reset(); }
    };
    Receiver<char> receiver_;
    Sender<char> sender_;
    std::unique_ptr<std::stop_callback<Drop>> on_stop_; // first to go: no drop runs after it
};

// Waits until at least one of the receivers is `ready()`.
template <class... Rs>
asio::awaitable<void> ready_any(Rs&... receivers) {
    if ((receivers.ready() || ...)) co_return;
    // The cores are copied out before the first wake is registered: a receiver that is ready
    // by then resumes this task at once on another thread, which may end this frame while the
    // remaining receivers are still being told.
    auto initiation = [cores = std::make_tuple(receivers.core_...)](auto handler) {
        auto held = cores;
        auto ex = asio::get_associated_executor(handler);
        auto once = std::make_shared<std::once_flag>();
        auto resume = detail::resume_later<decltype(handler)>(std::move(handler));
        auto wake = [once, resume] { std::call_once(*once, resume); };
        std::apply([&](auto&... core) { (core->on_ready(wake, ex), ...); }, held);
    };
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(std::move(initiation), asio::use_awaitable);
    (receivers.core_->forget_ready(), ...);
}

} // namespace zel::lib
