/*
 * Keeps each event in the order the senders took the lock, with its payload already serialised, so
 * a test can check from one thread what others sent.
 */
#include "lib/events.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zel::lib {

void RecordingSink::emit(std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    sent_.push_back({"", std::string(event), payload.dump()});
}

void RecordingSink::emit_to(std::string_view label, std::string_view event, const Json& payload) {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::string(label), std::string(event), payload.dump()});
}

std::vector<RecordingSink::Sent> RecordingSink::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// Compares the name alone: an event sent to every window and one sent to a single label both
// count.
std::size_t RecordingSink::count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(sent_.begin(), sent_.end(), [&](const Sent& s) { return s.event == event; }));
}

void RecordingSink::clear() {
    std::lock_guard lock(mutex_);
    sent_.clear();
}

} // namespace zel::lib
