#pragma once
// The recap card of a meeting: whether a recap of the previous meeting of the same kind can be
// offered (and the stored one, while it still fits the meeting), and ticking its items.
//
// The pieces of the recap module that the card needs (the source meeting, the validity of a
// stored recap, the preview) live here until the AI services that write recaps are built
// beside them; the meeting texts they read are note enhancement's (enhance/texts.hpp).
#include "domain/json/describe.hpp"
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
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

storage::Result<std::optional<Origem>> origem(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<storage::Recap>> guardado(storage::Store& store, const domain::Meeting& meeting);
storage::Result<std::optional<Preview>> preview(storage::Store& store, const std::string& meeting_id,
                                                std::int64_t now_ms);

} // namespace zel::recap

namespace zel::catalogo {

boost::asio::awaitable<lib::Outcome<std::optional<recap::Preview>>> meeting_recap_preview(storage::Store& store,
                                                                                        std::string meeting_id);
boost::asio::awaitable<lib::Outcome<void>> check_recap_item(lib::AppHandle app, std::string meeting_id,
                                                            std::string text, bool done);

} // namespace zel::catalogo
