#pragma once
// A store read answered as a catalogue command's result, or its storage code (logged under
// the command's name).
#include "lib/command_row.hpp"
#include "meetings/common.hpp"
#include "storage/error.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace zel::meetings {

template <class T>
lib::Outcome<T> answered(std::string_view op, storage::Result<T> read) {
    if (!read) return lib::fail(to_ui(op, read.error()));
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

} // namespace zel::meetings
