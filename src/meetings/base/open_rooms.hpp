#pragma once
// The room sockets open on this machine for meetings, and who holds each: the running
// recording (at most one) and the shared note followed without recording (at most one).
// Whoever opens a room socket for a meeting registers it here and keeps the returned entry
// for as long as the socket is its own; dropping the entry takes it off the list.
//
//   // the recording, when it starts (its note sender comes with the socket, or later):
//   auto entry = meetings::open_rooms(app).open(meetings::Holder::Recording, meeting_id,
//                                               std::nullopt, [app] { /* stop the recording */ });
//   entry.set_sender(inputs.text);
//
// `meetings::send_to_room` picks the socket of a meeting from here (the recording's first);
// the shared note asks which meeting is recorded; a room that refuses a recording stops it
// through the stop function given here.
#include "lib/app_handle.hpp"
#include "stt/stt.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::meetings {

enum class Holder { Recording, Note };

class OpenRooms : public std::enable_shared_from_this<OpenRooms> {
public:
    struct Open {
        Holder holder = Holder::Note;
        std::string meeting_id;
        std::optional<stt::TextSender> sender; // the socket's text channel, if it has one yet
    };

    class Entry {
    public:
        Entry() = default;
        Entry(Entry&& other) noexcept;
        Entry& operator=(Entry&& other) noexcept;
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry();

        void set_sender(std::optional<stt::TextSender> sender);
        void close();

    private:
        friend class OpenRooms;
        Entry(std::shared_ptr<OpenRooms> rooms, std::uint64_t id) : rooms_(std::move(rooms)), id_(id) {}
        std::shared_ptr<OpenRooms> rooms_;
        std::uint64_t id_ = 0;
    };

    // Registers a room socket (a later registration of the same holder replaces the earlier
    // one while it stays registered).
    Entry open(Holder holder, std::string meeting_id, std::optional<stt::TextSender> sender,
               std::function<void()> stop = {});

    // The latest registration of that holder.
    std::optional<Open> of(Holder holder) const;
    // The stop function of the recording registered for that meeting, if any.
    std::function<void()> recording_stop(const std::string& meeting_id) const;

private:
    struct Row {
        std::uint64_t id;
        Open open;
        std::function<void()> stop;
    };
    void set_sender(std::uint64_t id, std::optional<stt::TextSender> sender);
    void remove(std::uint64_t id);

    mutable std::mutex mutex_;
    std::vector<Row> rows_;
    std::uint64_t next_ = 0;
};

// The application's list, made on first use.
OpenRooms& open_rooms(const lib::AppHandle& app);

} // namespace zel::meetings
