/*
 * Plays the server side of meeting sync: it takes uploaded meetings and their segments, keeps the
 * live rooms, and answers the lists, sweeps, transcripts and tips drawn from them. The constructor
 * installs routes that share one state with the public methods, and each side locks its mutex for
 * the whole of its work. A meeting has to be uploaded or put in place with hold before its
 * segments are accepted, and the answers carry the highest segment number so the client knows
 * where to go on. The test-side methods script refusals, deletions and room contents, and read
 * back what arrived.
 */
#include "sync_routes.hpp"

#include "replies.hpp"

#include "lib/clock.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace zel::fake {

using Json = nlohmann::ordered_json;

struct SyncServer::State {
    struct Copy {
        Json meeting;
        // Keyed by seq, so a segment sent twice replaces itself and reading goes in seq order
        // whatever the order of arrival.
        std::map<std::int64_t, Json> segments;
        std::int64_t last_seq = 0;
        // With segments kept this is the size of the map; otherwise it counts the items received,
        // repeats included.
        std::size_t count = 0;
    };
    mutable std::mutex mutex;
    std::map<std::string, Copy> meetings;
    // Outlives the erased copy, which is how a later upload of the same id is still answered 410.
    std::set<std::string> deleted;
    std::map<std::string, std::string> duplicates;
    std::map<std::string, int> refusals;
    std::map<std::string, Json> rooms;
    // A mark only: the room's state stays in `rooms`.
    std::set<std::string> deleted_rooms;
    std::map<std::string, Json> transcripts;
    std::map<std::string, Json> tips;
    // The number of items in each segment upload that found its meeting, in order of arrival.
    std::vector<std::size_t> batches;
    std::vector<std::vector<std::string>> sweeps;
    bool keep_segments = true;
};

namespace {

using replies::error;
using replies::ok;

// Bad JSON gives a discarded value instead of an exception, so the handlers' is_object tests turn
// it into a 400.
Json parse(const std::string& body) { return Json::parse(body, nullptr, false); }

using replies::text_of;

// The state of a room as the routes answer it (participants and transcript aside).
Json room_state(const Json& room) {
    Json out = Json::object();
    for (const auto& [k, v] : room.items())
        if (k != "participants") out[k] = v;
    return out;
}

} // namespace

SyncServer::SyncServer(FakeBackend& fake) : state_(std::make_shared<State>()) {
    auto s = state_;

    // The meeting, without its transcript: the answer is the highest segment the server holds.
    fake.route("POST", "/api/v1/meetings/sync", [s](const Request& r) {
        auto body = parse(r.body);
        if (!body.is_object() || text_of(body, "id").empty()) return error(400, "corpo_invalido");
        const auto id = text_of(body, "id");
        std::lock_guard lock(s->mutex);
        // The refusals go from deleted to duplicate to scripted status, and the first that applies
        // is the answer. They all come before the copy is looked up by operator[], so a refused
        // new meeting leaves no empty copy behind.
        if (s->deleted.contains(id)) return error(410, "apagada");
        if (auto d = s->duplicates.find(id); d != s->duplicates.end())
            return Reply::json(409, Json{{"error", "copia_duplicada"}, {"existingId", d->second}}.dump());
        if (auto f = s->refusals.find(id); f != s->refusals.end()) return error(f->second, "recusada");
        // Makes an empty copy for a new id, answered with lastSeq 0. For a known one only the
        // meeting is replaced, and its segments and last_seq stay.
        auto& copy = s->meetings[id];
        // The upload carries no group: the server keeps the one it placed the meeting in.
        if (copy.meeting.is_object() && copy.meeting.contains("groupId")) body["groupId"] = copy.meeting["groupId"];
        copy.meeting = std::move(body);
        return ok(Json{{"lastSeq", copy.last_seq}});
    });
    fake.route("POST", "/api/v1/meetings/sync/segments", [s](const Request& r) {
        auto body = parse(r.body);
        if (!body.is_object() || !body.contains("items") || !body["items"].is_array())
            return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex);
        auto it = s->meetings.find(text_of(body, "meetingId"));
        // Segments do not create a meeting; the meeting itself has to be there first.
        if (it == s->meetings.end()) return error(404, "nao_encontrada");
        auto& copy = it->second;
        s->batches.push_back(body["items"].size());
        for (auto& item : body["items"]) {
            auto seq = item.value("seq", std::int64_t{0});
            // Keeps the highest number, not the latest: 5, 3, 4 leaves 5. Gaps are not noticed.
            if (seq > copy.last_seq) copy.last_seq = seq;
            // For seqs 1, 2, 2 the count ends at 2 when segments are kept and at 3 when they are
            // only counted.
            if (s->keep_segments) {
                copy.segments[seq] = std::move(item);
                copy.count = copy.segments.size();
            } else {
                ++copy.count;
            }
        }
        return ok(Json{{"lastSeq", copy.last_seq}});
    });
    fake.route("DELETE", "/api/v1/meetings/sync", [s](const Request& r) {
        auto id = r.query_value("id").value_or("");
        std::lock_guard lock(s->mutex);
        // Leaves no mark in `deleted`, unlike delete_meeting, so the same id can be uploaded again
        // afterwards. A second DELETE gets 404.
        if (s->meetings.erase(id) == 0) return error(404, "nao_encontrada");
        return Reply::empty(204);
    });

    // The sweep: which of these rooms were deleted, and the state of the others.
    fake.route("POST", "/api/v1/meetings/deleted", [s](const Request& r) {
        auto body = parse(r.body);
        if (!body.is_object() || !body.contains("rooms") || !body["rooms"].is_array())
            return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex);
        std::vector<std::string> asked;
        Json deleted = Json::array(), rooms = Json::array();
        for (const auto& room : body["rooms"]) {
            // An entry that is not a text is noted as an empty id, so the recorded sweep has as
            // many entries as the request.
            auto id = room.is_string() ? room.get<std::string>() : std::string();
            asked.push_back(id);
            // The deletion mark wins over a state still held. A room the server does not know
            // appears in neither list.
            if (s->deleted_rooms.contains(id)) {
                deleted.push_back(id);
            } else if (auto it = s->rooms.find(id); it != s->rooms.end()) {
                Json state = Json{{"id", id}};
                // Needs a name of its own: items() refers to the object it is called on, and a
                // temporary could be gone before the loop runs.
                const Json fields = room_state(it->second);
                for (const auto& [k, v] : fields.items()) state[k] = v;
                rooms.push_back(std::move(state));
            }
        }
        s->sweeps.push_back(std::move(asked));
        return ok(Json{{"deleted", deleted}, {"rooms", rooms}});
    });

    // Rooms.
    fake.route("GET", "/api/v1/live/meetings/{room}", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        auto it = s->rooms.find(r.params.at("room"));
        // A deleted room looks the same as an unknown one here, though its state is still held.
        if (it == s->rooms.end() || s->deleted_rooms.contains(it->first)) return error(404, "sala_nao_encontrada");
        Json out = room_state(it->second);
        out["participants"] = it->second.value("participants", Json::array());
        return ok(out);
    });
    fake.route("PATCH", "/api/v1/live/meetings/{room}", [s, &fake](const Request& r) {
        auto body = parse(r.body);
        if (!body.is_object()) return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex);
        auto it = s->rooms.find(r.params.at("room"));
        if (it == s->rooms.end()) return error(404, "sala_nao_encontrada");
        bool classified = false;
        for (const auto& [k, v] : body.items()) {
            // Merges key by key, so fields not sent stay as they were and a null is stored as a
            // null.
            it->second[k] = v;
            if (k == "projectId" || k == "meetingTypeId" || k == "groupId") classified = true;
        }
        // Stamped after the loop, so it replaces any classifiedAt in the request. Sending one of
        // the three keys is enough, even with an unchanged value or null.
        if (classified) it->second["classifiedAt"] = std::to_string(fake.now_ms());
        return ok(room_state(it->second));
    });
    fake.route("PUT", "/api/v1/live/meetings/{room}/enhanced", [s, &fake](const Request& r) {
        auto body = parse(r.body);
        if (!body.is_object() || !body.contains("text")) return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex);
        auto it = s->rooms.find(r.params.at("room"));
        if (it == s->rooms.end()) return error(404, "sem_copia");
        auto& room = it->second;
        // Null until the room has an enhanced text; the first one is then accepted whatever base
        // it names.
        auto current = room.value("enhancedAtMs", Json(nullptr));
        // Without a base time the text replaces the room's (a new enhancement); with one, only
        // the version it was based on may be replaced.
        if (!current.is_null() && body.contains("baseAtMs") && body["baseAtMs"] != current) {
            // With 1000 stored, a base of 900 ends here and a base of 1000 goes through. The reply
            // brings the current text and time, which a new attempt can be based on.
            return Reply::json(409, Json{{"error", "melhorada_mudou"},
                                         {"enhancedNotes", room.value("enhancedNotes", "")},
                                         {"enhancedAtMs", current}}
                                        .dump());
        }
        std::int64_t at = fake.now_ms();
        // The time doubles as the version, so it must grow with each write: with 5000 stored and
        // the clock still at 5000 the new one is 5001. Equal times would let an outdated base pass
        // as current.
        if (current.is_number_integer()) at = std::max(at, current.get<std::int64_t>() + 1);
        room["enhancedNotes"] = body["text"];
        room["enhancedAtMs"] = at;
        return ok(Json{{"enhancedAtMs", at}});
    });
    // A room's transcript: the one set for it, else the segments uploaded by the copy of that
    // room holding the most (the machine that recorded it), at their absolute times.
    fake.route("GET", "/api/v1/live/meetings/{room}/transcript", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        const auto& room = r.params.at("room");
        if (auto it = s->transcripts.find(room); it != s->transcripts.end()) return ok(Json{{"segments", it->second}});
        const State::Copy* fullest = nullptr;
        for (const auto& [id, copy] : s->meetings) {
            const auto& m = copy.meeting;
            if (!m.is_object() || text_of(m, "liveMeetingId") != room) continue;
            // Compares the segments kept, not `count`, so copies received while keeping was off
            // bring nothing. On a tie the copy with the lower id stays.
            if (!fullest || copy.segments.size() > fullest->segments.size()) fullest = &copy;
        }
        Json segments = Json::array();
        if (fullest) {
            const auto started = fullest->meeting.value("startedAtMs", std::int64_t{0});
            for (const auto& [seq, item] : fullest->segments) {
                Json segment = {{"source", item.value("source", "them")}, {"text", item.value("text", "")}};
                // Copied only when they are texts, so a null speaker is left out of the answer.
                for (const char* key : {"speaker", "speakerLabel"})
                    if (item.contains(key) && item[key].is_string()) segment[key] = item[key];
                // Segment times count from the meeting's start: a start of 1000000 and an atMs of
                // 2500 give 1002500.
                segment["absMs"] = started + item.value("atMs", std::int64_t{0});
                segments.push_back(std::move(segment));
            }
        }
        return ok(Json{{"segments", segments}});
    });
    fake.route("GET", "/api/v1/meetings/{id}/tips", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        const auto& id = r.params.at("id");
        // Tips set by the test come first, then those in the uploaded meeting. An unknown meeting
        // gets an empty list, not a 404.
        if (auto it = s->tips.find(id); it != s->tips.end()) return ok(Json{{"tips", it->second}});
        if (auto m = s->meetings.find(id); m != s->meetings.end())
            return ok(Json{{"tips", m->second.meeting.value("tips", Json::array())}});
        return ok(Json{{"tips", Json::array()}});
    });

    // The server's lists of meetings: without project and group, of a group, of a project.
    auto listed = [s](const std::function<bool(const Json&)>& keep) {
        std::lock_guard lock(s->mutex);
        Json out = Json::array();
        for (const auto& [id, copy] : s->meetings) {
            const auto& m = copy.meeting;
            if (!m.is_object() || !keep(m)) continue;
            // A group id "g1" is answered as {"id":"g1"}, and anything but a text as null.
            auto group = m.value("groupId", Json(nullptr));
            out.push_back(Json{{"id", id},
                               {"title", m.value("title", "")},
                               {"startedAtMs", m.value("startedAtMs", std::int64_t{0})},
                               {"projectId", m.value("projectId", Json(nullptr))},
                               {"liveMeetingId", m.value("liveMeetingId", Json(nullptr))},
                               {"group", group.is_string() ? Json{{"id", group}} : Json(nullptr)}});
        }
        return ok(Json{{"meetings", out}});
    };
    // Makes a missing key, a null and a non-text all empty, so the unfiled list treats them alike.
    const auto field = [](const Json& m, const char* key) {
        auto v = m.value(key, Json(nullptr));
        return v.is_string() ? v.get<std::string>() : std::string();
    };
    // The two helpers are captured by value because the route outlives the constructor. The inner
    // filter may use references, as it runs only during this call.
    fake.route("GET", "/api/v1/meetings/unfiled", [listed, field](const Request&) {
        return listed([&](const Json& m) { return field(m, "projectId").empty() && field(m, "groupId").empty(); });
    });
    fake.route("GET", "/api/v1/groups/{id}/meetings", [listed, field](const Request& r) {
        const auto& group = r.params.at("id");
        // A group nobody uses gives an empty list with 200; the groups themselves are not kept
        // anywhere.
        return listed([&](const Json& m) { return field(m, "groupId") == group; });
    });
    fake.route("GET", "/api/v1/projects/{id}/meetings", [listed, field](const Request& r) {
        const auto& project = r.params.at("id");
        return listed([&](const Json& m) { return field(m, "projectId") == project; });
    });

    // A meeting's group: only a meeting the server holds can be placed.
    fake.route("PATCH", "/api/v1/meetings/{id}", [s](const Request& r) {
        auto body = parse(r.body);
        if (!body.is_object() || !body.contains("groupId")) return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex);
        auto it = s->meetings.find(r.params.at("id"));
        if (it == s->meetings.end()) return error(404, "nao_encontrada");
        // A null takes the meeting out of its group. Either value then survives later uploads,
        // since the sync route carries it over.
        it->second.meeting["groupId"] = body["groupId"];
        return ok(Json{{"meeting", it->second.meeting}});
    });
}

std::optional<Json> SyncServer::meeting(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->meetings.find(id);
    if (it == state_->meetings.end()) return std::nullopt;
    return it->second.meeting;
}

// Sorted by id, as the map holds them, not by arrival.
std::vector<std::string> SyncServer::meeting_ids() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    for (const auto& [id, copy] : state_->meetings) out.push_back(id);
    return out;
}

std::int64_t SyncServer::last_seq(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->meetings.find(id);
    // An unknown meeting gives 0, the same as one without segments; meeting() tells the two apart.
    return it == state_->meetings.end() ? 0 : it->second.last_seq;
}

std::size_t SyncServer::segment_count(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->meetings.find(id);
    return it == state_->meetings.end() ? 0 : it->second.count;
}

std::vector<Json> SyncServer::segments(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    std::vector<Json> out;
    auto it = state_->meetings.find(id);
    if (it == state_->meetings.end()) return out;
    // Only what was kept: empty for uploads made while keep_segments was off, even though
    // segment_count is above 0.
    for (const auto& [seq, segment] : it->second.segments) out.push_back(segment);
    return out;
}

std::vector<std::size_t> SyncServer::batches() const {
    std::lock_guard lock(state_->mutex);
    return state_->batches;
}

std::vector<std::vector<std::string>> SyncServer::sweeps() const {
    std::lock_guard lock(state_->mutex);
    return state_->sweeps;
}

void SyncServer::keep_segments(bool keep) {
    std::lock_guard lock(state_->mutex);
    // Affects later uploads only. Once keeping is on again, the next item sets the count back to
    // the number of segments really held.
    state_->keep_segments = keep;
}

void SyncServer::delete_meeting(const std::string& id) {
    std::lock_guard lock(state_->mutex);
    state_->deleted.insert(id);
    // Dropping the copy also makes further segment uploads for it end in 404, while the meeting
    // upload gets 410.
    state_->meetings.erase(id);
}

void SyncServer::duplicate(const std::string& id, const std::string& existing_id) {
    std::lock_guard lock(state_->mutex);
    // Looked at only by the meeting upload; a copy already held still takes segments.
    state_->duplicates[id] = existing_id;
}

void SyncServer::refuse(const std::string& id, int status) {
    std::lock_guard lock(state_->mutex);
    // Zero lifts the refusal; any other value is sent as the HTTP status.
    if (status == 0) {
        state_->refusals.erase(id);
    } else {
        state_->refusals[id] = status;
    }
}

// Puts a copy in place without the upload's checks. Segments and count stay as they are, so
// last_seq may name a number no stored segment has: with 40, the next meeting upload is told
// lastSeq 40.
void SyncServer::hold(const std::string& id, Json meeting, std::int64_t last_seq) {
    std::lock_guard lock(state_->mutex);
    auto& copy = state_->meetings[id];
    copy.meeting = std::move(meeting);
    copy.last_seq = last_seq;
}

void SyncServer::set_room(const std::string& room, Json state) {
    std::lock_guard lock(state_->mutex);
    // Replaces the whole state and leaves a deletion mark standing. Give it an object, as the
    // routes read it by key.
    state_->rooms[room] = std::move(state);
}

void SyncServer::update_room(const std::string& room, const std::function<void(Json&)>& change) {
    std::lock_guard lock(state_->mutex);
    auto& state = state_->rooms[room];
    // A room not seen before starts as null from operator[], and the callback is promised an
    // object to write into.
    if (!state.is_object()) state = Json::object();
    // Runs under the lock on the stored value itself, so the callback must not call the server's
    // own methods; the mutex cannot be taken twice.
    change(state);
}

std::optional<Json> SyncServer::room(const std::string& room) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->rooms.find(room);
    if (it == state_->rooms.end()) return std::nullopt;
    // A copy with the participants included, and returned for a deleted room too.
    return it->second;
}

void SyncServer::delete_room(const std::string& room) {
    std::lock_guard lock(state_->mutex);
    state_->deleted_rooms.insert(room);
}

bool SyncServer::room_deleted(const std::string& room) const {
    std::lock_guard lock(state_->mutex);
    return state_->deleted_rooms.contains(room);
}

void SyncServer::set_room_transcript(const std::string& room, Json segments) {
    std::lock_guard lock(state_->mutex);
    // From now on this is the room's whole transcript, and uploaded segments no longer show in it.
    state_->transcripts[room] = std::move(segments);
}

void SyncServer::set_tips(const std::string& meeting_id, Json tips) {
    std::lock_guard lock(state_->mutex);
    // The meeting need not be held by the server for its tips to be served.
    state_->tips[meeting_id] = std::move(tips);
}

} // namespace zel::fake
