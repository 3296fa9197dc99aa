#pragma once
// The calls one page has handed on and that are not answered yet. A page that sends faster than
// its calls are answered is held back, so that it cannot pile up work and memory in the core:
//  - the headless shell stops reading the page's socket while CALLS_IN_FLIGHT of its calls are
//    unanswered (`Session::run` takes a slot before each read, and more for a large frame), and
//    the page's sends wait in the transport;
//  - the GTK bridge cannot hold a message back: past CALLS_IN_FLIGHT the calls wait here, in
//    order, and are handed on as answers free slots; past CALLS_WAITING more (or
//    CALLS_WAITING_BYTES of frames), a call is answered at once with "ocupado".
// Every call still gets exactly one answer while its page lives. Once the page has gone (its
// socket closed, its window reloaded or closed), a call of it that has not started never runs
// (`lib::Call::page_gone`): those waiting here are dropped, and the dispatcher skips those it
// had not started yet.
#include "lib/invoke.hpp"
#include "lib/semaphore.hpp"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zel::shell {

inline constexpr std::size_t CALLS_IN_FLIGHT = 32;
// A call weighs one slot for each SLOT_BYTES of its frame (a file sent as base64 weighs more),
// so what a page's calls in flight hold stays near CALLS_IN_FLIGHT × SLOT_BYTES.
inline constexpr std::size_t SLOT_BYTES = 4 << 20;

// How many slots a call of a frame of `frame_bytes` takes (at least one, at most every slot).
constexpr std::size_t slots_for(std::size_t frame_bytes) {
    const std::size_t slots = frame_bytes / SLOT_BYTES + 1;
    return slots < CALLS_IN_FLIGHT ? slots : CALLS_IN_FLIGHT;
}
inline constexpr std::size_t CALLS_WAITING = 512;
inline constexpr std::size_t CALLS_WAITING_BYTES = 256 << 20;

// The answer to a call past every bound.
inline constexpr const char* CALLS_REFUSED = "ocupado";

// Makes `call` one of its page's calls in flight: `slots` go back at its first answer, or when
// the call is dropped unanswered; and the call does not start once `gone` is set.
void hold_slot(lib::Call& call, std::vector<lib::Semaphore::Permit> slots, std::shared_ptr<const std::atomic<bool>> gone);

// One page's calls where the transport cannot be paused (the GTK bridge). `submit` and `close`
// run on the loop thread; answers may come from any thread, and calls that waited are handed on
// through `post` (on the loop thread, like the messages themselves).
class PageCalls : public std::enable_shared_from_this<PageCalls> {
public:
    using Post = std::function<void(std::function<void()>)>;
    using HandOn = std::function<void(lib::Call)>;

    static std::shared_ptr<PageCalls> make(Post post, HandOn hand_on, std::size_t in_flight = CALLS_IN_FLIGHT,
                                           std::size_t waiting = CALLS_WAITING);

    // Hands `call` on now when a slot is free, keeps it waiting when none is, or refuses it.
    void submit(lib::Call call);
    // The page has gone: waiting calls are dropped unrun, and calls handed on but not started
    // never start.
    void close();

    std::size_t in_flight() const;
    std::size_t waiting() const;

private:
    PageCalls(Post post, HandOn hand_on, std::size_t in_flight, std::size_t waiting);
    // Hands on the calls that waited, while slots are free.
    void pump();

    Post post_;
    HandOn hand_on_;
    lib::Semaphore slots_;
    std::size_t in_flight_limit_;
    std::size_t waiting_limit_;
    std::shared_ptr<std::atomic<bool>> gone_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex mutex_;
    std::deque<lib::Call> waiting_;
    std::size_t waiting_bytes_ = 0;
};

} // namespace zel::shell
