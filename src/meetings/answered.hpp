#pragma once
// A store read answered as a catalogue command's result, or its storage code (logged under
// the command's name).
#include "lib/command_row.hpp"
#include "meetings/common.hpp"
#include "storage/error.hpp"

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

} // namespace zel::meetings
