#pragma once
// "Where we left off": a short summary of the previous meeting of the same project, type and
// group, with the open items that came out of it.
//
//   recap::preview(store, id, now)  // what the card offers before anything is written
//   co_await recap::of(app, id)     // the stored recap, or a new one written by the AI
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

namespace zel::recap {

// What the card shows before anything is generated.
struct Preview {
    std::string source_id;
    std::string source_title;
    std::int64_t source_started_at_ms = 0;
    std::optional<storage::Recap> ready; // the stored recap, while it still fits the meeting
};
constexpr auto describe(json::Tag<Preview>) {
    return json::record<Preview>("RecapPreview", json::required("sourceId", &Preview::source_id),
                                 json::required("sourceTitle", &Preview::source_title),
                                 json::required("sourceStartedAtMs", &Preview::source_started_at_ms),
                                 json::optional("ready", &Preview::ready));
}

// The meeting a recap is written from, with its note text and its transcript text.
struct Origem {
    domain::Meeting meeting;
    std::string notes;
    std::string transcript;
};

// One open item as the AI writes it.
struct Pendencia {
    std::string text;
    std::optional<std::string> owner; // missing and null both mean nobody
};
constexpr auto describe(json::Tag<Pendencia>) {
    return json::record<Pendencia>("RecapPendencia", json::defaulted("text", &Pendencia::text),
                                   json::optional("owner", &Pendencia::owner));
}

// What the AI writes.
struct Escrito {
    std::string summary;
    std::vector<Pendencia> pending;
};
constexpr auto describe(json::Tag<Escrito>) {
    return json::record<Escrito>("RecapEscrito", json::defaulted("summary", &Escrito::summary),
                                 json::defaulted("pending", &Escrito::pending));
}

// A recap is not offered for a meeting older than this, unless one is stored.
inline constexpr std::int64_t recap_window_ms = 604'800'000;
// At most this many open items are kept.
inline constexpr std::size_t max_items = 8;
// How long a new recap waits, while a recording is in a room, for one from another participant.
inline constexpr std::chrono::milliseconds room_grace{2000};

// Blocking (store calls): run them off the asynchronous workers.
storage::Result<std::optional<Origem>> origem(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<storage::Recap>> guardado(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<Preview>> preview(storage::Store& store, const std::string& meeting_id,
                                                std::int64_t now_ms);

// The UTC calendar date "YYYY-MM-DD" of an instant (the year with at least four digits).
std::string quando(std::int64_t ms_since_epoch);

// The object between the answer's first "{" and its last "}"; none when that piece is not one
// object with only white space after it, a key appears twice, an open item is not an object or
// a value has the wrong type.
std::optional<Escrito> ler(std::string_view answer);

// The meeting's recap: the stored one while it fits the meeting, else one written now from the
// previous meeting of its kind; none when there is no such meeting, it began more than seven
// days ago, or there is nothing to write from.
boost::asio::awaitable<agents::AgentResult<std::optional<storage::Recap>>> of(lib::AppHandle app,
                                                                               std::string meeting_id);

} // namespace zel::recap
