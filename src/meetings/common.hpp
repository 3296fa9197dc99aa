#pragma once
// What the catalogue's commands share: a store read answered as a command's result (or its
// storage code, logged under the command's name), the bound of a page size, and the
// meeting's live room.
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

template <class T>
lib::Outcome<T> answered(std::string_view op, storage::Result<T> read) {
    if (!read) return lib::fail(meetings::to_ui(op, read.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*read);
    }
}

// How many rows a command answers: `usual` when none was asked, at least 1, at most 200.
inline std::uint32_t bounded_limit(std::optional<std::uint32_t> limit, std::uint32_t usual) {
    if (!limit) return usual;
    return std::clamp(*limit, std::uint32_t{1}, std::uint32_t{200});
}

// The meeting's live room; a failed read counts as none (the meeting is then changed here only).
boost::asio::awaitable<std::optional<std::string>> room_of(lib::AppHandle app, std::string meeting_id);

} // namespace zel::meetings
