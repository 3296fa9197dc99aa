// Command bodies of the notebook. Each one is a store operation; those that change the tree
// send "notebook:changed" after they succeed (saving a note's text sends nothing).
#include "anotacoes/commands.hpp"

#include "anotacoes/anotacoes.hpp"
#include "anotacoes/events.hpp"
#include "anotacoes/in_store.hpp"
#include "lib/command.hpp"
#include "lib/runtime.hpp"
#include "lib/uuid.hpp"
#include "storage/store.hpp"
#include "storage/texto.hpp"

namespace zel::anotacoes {

namespace {

using boost::asio::awaitable;

// The most rows a notebook search reads.
constexpr std::int64_t SEARCH_LIMIT = 200;

// A change of the tree: the event goes out only after the store succeeded.
lib::Outcome<void> changed(const lib::AppHandle& app, lib::Outcome<void> done) {
    if (done) avisar(app);
    // The outcome goes back as it came, so a failed write still reaches the caller with the
    // store's own error.
    return done;
}

// The lambda holds references, so the store, which is only borrowed here, must outlive the awaited
// call. The commands below take ids and texts by value, so the coroutine frame keeps them alive
// while it is suspended.
awaitable<lib::Outcome<storage::NotesTree>> notebook_tree(storage::Store& store) {
    co_return co_await in_store([&] { return store.notes_tree(); });
}

awaitable<lib::Outcome<storage::NotebookNote>> notebook_get(storage::Store& store, std::string id) {
    co_return co_await in_store([&] { return store.note_get(id); });
}

// The id is made here and not by the store, so the same value can name the new row and be the
// answer to the caller.
awaitable<lib::Outcome<std::string>> notebook_create_note(lib::AppHandle app, std::optional<std::string> folder_id,
                                                          std::optional<std::string> title) {
    auto id = lib::new_uuid();
    // A missing title is treated as an empty one. Unlike a folder's name, a title that is empty
    // after cleaning is accepted and the note is still created.
    const auto clean = clean_name(title.value_or(""));
    auto& store = app.state<storage::Store>();
    // This has to come before avisar: a store error leaves the coroutine here, with no event sent
    // and no id returned.
    ZEL_CO_CHECK(co_await in_store([&] { return store.note_create(id, folder_id, clean); }));
    avisar(app);
    co_return id;
}

awaitable<lib::Outcome<void>> notebook_rename_note(lib::AppHandle app, std::string id, std::string title) {
    const auto clean = clean_name(title);
    auto& store = app.state<storage::Store>();
    // Titles and bodies go through the same note_update; the field constant chooses which of them
    // is written.
    auto done = co_await in_store([&] { return store.note_update(storage::NoteField::Title, id, clean); });
    co_return changed(app, std::move(done));
}

// Takes the store and not the application handle because it has no event to send. The body is
// passed on as received, without the cleaning and length cap that titles get.
awaitable<lib::Outcome<void>> notebook_save_body(storage::Store& store, std::string id, std::string body) {
    co_return co_await in_store([&] { return store.note_update(storage::NoteField::Body, id, body); });
}

// An absent folder_id reaches the store as nullopt, which is a different value from an empty
// string.
awaitable<lib::Outcome<void>> notebook_move_note(lib::AppHandle app, std::string id,
                                                 std::optional<std::string> folder_id) {
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_move(id, folder_id); });
    co_return changed(app, std::move(done));
}

// An unknown id is not checked for here: the store's outcome is the answer, and it also decides
// whether the event goes out.
awaitable<lib::Outcome<void>> notebook_delete_note(lib::AppHandle app, std::string id) {
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_delete(id); });
    co_return changed(app, std::move(done));
}

awaitable<lib::Outcome<std::string>> notebook_create_folder(lib::AppHandle app, std::optional<std::string> parent_id,
                                                            std::string name) {
    const auto clean = clean_name(name);
    // Tested after cleaning, so a name that cleaning reduces to nothing is refused as well. At
    // this point no id has been made and the store has not been touched.
    if (clean.empty()) co_return failed(storage::StorageError::Invalid);
    auto id = lib::new_uuid();
    auto& store = app.state<storage::Store>();
    ZEL_CO_CHECK(co_await in_store([&] { return store.note_folder_create(id, parent_id, clean); }));
    avisar(app);
    co_return id;
}

awaitable<lib::Outcome<void>> notebook_rename_folder(lib::AppHandle app, std::string id, std::string name) {
    const auto clean = clean_name(name);
    // Same rule as at creation; without it a rename could leave a folder with an empty name.
    if (clean.empty()) co_return failed(storage::StorageError::Invalid);
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_folder_rename(id, clean); });
    co_return changed(app, std::move(done));
}

// Whether the new parent is acceptable is left to the store; its refusal comes back as the outcome
// and suppresses the event.
awaitable<lib::Outcome<void>> notebook_move_folder(lib::AppHandle app, std::string id,
                                                   std::optional<std::string> parent_id) {
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_folder_move(id, parent_id); });
    co_return changed(app, std::move(done));
}

// One event covers the whole deletion, whatever the store removes along with the folder.
awaitable<lib::Outcome<void>> notebook_delete_folder(lib::AppHandle app, std::string id) {
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_folder_delete(id); });
    co_return changed(app, std::move(done));
}

awaitable<lib::Outcome<std::vector<storage::SearchHit>>> notebook_search(storage::Store& store, std::string text) {
    // A text without a word asks the store nothing.
    auto expression = storage::busca::filtro_fts(text);
    // No expression counts as a success with an empty list, not as an error.
    if (!expression) co_return std::vector<storage::SearchHit>{};
    co_return co_await in_store([&] { return store.notebook_search(*expression, SEARCH_LIMIT); });
}

awaitable<lib::Outcome<std::vector<storage::NotaDeReuniao>>> meeting_notes_index(storage::Store& store) {
    co_return co_await in_store([&] { return store.meeting_notes_index(); });
}

awaitable<lib::Outcome<std::vector<storage::BoardDeReuniao>>> meeting_boards_index(storage::Store& store) {
    co_return co_await in_store([&] { return store.meeting_boards_index(); });
}

} // namespace

// The keys in braces follow the order of the function's parameters after the leading store or
// application handle: for notebook_move_note, "id" fills id and "folderId" fills folder_id.
// Swapping two keys of the same type would still compile but exchange their values.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&meeting_boards_index>("meeting_boards_index", async, 8));
    rows.add(command<&meeting_notes_index>("meeting_notes_index", async, 8));
    rows.add(command<&notebook_create_folder>("notebook_create_folder", async, 8, {"parentId", "name"}));
    rows.add(command<&notebook_create_note>("notebook_create_note", async, 8, {"folderId", "title"}));
    rows.add(command<&notebook_delete_folder>("notebook_delete_folder", async, 8, {"id"}));
    rows.add(command<&notebook_delete_note>("notebook_delete_note", async, 8, {"id"}));
    rows.add(command<&notebook_get>("notebook_get", async, 8, {"id"}));
    rows.add(command<&notebook_move_folder>("notebook_move_folder", async, 8, {"id", "parentId"}));
    rows.add(command<&notebook_move_note>("notebook_move_note", async, 8, {"id", "folderId"}));
    rows.add(command<&notebook_rename_folder>("notebook_rename_folder", async, 8, {"id", "name"}));
    rows.add(command<&notebook_rename_note>("notebook_rename_note", async, 8, {"id", "title"}));
    rows.add(command<&notebook_save_body>("notebook_save_body", async, 8, {"id", "body"}));
    rows.add(command<&notebook_search>("notebook_search", async, 8, {"text"}));
    rows.add(command<&notebook_tree>("notebook_tree", async, 8));
    // Declaring the event here puts it in the event table, from which the interface's typed event
    // names are written.
    rows.add_event(lib::event_row(notebook_changed));
}

} // namespace zel::anotacoes
