// The client's messages to the room.
#include "domain/json/strict.hpp"
#include "stt/stt.hpp"

namespace zel::stt {

namespace {

using Value = json::Value;

// An absent value becomes an explicit null, so the key is still there in the message.
Value optional_text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

// std::visit calls the overload for the alternative that the message holds. A new alternative in
// ClientMessage needs an overload here, or message_json does not compile.
struct Writer {
    Value operator()(const ClientMessage::Hints& h) const {
        Value m = Value::object();
        m["keyterms"] = h.keyterms;
        m["language"] = optional_text(h.language);
        // A set count is widened to an unsigned 64-bit number before it becomes JSON: 4 is written
        // as 4, and no count as null.
        m["maxSpeakers"] = h.max_speakers ? Value(static_cast<std::uint64_t>(*h.max_speakers)) : Value(nullptr);
        m["prompt"] = optional_text(h.prompt);
        m["type"] = "hints";
        return m;
    }
    Value operator()(const ClientMessage::Presence& p) const { return {{"type", "presence"}, {"state", p.state}}; }
    Value operator()(const ClientMessage::Note& n) const {
        return {{"type", "note"}, {"update", n.update}, {"snapshot", n.snapshot}};
    }
    Value operator()(const ClientMessage::MeetingTitle& t) const { return {{"type", "meeting"}, {"title", t.title}}; }
    // Shares the type "meeting" with MeetingTitle. The two are told apart by their second key, and
    // this one carries no title.
    Value operator()(const ClientMessage::MeetingReclassified&) const {
        return {{"type", "meeting"}, {"reclassified", true}};
    }
    Value operator()(const ClientMessage::Speaker& s) const {
        // Only the label may be null here. The person id and the name go out as they are, even
        // when empty.
        return {{"type", "speaker"}, {"personId", s.person_id}, {"label", optional_text(s.label)}, {"name", s.name}};
    }
    Value operator()(const ClientMessage::Recap& r) const { return {{"type", "recap"}, {"data", r.data}}; }
    Value operator()(const ClientMessage::RecapCheck& r) const {
        return {{"type", "recap_check"}, {"text", r.text}, {"done", r.done}};
    }
    Value operator()(const ClientMessage::Confirm&) const { return {{"type", "confirm"}}; }
};

} // namespace

Value message_json(const ClientMessage& message) { return std::visit(Writer{}, message.value); }

std::string message_text(const ClientMessage& message) { return json::write(message_json(message)); }

} // namespace zel::stt
