#pragma once
// The server's copy of meetings and rooms, for tests and the standalone program: the meeting
// upload with its segment batches from `lastSeq`, copies under another id (409), deleted copies
// (410) and refusals, the deletion of a copy, the sweep of deleted rooms, the rooms' state with
// their changes, enhanced notes (with the version check) and transcripts (one set for the room,
// else what the room's fullest uploaded copy holds), the tips of a meeting,
// a meeting's group, and the lists of meetings without project and group, of a group and of a
// project.
//
//   fake::SyncServer server(fake);                  // installs the routes
//   server.set_room("sala-1", {{"title", "Daily"}});
//   … the program uploads …
//   server.meeting("m1"); server.segment_count("m1"); server.batches();
#include "fake_backend.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::fake {

class SyncServer {
public:
    explicit SyncServer(FakeBackend& fake);

    // ---- what the server holds ----
    std::optional<nlohmann::ordered_json> meeting(const std::string& id) const;
    std::vector<std::string> meeting_ids() const;
    std::int64_t last_seq(const std::string& id) const;
    std::size_t segment_count(const std::string& id) const;
    std::vector<nlohmann::ordered_json> segments(const std::string& id) const;
    // The number of segments in each batch received, in order.
    std::vector<std::size_t> batches() const;
    // The room lists of the sweep's requests, in order.
    std::vector<std::vector<std::string>> sweeps() const;

    // ---- how it answers ----
    // Segments are counted but their bodies dropped (benchmarks).
    void keep_segments(bool keep);
    // The copy was deleted elsewhere: its uploads get 410.
    void delete_meeting(const std::string& id);
    // The server holds this meeting under another id: its uploads get 409 "copia_duplicada".
    void duplicate(const std::string& id, const std::string& existing_id);
    // Its uploads are refused with this status (0: accepted again).
    void refuse(const std::string& id, int status);
    // A copy the server already holds, with its segments up to `last_seq`.
    void hold(const std::string& id, nlohmann::ordered_json meeting, std::int64_t last_seq);

    // Rooms: their state (title, projectId, meetingTypeId, groupId, classificationHidden,
    // classifiedAt, enhancedNotes, enhancedAtMs, participants, …).
    void set_room(const std::string& room, nlohmann::ordered_json state);
    // Changes a room's state in place (a room not held yet starts as an empty object).
    void update_room(const std::string& room, const std::function<void(nlohmann::ordered_json&)>& change);
    std::optional<nlohmann::ordered_json> room(const std::string& room) const;
    void delete_room(const std::string& room);
    bool room_deleted(const std::string& room) const;
    void set_room_transcript(const std::string& room, nlohmann::ordered_json segments);
    void set_tips(const std::string& meeting_id, nlohmann::ordered_json tips);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
