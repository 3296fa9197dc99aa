#pragma once
// The shared note's bytes as the core carries them: this editor's presence to the meeting's
// open room socket, and this machine's copy of the note document, kept in the store as the
// interface's base64 text (never read inside).
#include "lib/app_handle.hpp"
#include "lib/arguments.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace zel::storage {
class Store;
}

namespace zel::meetings {

// A meeting and a state of its shared note: an editor's presence, or the note document
// (both base64 text).
struct NoteStateArgs {
    std::string meeting_id;
    std::string state;
};
constexpr auto describe(json::Tag<NoteStateArgs>) {
    return lib::arguments<NoteStateArgs>(json::required("meetingId", &NoteStateArgs::meeting_id),
                                         json::required("state", &NoteStateArgs::state));
}

// Whether the presence update was queued on an open room socket of the meeting.
boost::asio::awaitable<lib::Outcome<bool>> send_presence_update(lib::AppHandle app, NoteStateArgs presence);
// The state: canonical standard base64 (padded); anything else fails with
// "estado da nota não é base64" and stores nothing.
boost::asio::awaitable<lib::Outcome<void>> save_local_note_state(storage::Store& store, NoteStateArgs note);
boost::asio::awaitable<lib::Outcome<std::optional<std::string>>> load_local_note_state(storage::Store& store,
                                                                                     std::string meeting_id);

} // namespace zel::meetings
