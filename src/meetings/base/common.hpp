#pragma once
// What the meeting features share: the change notice, the short codes of store failures, and
// the channel to a meeting's open room socket.
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "storage/error.hpp"

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace zel::meetings {

// Emits "meetings:changed" with a null payload to every window.
void notify_changed(const lib::AppHandle& app);

// Logs warn "operação de banco falhou" and answers the interface code of the failure.
std::string to_ui(std::string_view op, storage::StorageError error);

// A store result as a command's: a failure is logged under the command's name (`op`) and
// answered as the store's code. The one conversion of these commands' store failures:
//
//   ZEL_CO_TRY(auto rows, meetings::answered("list_transcript", co_await lib::run_blocking(read)));
template <class T>
lib::Outcome<T> answered(std::string_view op, storage::Result<T> read) {
    // By hand: the operation's name picks the code the page receives.
    if (!read) return lib::fail(meetings::to_ui(op, read.error()));
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*read);
    }
}

// Hands a message to the open room socket of that meeting without waiting (the recording's
// first, else the followed note's), as compact JSON with every object's keys in byte order.
// False when it was not queued: no socket of that meeting, or its queue full or closed.
bool send_to_room(const lib::AppHandle& app, std::string_view meeting_id, const lib::Json& message);

// A copy of a JSON value whose objects list their keys in ascending byte order.
lib::Json with_sorted_keys(const lib::Json& value);

} // namespace zel::meetings
