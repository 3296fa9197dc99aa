/*
 * Carries a shared note's state between the editor, the meeting's room and the store. Presence
 * goes out as text inside a JSON message, while the note document is decoded to bytes on save and
 * encoded again on load. The coroutines hold the store by reference, so it must outlive them.
 */
#include "meetings/note_state.hpp"

#include "meetings/common.hpp"
#include "domain/json/strict.hpp"
#include "lib/base64.hpp"
#include "lib/runtime.hpp"
#include "storage/store.hpp"

namespace zel::meetings {

using boost::asio::awaitable;

awaitable<lib::Outcome<bool>> send_presence_update(lib::AppHandle app, NoteStateArgs presence) {
    lib::Json message = lib::Json::object();
    message["state"] = std::move(presence.state);
    message["type"] = "presence";
    co_return meetings::send_to_room(app, presence.meeting_id, message);
}

awaitable<lib::Outcome<void>> save_local_note_state(storage::Store& store, NoteStateArgs note) {
    auto bytes = lib::base64_decode(note.state);
    if (!bytes) co_return lib::fail("estado da nota não é base64");
    // The lambda borrows note and bytes, which stay alive in this coroutine's frame while it waits
    // for the blocking step.
    auto saved = co_await lib::run_blocking([&] { return store.set_shared_note_state(note.meeting_id, *bytes); });
    co_return answered("save_local_note_state", std::move(saved));
}

awaitable<lib::Outcome<std::optional<std::string>>> load_local_note_state(storage::Store& store,
                                                                          std::string meeting_id) {
    auto store_step = [&]() -> storage::Result<std::optional<storage::Blob>> {
        auto state = store.shared_note_state(meeting_id);
        if (state) return state;
        // The store refuses to read the state of a meeting it does not have: nothing stored.
        auto meeting = store.get_meeting(meeting_id);
        // Only a lookup that succeeds and finds no meeting turns the error into an empty result;
        // if the meeting exists, or the lookup fails too, the first error is returned.
        if (meeting && !*meeting) return std::optional<storage::Blob>();
        return state;
    };
    ZEL_CO_TRY(auto stored, meetings::answered("load_local_note_state", co_await lib::run_blocking(store_step)));
    if (!stored) co_return std::optional<std::string>();
    co_return std::optional<std::string>(lib::base64_encode(*stored));
}

} // namespace zel::meetings
