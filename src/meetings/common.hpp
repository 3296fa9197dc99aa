#pragma once
// What the catalogue's commands share: the bound of a page size and the meeting's live room
// (a store read answered as a command's result is `answered`, in meetings/base/common.hpp).
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "meetings/base/common.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zel::meetings {

// How many rows a command answers: `usual` when none was asked, at least 1, at most 200.
inline std::uint32_t bounded_limit(std::optional<std::uint32_t> limit, std::uint32_t usual) {
    if (!limit) return usual;
    return std::clamp(*limit, std::uint32_t{1}, std::uint32_t{200});
}

// The meeting's live room; a failed read counts as none (the meeting is then changed here only).
boost::asio::awaitable<std::optional<std::string>> room_of(lib::AppHandle app, std::string meeting_id);

} // namespace zel::meetings
