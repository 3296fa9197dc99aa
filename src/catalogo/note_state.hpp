#pragma once
// The shared note's bytes as the core carries them: this editor's presence to the meeting's
// open room socket, and this machine's copy of the note document, kept in the store as the
// interface's base64 text (never read inside).
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zel::storage {
class Store;
}

namespace zel::catalogo {

// Whether the presence update was queued on an open room socket of the meeting.
boost::asio::awaitable<lib::Outcome<bool>> send_presence_update(lib::AppHandle app, std::string meeting_id,
                                                                std::string state);
// `state`: canonical standard base64 (padded); anything else fails with
// "estado da nota não é base64" and stores nothing.
boost::asio::awaitable<lib::Outcome<void>> save_local_note_state(storage::Store& store, std::string meeting_id,
                                                                 std::string state);
boost::asio::awaitable<lib::Outcome<std::optional<std::string>>> load_local_note_state(storage::Store& store,
                                                                                     std::string meeting_id);

} // namespace zel::catalogo
