/*
 * Answers the live-meeting HTTP routes from a list of rooms held in memory, each paired with a
 * websocket room and a state record in SyncServer. A join finds or opens a room and returns its
 * socket's url and token; later heartbeats refresh the participant's flags and pick one audio
 * source. Further routes list the rooms, collect invitations and keep the shared note. The
 * handlers share one LiveRooms and hold its mutex while they touch rooms; changes of presence are
 * published to SyncServer.
 */
#include "live_routes.hpp"

#include "replies.hpp"

#include "auth/session.hpp"
#include "lib/clock.hpp"

#include <algorithm>
#include <cctype>

namespace zel::fake {

namespace {

using Json = nlohmann::ordered_json;

using replies::error;
using replies::ok;

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string iso_now(const FakeBackend& fake) { return lib::iso_utc(fake.now_ms()); }

using replies::optional_text;

using replies::text_at;

// Strict on type: a missing key, 1 or "true" counts as false, and so does a body that failed to
// parse, since that is not an object.
bool true_at(const Json& body, const char* key) {
    return body.is_object() && body.contains(key) && body[key].is_boolean() && body[key].get<bool>();
}

using replies::caller;

Json person(const LiveRooms::Participant& p) { return Json{{"email", p.email}, {"name", optional_text(p.name)}}; }

} // namespace

// Each request handler takes mutex_ itself. find(), participant(), open() and publish() expect it
// to be held already, and the pointers and references they return lead into the model's own lists,
// so they may be used only under that lock.
struct LiveRoutes {
    using Room = LiveRooms::Room;
    using Participant = LiveRooms::Participant;

    static Room* find(LiveRooms& live, const std::string& id) {
        for (auto& r : live.rooms_)
            if (r.id == id) return &r;
        return nullptr;
    }

    static Participant* participant(Room& room, const std::string& email) {
        for (auto& p : room.participants)
            if (p.email == email) return &p;
        return nullptr;
    }

    // Under the model's lock: a new room with its socket.
    static Room& open(LiveRooms& live, const std::string& title, const Json& classification = Json::object()) {
        Room room;
        // The socket comes first because its id becomes the room's id, which the state record
        // below is stored under.
        room.socket = live.fake_.open_room(live.script_);
        room.id = room.socket->id();
        room.started_at = iso_now(live.fake_);
        live.server_->update_room(room.id, [&](Json& state) {
            state["title"] = title;
            // Absent keys are written as null, so the record has all three even when seed() opens
            // a room without a classification.
            for (const char* key : {"projectId", "meetingTypeId", "groupId"})
                state[key] = classification.contains(key) ? classification[key] : Json(nullptr);
            state["classificationHidden"] = false;
            state["classifiedAt"] = nullptr;
            state["participants"] = Json::array();
        });
        live.rooms_.push_back(std::move(room));
        return live.rooms_.back();
    }

    // The room's participants into the server's copy of its state (the model's lock held).
    static void publish(LiveRooms& live, const Room& room) {
        // The whole list is rewritten each time, with people who left kept as present: false.
        // Audio and note flags are not part of it, which is why beat() publishes only when
        // presence changes.
        Json people = Json::array();
        for (const auto& p : room.participants)
            people.push_back(Json{{"email", p.email}, {"name", optional_text(p.name)}, {"present", p.present}});
        live.server_->update_room(room.id, [&](Json& state) { state["participants"] = std::move(people); });
    }

    static Reply join(LiveRooms& live, const Request& r) {
        auto email = caller(r);
        if (!email) return error(401, "unauthorized");
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object()) return error(400, "corpo_invalido");
        std::lock_guard lock(live.mutex_);
        live.joins_.push_back(body);
        Room* room = nullptr;
        // Matches in order of precedence: room id, meeting key, calendar event. A step counts only
        // if those before it found nothing, so an unknown liveMeetingId falls through and may end
        // in a new room.
        if (auto id = text_at(body, "liveMeetingId")) room = find(live, *id);
        auto key = text_at(body, "meetingKey");
        auto event = text_at(body, "calendarEventId");
        for (auto& candidate : live.rooms_) {
            if (room) break;
            // `key &&` matters: two empty optionals compare equal, so a join without a key would
            // otherwise match the first room that has none.
            if (key && candidate.meeting_key == key) room = &candidate;
        }
        for (auto& candidate : live.rooms_) {
            if (room) break;
            if (event && candidate.calendar_event_id == event) room = &candidate;
        }
        if (!room) {
            Json classification = Json::object();
            for (const char* k : {"projectId", "meetingTypeId", "groupId"})
                if (auto v = text_at(body, k)) classification[k] = *v;
            room = &open(live, text_at(body, "title").value_or(""), classification);
            // Kept so that the next join with the same key or event reaches this room instead of
            // opening another.
            room->meeting_key = key;
            room->calendar_event_id = event;
        }
        auto user = live.fake_.seed().users;
        std::optional<std::string> name;
        // Only the seed's address is lowered, so the match relies on caller() giving a lower-case
        // one. Without a match the name stays empty.
        for (const auto& u : user)
            if (lower(u.email) == *email) name = u.name;
        auto* p = participant(*room, *email);
        // Joining again reuses the entry, so an e-mail is added once and keeps its place in the
        // list, which decides the election in beat().
        if (!p) {
            room->participants.push_back(Participant{*email, name});
            p = &room->participants.back();
        }
        p->present = true;
        p->can_capture = true_at(body, "canCaptureSystem");
        p->sends_audio = true_at(body, "sendsAudio");
        // A copy taken at the first join, so later changes to the participant do not reach it. A
        // room opened by seed() already has one.
        if (!room->started_by) room->started_by = *p;
        publish(live, *room);
        Json reply = {{"liveMeetingId", room->id}};
        if (live.heartbeat_ms_) reply["heartbeatMs"] = *live.heartbeat_ms_;
        reply["audio"] = Json{{"url", room->socket->url()}, {"token", room->socket->token()}};
        return ok(reply);
    }

    static Reply running(LiveRooms& live, const Request& r) {
        auto email = caller(r);
        if (!email) return error(401, "unauthorized");
        std::lock_guard lock(live.mutex_);
        Json rows = Json::array();
        for (const auto& room : live.rooms_) {
            Json present = Json::array();
            bool joined = false;
            for (const auto& p : room.participants) {
                // People who left are skipped before the `joined` test, so a caller who left sees
                // false. A room with nobody present is not listed.
                if (!p.present) continue;
                present.push_back(person(p));
                joined = joined || p.email == *email;
            }
            if (present.empty()) continue;
            auto state = live.server_->room(room.id).value_or(Json::object());
            rows.push_back(Json{{"liveMeetingId", room.id},
                                {"title", state.value("title", Json(""))},
                                {"calendarEventId", optional_text(room.calendar_event_id)},
                                {"meetingKey", optional_text(room.meeting_key)},
                                {"projectId", state.value("projectId", Json(nullptr))},
                                {"meetingTypeId", state.value("meetingTypeId", Json(nullptr))},
                                {"startedAt", room.started_at},
                                {"present", present},
                                {"startedBy", room.started_by ? person(*room.started_by) : Json(nullptr)},
                                {"joined", joined}});
        }
        return ok(Json{{"meetings", rows}});
    }

    static Reply beat(LiveRooms& live, const Request& r) {
        auto email = caller(r);
        if (!email) return error(401, "unauthorized");
        auto body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(live.mutex_);
        auto* room = find(live, r.params.at("room"));
        if (!room) return error(404, "sala_inexistente");
        // Logged before the participant check, so beats() also holds those answered with 403.
        room->beats.push_back(body);
        auto* p = participant(*room, *email);
        if (!p) return error(403, "nao_participa");
        // Leaving ends the request here. The entry stays in the list, marked absent, and cannot be
        // elected until a later request marks it present and sending again.
        if (true_at(body, "left")) {
            p->present = false;
            p->sends_audio = false;
            publish(live, *room);
            return ok(Json{{"left", true}});
        }
        // A heartbeat from someone marked absent brings them back without a new join.
        if (!p->present) {
            p->present = true;
            publish(live, *room);
        }
        p->can_capture = true_at(body, "canCaptureSystem");
        p->sends_audio = true_at(body, "sendsAudio");
        p->note_open = true_at(body, "noteOpen");
        p->copilot = true_at(body, "copilot");
        // Elects the first participant in list order who is present and sends audio; the caller's
        // flags were updated above and count. If A and B both send, A gets elected: true and B
        // gets false with A's e-mail; once A leaves, B's next beat elects B. With nobody sending,
        // `source` stays empty, equals no e-mail, and the answer is false.
        std::optional<std::string> source;
        for (const auto& q : room->participants)
            if (q.present && q.sends_audio) {
                source = q.email;
                break;
            }
        return ok(Json{{"elected", source == *email}, {"electedEmail", optional_text(source)}});
    }

    static Reply invite(LiveRooms& live, const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        std::lock_guard lock(live.mutex_);
        auto* room = find(live, r.params.at("room"));
        if (!room) return error(404, "sala_inexistente");
        if (!body.is_object() || !body.contains("people") || !body["people"].is_array())
            return error(400, "corpo_invalido");
        // Entries are added as received, without looking for duplicates. The reply counts this
        // request only: two people after an earlier three gives 2.
        for (const auto& p : body["people"]) room->invited.push_back(p);
        return ok(Json{{"invited", body["people"].size()}});
    }

    static Reply note(LiveRooms& live, const Request& r) {
        auto id = r.query_value("liveMeetingId").value_or("");
        std::lock_guard lock(live.mutex_);
        auto* room = find(live, id);
        if (!room) return error(404, "sala_inexistente");
        return ok(Json{{"update", optional_text(room->note)}});
    }

    static Reply save_note(LiveRooms& live, const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        auto id = text_at(body, "liveMeetingId");
        auto update = text_at(body, "update");
        // Checked before the room is looked up, so an incomplete body gets 400 even for an unknown
        // room.
        if (!id || !update) return error(400, "corpo_invalido");
        std::lock_guard lock(live.mutex_);
        auto* room = find(live, *id);
        if (!room) return error(404, "sala_inexistente");
        // A real server merges the updates; this stand-in keeps the latest whole state.
        room->note = *update;
        return ok(Json{{"update", *update}});
    }
};

LiveRooms::LiveRooms(FakeBackend& fake, RoomScript script, std::shared_ptr<SyncServer> server)
    : fake_(fake), script_(std::move(script)), server_(std::move(server)) {}

// Reaches only rooms opened afterwards, because open() hands script_ to the new socket at that
// moment.
void LiveRooms::set_room_script(RoomScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

// Read at each join; with no value set, the reply has no heartbeatMs.
void LiveRooms::set_heartbeat_ms(std::optional<std::int64_t> ms) {
    std::lock_guard lock(mutex_);
    heartbeat_ms_ = ms;
}

std::string LiveRooms::seed(std::string title, Participant by, std::optional<std::string> meeting_key,
                            std::optional<std::string> calendar_event_id) {
    std::lock_guard lock(mutex_);
    auto& room = LiveRoutes::open(*this, title);
    room.meeting_key = std::move(meeting_key);
    room.calendar_event_id = std::move(calendar_event_id);
    // Copied before the next line moves `by` away. Presence and flags stay as the caller set them.
    room.started_by = by;
    room.participants.push_back(std::move(by));
    LiveRoutes::publish(*this, room);
    return room.id;
}

std::vector<Json> LiveRooms::joins() const {
    std::lock_guard lock(mutex_);
    return joins_;
}

std::vector<Json> LiveRooms::beats(const std::string& room_id) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : rooms_)
        if (r.id == room_id) return r.beats;
    return {};
}

// A snapshot taken under the lock: its fields do not follow later requests, but its socket pointer
// is shared with the model.
std::optional<LiveRooms::Room> LiveRooms::room(const std::string& room_id) const {
    std::lock_guard lock(mutex_);
    for (const auto& r : rooms_)
        if (r.id == room_id) return r;
    return std::nullopt;
}

std::shared_ptr<FakeRoom> LiveRooms::socket(const std::string& room_id) const {
    auto r = room(room_id);
    return r ? r->socket : nullptr;
}

std::vector<std::string> LiveRooms::room_ids() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : rooms_) out.push_back(r.id);
    return out;
}

std::shared_ptr<LiveRooms> install_live_routes(FakeBackend& fake, bool speech, std::shared_ptr<SyncServer> server) {
    RoomScript script;
    // Relay is on with or without speech, so note and presence messages pass between a room's
    // sockets.
    script.relay = true;
    if (speech) script.speech = SpeechSegments{};
    if (!server) server = std::make_shared<SyncServer>(fake);
    auto live = std::make_shared<LiveRooms>(fake, script, std::move(server));
    using R = LiveRoutes;
    // The handlers capture `live` by value, so the model lives as long as the routes do. POST
    // without a room id joins; POST with one is a heartbeat.
    fake.route("POST", "/api/v1/live/meetings", [live](const Request& r) { return R::join(*live, r); });
    fake.route("GET", "/api/v1/live/meetings", [live](const Request& r) { return R::running(*live, r); });
    fake.route("POST", "/api/v1/live/meetings/{room}", [live](const Request& r) { return R::beat(*live, r); });
    fake.route("POST", "/api/v1/live/meetings/{room}/participants",
               [live](const Request& r) { return R::invite(*live, r); });
    fake.route("GET", "/api/v1/meetings/shared-note", [live](const Request& r) { return R::note(*live, r); });
    fake.route("POST", "/api/v1/meetings/shared-note", [live](const Request& r) { return R::save_note(*live, r); });
    return live;
}

} // namespace zel::fake
