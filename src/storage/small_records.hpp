#pragma once
// Small records that travel between the core and the interface as compact JSON objects with
// fixed keys, so that every sender writes the same keys in the same order (an absent value
// is written as null, never left out).
#include "domain/json/describe.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zel::storage {

// Payload of "enhance:phase".
struct PhaseNotice {
    std::string meeting_id;
    std::string phase;

    friend bool operator==(const PhaseNotice&, const PhaseNotice&) = default;
};

constexpr auto describe(json::Tag<PhaseNotice>) {
    return json::record<PhaseNotice>("PhaseNotice",
        json::required("meetingId", &PhaseNotice::meeting_id),
        json::required("phase", &PhaseNotice::phase));
}

// Payload of "enhance:failed": the short error code.
struct FailureNotice {
    std::string meeting_id;
    std::string code;

    friend bool operator==(const FailureNotice&, const FailureNotice&) = default;
};

constexpr auto describe(json::Tag<FailureNotice>) {
    return json::record<FailureNotice>("FailureNotice",
        json::required("meetingId", &FailureNotice::meeting_id),
        json::required("code", &FailureNotice::code));
}

// Payload of "enhance:delta", "enhance:done" and "ask:delta".
struct TextNotice {
    std::string meeting_id;
    std::string text;

    friend bool operator==(const TextNotice&, const TextNotice&) = default;
};

constexpr auto describe(json::Tag<TextNotice>) {
    return json::record<TextNotice>("TextNotice",
        json::required("meetingId", &TextNotice::meeting_id),
        json::required("text", &TextNotice::text));
}

// A person present in a live room, or the person who started it.
struct PresentPerson {
    std::string email;
    std::optional<std::string> name;

    friend bool operator==(const PresentPerson&, const PresentPerson&) = default;
};

constexpr auto describe(json::Tag<PresentPerson>) {
    return json::record<PresentPerson>("Presente",
        json::required("email", &PresentPerson::email),
        json::optional("name", &PresentPerson::name));
}

// One message of the history a plug-in page passes with a request to the plug-in AI: an
// object tagged by "papel". The other keys of each kind are the plug-in subsystem's and are
// kept as they came, in their order.
struct HistoryMessage {
    enum class Role { Person, Agent, Result };
    Role role = Role::Person;
    json::Value fields; // the object's other keys

    friend bool operator==(const HistoryMessage&, const HistoryMessage&) = default;
};

json::Result<HistoryMessage> read_json(json::Tag<HistoryMessage>, const json::Value& value);
json::Value write_json(const HistoryMessage& message);

} // namespace zel::storage
