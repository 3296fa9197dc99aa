#pragma once
// The records of live rooms as the backend sends them (join, heartbeat, running rooms) and
// the bodies this machine sends. Replies are read leniently (unknown keys skipped) but a key
// given twice, or a required key missing, fails the whole reply.
#include "domain/json/describe.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::live {

namespace json = zel::json;

// One person of a live room.
struct LivePerson {
    std::string email;
    std::optional<std::string> name;

    friend bool operator==(const LivePerson&, const LivePerson&) = default;
};
constexpr auto describe(json::Tag<LivePerson>) {
    return json::record<LivePerson>("LivePerson", json::required("email", &LivePerson::email),
                                    json::optional("name", &LivePerson::name));
}

// The room socket's address and credential in a join reply.
struct Audio {
    std::string url;
    std::string token;
};
constexpr auto describe(json::Tag<Audio>) {
    return json::record<Audio>("LiveAudio", json::required("url", &Audio::url), json::required("token", &Audio::token));
}

struct JoinReply {
    std::string live_meeting_id;
    std::optional<std::uint64_t> heartbeat_ms;
    std::optional<Audio> audio;
};
constexpr auto describe(json::Tag<JoinReply>) {
    return json::record<JoinReply>("EntrarResponse",
                                   json::required("liveMeetingId", &JoinReply::live_meeting_id),
                                   json::optional("heartbeatMs", &JoinReply::heartbeat_ms),
                                   json::optional("audio", &JoinReply::audio));
}

struct BeatReply {
    bool elected = false;
    std::optional<std::string> elected_email;
};
constexpr auto describe(json::Tag<BeatReply>) {
    return json::record<BeatReply>("PontoResponse", json::defaulted("elected", &BeatReply::elected),
                                   json::optional("electedEmail", &BeatReply::elected_email));
}

// One running room of the organisation, relayed to the interface as the backend sent it.
struct RunningRoom {
    std::string live_meeting_id;
    std::string title;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::string started_at;
    std::vector<LivePerson> present;
    std::optional<LivePerson> started_by;
    bool joined = false;

    friend bool operator==(const RunningRoom&, const RunningRoom&) = default;
};
constexpr auto describe(json::Tag<RunningRoom>) {
    return json::record<RunningRoom>("LiveRoom", json::required("liveMeetingId", &RunningRoom::live_meeting_id),
                                     json::required("title", &RunningRoom::title),
                                     json::optional("calendarEventId", &RunningRoom::calendar_event_id),
                                     json::optional("meetingKey", &RunningRoom::meeting_key),
                                     json::optional("projectId", &RunningRoom::project_id),
                                     json::optional("meetingTypeId", &RunningRoom::meeting_type_id),
                                     json::required("startedAt", &RunningRoom::started_at),
                                     json::defaulted("present", &RunningRoom::present),
                                     json::optional("startedBy", &RunningRoom::started_by),
                                     json::defaulted("joined", &RunningRoom::joined));
}

struct RunningRoomsReply {
    std::vector<RunningRoom> meetings;
};
constexpr auto describe(json::Tag<RunningRoomsReply>) {
    return json::record<RunningRoomsReply>("EmAndamentoResponse",
                                           json::defaulted("meetings", &RunningRoomsReply::meetings));
}

// The body of a join: optional keys are left out when they have no value.
struct JoinBody {
    std::optional<std::string> live_meeting_id;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
    std::string title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    std::vector<LivePerson> attendees;
    bool can_capture_system = false;
    bool sends_audio = false;
};
constexpr auto describe(json::Tag<JoinBody>) {
    using C = JoinBody;
    return json::record<C>("CorpoDaEntrada", json::optional("liveMeetingId", &C::live_meeting_id).omitted_when_empty(),
                           json::optional("calendarEventId", &C::calendar_event_id).omitted_when_empty(),
                           json::optional("meetingKey", &C::meeting_key).omitted_when_empty(),
                           json::required("title", &C::title),
                           json::optional("projectId", &C::project_id).omitted_when_empty(),
                           json::optional("meetingTypeId", &C::meeting_type_id).omitted_when_empty(),
                           json::optional("groupId", &C::group_id).omitted_when_empty(),
                           json::required("attendees", &C::attendees),
                           json::required("canCaptureSystem", &C::can_capture_system),
                           json::required("sendsAudio", &C::sends_audio));
}

// The body of a heartbeat; the leave beat gives a value only to the first two.
struct BeatBody {
    bool can_capture_system = false;
    bool left = false;
    std::optional<bool> sends_audio;
    std::optional<bool> note_open;
    std::optional<bool> copilot;
};
constexpr auto describe(json::Tag<BeatBody>) {
    using C = BeatBody;
    return json::record<C>("CorpoDoPonto", json::required("canCaptureSystem", &C::can_capture_system),
                           json::required("left", &C::left),
                           json::optional("sendsAudio", &C::sends_audio).omitted_when_empty(),
                           json::optional("noteOpen", &C::note_open).omitted_when_empty(),
                           json::optional("copilot", &C::copilot).omitted_when_empty());
}

// The room handle a successful join yields.
struct JoinedRoom {
    std::string room;        // the backend's liveMeetingId
    std::string audio_url;   // the room socket's address
    std::string audio_token; // its credential
    std::chrono::milliseconds beat_interval{5000};
};

// "live:source": which participant's machine the room chose as its audio source.
struct LiveSource {
    std::string live_meeting_id;
    std::optional<std::string> email;
    bool me = false;

    friend bool operator==(const LiveSource&, const LiveSource&) = default;
};
constexpr auto describe(json::Tag<LiveSource>) {
    return json::record<LiveSource>("LiveSource", json::required("liveMeetingId", &LiveSource::live_meeting_id),
                                    json::optional("email", &LiveSource::email),
                                    json::required("me", &LiveSource::me));
}

} // namespace zel::live
