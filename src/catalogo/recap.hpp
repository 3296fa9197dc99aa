#pragma once
// The recap card of a meeting: whether a recap of the previous meeting of the same kind can be
// offered (and the stored one, while it still fits the meeting), and ticking its items.
//
// The pieces of the recap module that the card needs (the source meeting, the validity of a
// stored recap, the preview) and the two meeting texts they read (the cleaned note, the
// transcript text) live here until the AI services that write recaps are built beside them.
#include "domain/json/describe.hpp"
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "lib/arguments.hpp"
#include "lib/command_row.hpp"
#include "storage/error.hpp"
#include "storage/meeting_records.hpp"

#include <boost/asio/awaitable.hpp>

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

// A recap is not offered for a meeting older than this, unless one is stored.
inline constexpr std::int64_t recap_window_ms = 604'800'000;

// The note without whiteboard blocks ("```lousa" … "```") and inline colour tags.
std::string clean_note(std::string_view note);
// One "who: text" line per segment, joined by line feeds.
std::string transcript_of(const std::vector<domain::TranscriptSegment>& segments);

storage::Result<std::optional<Origem>> origem(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<storage::Recap>> guardado(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<Preview>> preview(storage::Store& store, const std::string& meeting_id,
                                                std::int64_t now_ms);

} // namespace zel::recap

namespace zel::catalogo {

boost::asio::awaitable<lib::Outcome<std::optional<recap::Preview>>> meeting_recap_preview(storage::Store& store,
                                                                                        std::string meeting_id);
struct RecapTickArgs {
    std::string meeting_id;
    std::string text; // the item's text
    bool done = false;
};
constexpr auto describe(json::Tag<RecapTickArgs>) {
    return lib::arguments<RecapTickArgs>(json::required("meetingId", &RecapTickArgs::meeting_id),
                                         json::required("text", &RecapTickArgs::text),
                                         json::required("done", &RecapTickArgs::done));
}

boost::asio::awaitable<lib::Outcome<void>> check_recap_item(lib::AppHandle app, RecapTickArgs tick);

} // namespace zel::catalogo
