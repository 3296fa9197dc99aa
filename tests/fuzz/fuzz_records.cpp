// Arbitrary bytes into the JSON parser and every shared record reader. Whatever reads must
// write back to a form that reads as the same value, and parsed documents must survive a
// write/parse round trip unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "domain/json/strict.hpp"
#include "domain/records.hpp"
#include "fuzz/require.hpp"

namespace json = zel::json;
using namespace zel::domain;
using zel::fuzz::require;

namespace {

// Reads a T from the document and brings it back by two separate routes, once through a
// json::Value and once through text, so a fault in either writer shows. T needs an operator== that
// sees every field worth checking. A refusal ends the check, but it must carry a message.
template <class T>
void round_trip(const json::Value& doc) {
    auto first = json::from_value<T>(doc);
    if (!first) {
        require(!first.error().message.empty());
        return;
    }
    auto again = json::from_value<T>(json::to_value(*first));
    // The has-value test comes first, because a second read that refuses would leave nothing to
    // dereference.
    require(again && *again == *first);
    auto text = json::to_text(*first);
    auto from_text = json::from_text<T>(text);
    require(from_text && *from_text == *first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = json::parse(text);
    if (!doc) {
        require(!doc.error().message.empty());
        return 0;
    }
    auto reparsed = json::parse(json::write(*doc));
    require(reparsed && *reparsed == *doc);
    // Collapsing must settle in one pass: running it on its own result changes nothing.
    auto collapsed = json::without_repeats(*doc);
    require(json::without_repeats(collapsed) == collapsed);

    // Every reader gets the same document, whatever its shape. A type that doesn't fit is refused
    // inside round_trip and the next one still runs.
    round_trip<Meeting>(*doc);
    round_trip<Session>(*doc);
    round_trip<Client>(*doc);
    round_trip<Person>(*doc);
    round_trip<Project>(*doc);
    round_trip<MeetingGroup>(*doc);
    round_trip<MeetingType>(*doc);
    round_trip<Section>(*doc);
    round_trip<std::vector<Section>>(*doc);
    round_trip<Tip>(*doc);
    round_trip<TranscriptSegment>(*doc);
    round_trip<ChatMessage>(*doc);
    round_trip<Attendee>(*doc);
    round_trip<std::vector<Attendee>>(*doc);
    round_trip<Side>(*doc);
    round_trip<Role>(*doc);
    round_trip<SpeakerSource>(*doc);
    round_trip<std::optional<std::int64_t>>(*doc);
    round_trip<std::uint32_t>(*doc);
    round_trip<std::map<std::string, std::string>>(*doc);
    return 0;
}
