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
struct Presente {
    std::string email;
    std::optional<std::string> name;

    friend bool operator==(const Presente&, const Presente&) = default;
};
constexpr auto describe(json::Tag<Presente>) {
    return json::record<Presente>("LivePerson", json::required("email", &Presente::email),
                                  json::optional("name", &Presente::name));
}

// The room socket's address and credential in a join reply.
struct Audio {
    std::string url;
    std::string token;
};
constexpr auto describe(json::Tag<Audio>) {
    return json::record<Audio>("LiveAudio", json::required("url", &Audio::url), json::required("token", &Audio::token));
}

struct EntrarResponse {
    std::string live_meeting_id;
    std::optional<std::uint64_t> heartbeat_ms;
    std::optional<Audio> audio;
};
constexpr auto describe(json::Tag<EntrarResponse>) {
    return json::record<EntrarResponse>("EntrarResponse",
                                        json::required("liveMeetingId", &EntrarResponse::live_meeting_id),
                                        json::optional("heartbeatMs", &EntrarResponse::heartbeat_ms),
                                        json::optional("audio", &EntrarResponse::audio));
}

struct PontoResponse {
    bool elected = false;
    std::optional<std::string> elected_email;
};
constexpr auto describe(json::Tag<PontoResponse>) {
    return json::record<PontoResponse>("PontoResponse", json::defaulted("elected", &PontoResponse::elected),
                                       json::optional("electedEmail", &PontoResponse::elected_email));
}

// One running room of the organisation, relayed to the interface as the backend sent it.
struct EmAndamento {
    std::string live_meeting_id;
    std::string title;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::string started_at;
    std::vector<Presente> present;
    std::optional<Presente> started_by;
    bool joined = false;

    friend bool operator==(const EmAndamento&, const EmAndamento&) = default;
};
constexpr auto describe(json::Tag<EmAndamento>) {
    return json::record<EmAndamento>("LiveRoom", json::required("liveMeetingId", &EmAndamento::live_meeting_id),
                                     json::required("title", &EmAndamento::title),
                                     json::optional("calendarEventId", &EmAndamento::calendar_event_id),
                                     json::optional("meetingKey", &EmAndamento::meeting_key),
                                     json::optional("projectId", &EmAndamento::project_id),
                                     json::optional("meetingTypeId", &EmAndamento::meeting_type_id),
                                     json::required("startedAt", &EmAndamento::started_at),
                                     json::defaulted("present", &EmAndamento::present),
                                     json::optional("startedBy", &EmAndamento::started_by),
                                     json::defaulted("joined", &EmAndamento::joined));
}

struct EmAndamentoResponse {
    std::vector<EmAndamento> meetings;
};
constexpr auto describe(json::Tag<EmAndamentoResponse>) {
    return json::record<EmAndamentoResponse>("EmAndamentoResponse",
                                             json::defaulted("meetings", &EmAndamentoResponse::meetings));
}

// The body of a join: optional keys are left out when they have no value.
struct CorpoDaEntrada {
    std::optional<std::string> live_meeting_id;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
    std::string title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    std::vector<Presente> attendees;
    bool can_capture_system = false;
    bool sends_audio = false;
};
constexpr auto describe(json::Tag<CorpoDaEntrada>) {
    using C = CorpoDaEntrada;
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
struct CorpoDoPonto {
    bool can_capture_system = false;
    bool left = false;
    std::optional<bool> sends_audio;
    std::optional<bool> note_open;
    std::optional<bool> copilot;
};
constexpr auto describe(json::Tag<CorpoDoPonto>) {
    using C = CorpoDoPonto;
    return json::record<C>("CorpoDoPonto", json::required("canCaptureSystem", &C::can_capture_system),
                           json::required("left", &C::left),
                           json::optional("sendsAudio", &C::sends_audio).omitted_when_empty(),
                           json::optional("noteOpen", &C::note_open).omitted_when_empty(),
                           json::optional("copilot", &C::copilot).omitted_when_empty());
}

// The room handle a successful join yields.
struct Entrada {
    std::string sala;        // the backend's liveMeetingId
    std::string audio_url;   // the room socket's address
    std::string audio_token; // its credential
    std::chrono::milliseconds intervalo{5000};
};

// "live:source": which participant's machine the room chose as its audio source.
struct FonteDaSala {
    std::string live_meeting_id;
    std::optional<std::string> email;
    bool me = false;

    friend bool operator==(const FonteDaSala&, const FonteDaSala&) = default;
};
constexpr auto describe(json::Tag<FonteDaSala>) {
    return json::record<FonteDaSala>("LiveSource", json::required("liveMeetingId", &FonteDaSala::live_meeting_id),
                                     json::optional("email", &FonteDaSala::email),
                                     json::required("me", &FonteDaSala::me));
}

} // namespace zel::live
