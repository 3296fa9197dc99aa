/*
 * Keeps the list of open room sockets, with one row per registration, under a single mutex. `open`
 * adds a row and returns an `Entry` that owns it; closing, overwriting or destroying the entry
 * removes the row by its id. Lookups search from the newest row back, so a later registration
 * hides an earlier one of the same holder until it is removed.
 */
#include "meetings/base/open_rooms.hpp"

#include <algorithm>

namespace zel::meetings {

// The source is left without a list, so its destructor removes nothing.
OpenRooms::Entry::Entry(Entry&& other) noexcept : rooms_(std::move(other.rooms_)), id_(other.id_) {}

OpenRooms::Entry& OpenRooms::Entry::operator=(Entry&& other) noexcept {
    if (this != &other) {
        // The entry's present row must go before its id is overwritten, or nothing could remove it
        // later.
        close();
        rooms_ = std::move(other.rooms_);
        id_ = other.id_;
    }
    return *this;
}

OpenRooms::Entry::~Entry() { close(); }

void OpenRooms::Entry::set_sender(std::optional<stt::TextSender> sender) {
    if (rooms_) rooms_->set_sender(id_, std::move(sender));
}

void OpenRooms::Entry::close() {
    // Moving the pointer out makes a second close do nothing, and the local copy keeps the list
    // alive during the removal.
    if (auto rooms = std::move(rooms_)) rooms->remove(id_);
}

OpenRooms::Entry OpenRooms::open(Holder holder, std::string meeting_id, std::optional<stt::TextSender> sender,
                                 std::function<void()> stop) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and are not reused, so a late call with an old id cannot touch a newer row.
    auto id = ++next_;
    rows_.push_back(Row{id, Open{holder, std::move(meeting_id), std::move(sender)}, std::move(stop)});
    return Entry(shared_from_this(), id);
}

// Answers a copy, so the caller can use it without the lock.
std::optional<OpenRooms::Open> OpenRooms::of(Holder holder) const {
    std::lock_guard lock(mutex_);
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        if (it->open.holder == holder) return it->open;
    return std::nullopt;
}

std::function<void()> OpenRooms::recording_stop(const std::string& meeting_id) const {
    std::lock_guard lock(mutex_);
    // Only the newest recording counts: with A registered and then B, asking for A gives nothing.
    for (auto it = rows_.rbegin(); it != rows_.rend(); ++it)
        if (it->open.holder == Holder::Recording) return it->open.meeting_id == meeting_id ? it->stop : nullptr;
    return nullptr;
}

void OpenRooms::set_sender(std::uint64_t id, std::optional<stt::TextSender> sender) {
    // Declared before the lock, so it is destroyed after the unlock: releasing the replaced sender
    // never runs under the mutex.
    std::optional<stt::TextSender> old;
    std::lock_guard lock(mutex_);
    for (auto& row : rows_) {
        if (row.id != id) continue;
        old = std::exchange(row.open.sender, std::move(sender));
        return;
    }
}

void OpenRooms::remove(std::uint64_t id) {
    std::vector<Row> gone; // released outside the lock
    std::lock_guard lock(mutex_);
    auto it = std::find_if(rows_.begin(), rows_.end(), [id](const Row& r) { return r.id == id; });
    if (it == rows_.end()) return;
    gone.push_back(std::move(*it));
    rows_.erase(it);
}

OpenRooms& open_rooms(const lib::AppHandle& app) { return *app.states().ensure<OpenRooms>(); }

} // namespace zel::meetings
