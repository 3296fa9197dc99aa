#pragma once
// The recap card's commands: the preview of a recap of the previous meeting of the same kind
// (meetings/recap.hpp), the recap itself, and ticking its items here and in the meeting's room.
#include "lib/app_handle.hpp"
#include "lib/arguments.hpp"
#include "lib/command_row.hpp"
#include "meetings/recap.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zel::storage {
class Store;
}

namespace zel::meetings {

boost::asio::awaitable<lib::Outcome<std::optional<meetings::RecapPreview>>> meeting_recap_preview(storage::Store& store,
                                                                                        std::string meeting_id);
// The stored recap, or a new one written by the AI (a failure is logged before it is answered).
boost::asio::awaitable<agents::AgentResult<std::optional<storage::Recap>>> meeting_recap(lib::AppHandle app,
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

} // namespace zel::meetings
