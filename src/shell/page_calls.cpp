/*
 * Limits the calls of one page that are in progress by the slots they hold. An accepted call joins
 * a queue; pump takes from its front, ties the slots to the call's responder and hands it on. The
 * answer frees the slots and posts another pump, until close sets the shared flag that stops both.
 */
#include "shell/page_calls.hpp"

#include <algorithm>
#include <utility>

namespace zel::shell {

void hold_slot(lib::Call& call, std::vector<lib::Semaphore::Permit> slots, std::shared_ptr<const std::atomic<bool>> gone) {
    // Shared, as answers are copied about; the last copy's end gives the slots back too.
    auto held = std::make_shared<std::vector<lib::Semaphore::Permit>>(std::move(slots));
    call.respond = [held, inner = std::move(call.respond)](lib::Reply reply) {
        if (inner) inner(std::move(reply));
        for (auto& slot : *held) slot.release();
    };
    call.page_gone = std::move(gone);
}

std::shared_ptr<PageCalls> PageCalls::make(Post post, HandOn hand_on, std::size_t in_flight, std::size_t waiting) {
    // make_shared cannot reach the private constructor, and pump's weak_from_this needs a
    // shared_ptr owner.
    return std::shared_ptr<PageCalls>(new PageCalls(std::move(post), std::move(hand_on), in_flight, waiting));
}

PageCalls::PageCalls(Post post, HandOn hand_on, std::size_t in_flight, std::size_t waiting)
    : post_(std::move(post)), hand_on_(std::move(hand_on)), slots_(in_flight), in_flight_limit_(in_flight),
      waiting_limit_(waiting) {}

void PageCalls::submit(lib::Call call) {
    if (*gone_) return;
    {
        std::lock_guard lock(mutex_);
        const bool room = waiting_.size() < waiting_limit_ && waiting_bytes_ + call.frame_bytes <= CALLS_WAITING_BYTES;
        // With the defaults, 512 calls waiting and all 32 slots taken, the next call is refused;
        // with a slot free it is still queued.
        if (!room && slots_.taken() >= in_flight_limit_) {
            if (call.respond) call.respond(lib::Reply{false, lib::Json(CALLS_REFUSED)});
            return;
        }
        waiting_bytes_ += call.frame_bytes;
        waiting_.push_back(std::move(call)); // behind the calls that already wait, in order
    }
    pump();
}

void PageCalls::pump() {
    while (!*gone_) {
        lib::Call next;
        {
            std::lock_guard lock(mutex_);
            if (waiting_.empty()) return;
            // As many slots as the call weighs, or it waits for more answers.
            std::vector<lib::Semaphore::Permit> slots;
            // A 9 MiB frame needs 9 / 4 + 1 = 3 slots. Without the cap, a call needing more than
            // the limit would block the queue forever.
            const auto need = std::min(slots_for(waiting_.front().frame_bytes), in_flight_limit_);
            while (slots.size() < need) {
                auto slot = slots_.try_acquire();
                if (!slot) return;
                slots.push_back(std::move(*slot));
            }
            next = std::move(waiting_.front());
            waiting_.pop_front();
            waiting_bytes_ -= next.frame_bytes;
            hold_slot(next, std::move(slots), gone_);
        }
        // Once answered, the slot is free: a call that waits may go (on the loop thread).
        next.respond = [weak = weak_from_this(), inner = std::move(next.respond)](lib::Reply reply) {
            // Runs hold_slot's wrapper first, so the slots are back before the posted pump looks
            // for them.
            inner(std::move(reply));
            if (auto self = weak.lock())
                self->post_([weak] {
                    if (auto again = weak.lock()) again->pump();
                });
        };
        // Called with mutex_ released, so hand_on_ may call submit or waiting without deadlock.
        hand_on_(std::move(next));
    }
}

void PageCalls::close() {
    *gone_ = true;
    // Declared outside the lock's scope, so the dropped calls are destroyed after mutex_ is
    // released.
    std::deque<lib::Call> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(waiting_);
        waiting_bytes_ = 0;
    }
}

// Counts slots, not calls: one 9 MiB call adds 3.
std::size_t PageCalls::in_flight() const { return slots_.taken(); }

std::size_t PageCalls::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

} // namespace zel::shell
