#pragma once
// "Where we left off": a short summary of the previous meeting of the same project, type and
// group, with the open items that came out of it.
//
//   meetings::recap_preview(store, id, now)  // what the card offers before anything is written
//   co_await meetings::recap_of(app, id)     // the stored recap, or a new one written by the AI
//
// A recap is written once, whole, stored for the meeting and passed to the meeting's room, so
// the other participants see the same items (the room's recaps and ticks are stored by the
// recording's forwarder).
#include "agents/agents.hpp"
#include "domain/json/describe.hpp"
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "storage/error.hpp"
#include "storage/meeting_records.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::meetings {

// What the card shows before anything is generated.
struct RecapPreview {
    std::string source_id;
    std::string source_title;
    std::int64_t source_started_at_ms = 0;
    std::optional<storage::Recap> ready; // the stored recap, while it still fits the meeting
};
constexpr auto describe(json::Tag<RecapPreview>) {
    return json::record<RecapPreview>("RecapPreview", json::required("sourceId", &RecapPreview::source_id),
                                 json::required("sourceTitle", &RecapPreview::source_title),
                                 json::required("sourceStartedAtMs", &RecapPreview::source_started_at_ms),
                                 json::optional("ready", &RecapPreview::ready));
}

// The meeting a recap is written from, with its note text and its transcript text.
struct RecapSource {
    domain::Meeting meeting;
    std::string notes;
    std::string transcript;
};

// One open item as the AI writes it.
struct RecapItem {
    std::string text;
    std::optional<std::string> owner; // missing and null both mean nobody
};
constexpr auto describe(json::Tag<RecapItem>) {
    return json::record<RecapItem>("RecapItem", json::defaulted("text", &RecapItem::text),
                                   json::optional("owner", &RecapItem::owner));
}

// What the AI writes.
struct RecapText {
    std::string summary;
    std::vector<RecapItem> pending;
};
constexpr auto describe(json::Tag<RecapText>) {
    return json::record<RecapText>("RecapText", json::defaulted("summary", &RecapText::summary),
                                 json::defaulted("pending", &RecapText::pending));
}

// A recap is not offered for a meeting older than this, unless one is stored.
inline constexpr std::int64_t recap_window_ms = 604'800'000;
// At most this many open items are kept.
inline constexpr std::size_t recap_max_items = 8;
// How long a new recap waits, while a recording is in a room, for one from another participant.
inline constexpr std::chrono::milliseconds recap_room_grace{2000};

// Blocking (store calls): run them off the asynchronous workers.
storage::Result<std::optional<RecapSource>> recap_source(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<storage::Recap>> stored_recap(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<RecapPreview>> recap_preview(storage::Store& store, const std::string& meeting_id,
                                                std::int64_t now_ms);

// The UTC calendar date "YYYY-MM-DD" of an instant (the year with at least four digits).
std::string recap_date(std::int64_t ms_since_epoch);

// The object between the answer's first "{" and its last "}"; none when that piece is not one
// object with only white space after it, a key appears twice, an open item is not an object or
// a value has the wrong type.
std::optional<RecapText> read_recap(std::string_view answer);

// The meeting's recap: the stored one while it fits the meeting, else one written now from the
// previous meeting of its kind; none when there is no such meeting, it began more than seven
// days ago, or there is nothing to write from.
boost::asio::awaitable<agents::AgentResult<std::optional<storage::Recap>>> recap_of(lib::AppHandle app,
                                                                               std::string meeting_id);

} // namespace zel::meetings
