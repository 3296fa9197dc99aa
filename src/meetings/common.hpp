#pragma once
// What the meeting features share: the change notice, the short codes of store failures, and
// the channel to a meeting's open room socket.
#include "lib/app_handle.hpp"
#include "storage/error.hpp"

#include <string>
#include <string_view>

namespace zel::meetings {

// Emits "meetings:changed" with a null payload to every window.
void avisar(const lib::AppHandle& app);

// Logs warn "operação de banco falhou" and answers the interface code of the failure.
std::string to_ui(std::string_view op, storage::StorageError error);

// Queues a message on the open room socket of that meeting without waiting; false when no
// socket of that meeting is open (nothing is dropped anywhere else).
bool para_a_sala_de(const lib::AppHandle& app, std::string_view meeting_id, const lib::Json& message);

} // namespace zel::meetings
