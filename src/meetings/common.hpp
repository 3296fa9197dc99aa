#pragma once
// What the meeting features share: the change notice, the short codes of store failures, and
// the channel to a meeting's live room.
#include "lib/app_handle.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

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

enum class Mudanca { NaoEnviada, Aplicada };

// Sends a change of the meeting to its live room (PATCH /live/meetings/{room}, within the
// write time-out) and applies the values the room then holds here; without a
// room nothing is sent. Fails with the room's refusal code ("recusado" when it gave none)
// or "sync_offline".
boost::asio::awaitable<boost::system::result<Mudanca, std::string>> mudar_reuniao(lib::AppHandle app,
                                                                                  std::string meeting_id,
                                                                                  lib::Json change);

} // namespace zel::meetings
