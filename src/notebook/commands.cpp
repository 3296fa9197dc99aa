// Command bodies of the notebook. Each one is a store operation; those that change the tree
// send "notebook:changed" after they succeed (saving a note's text sends nothing).
#include "notebook/commands.hpp"

#include "notebook/notebook.hpp"
#include "notebook/events.hpp"
#include "notebook/in_store.hpp"
#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "lib/folder_arguments.hpp"
#include "lib/runtime.hpp"
#include "lib/uuid.hpp"
#include "storage/store.hpp"
#include "storage/text.hpp"

namespace zel::notebook {

namespace {

using boost::asio::awaitable;

// The most rows a notebook search reads.
constexpr std::int64_t SEARCH_LIMIT = 200;

// A change of the tree: the event goes out only after the store succeeded.
lib::Outcome<void> changed(const lib::AppHandle& app, lib::Outcome<void> done) {
    // A failed change goes back to the caller as it came and sends nothing, so windows reload the
    // tree only when the stored data did change.
    if (done) notify_changed(app);
    return done;
}

awaitable<lib::Outcome<storage::NotesTree>> notebook_tree(storage::Store& store) {
    co_return co_await in_store([&] { return store.notes_tree(); });
}

awaitable<lib::Outcome<storage::NotebookNote>> notebook_get(storage::Store& store, std::string id) {
    // The operation holds `id` by reference while it runs off this thread; `id` is a by-value
    // parameter, so it stays in the coroutine's frame until the wait ends.
    co_return co_await in_store([&] { return store.note_get(id); });
}

// A note and the text it gets: its title or its body (a folder's name: lib/folder_arguments.hpp).
struct NoteTitle {
    std::string id;
    std::string title;
};
// Ties the JSON keys of the call to the members they fill; the tag carries no data and only picks
// the overload for this type.
constexpr auto describe(json::Tag<NoteTitle>) {
    return lib::arguments<NoteTitle>(json::required("id", &NoteTitle::id), json::required("title", &NoteTitle::title));
}
struct NoteBody {
    std::string id;
    std::string body;
};
constexpr auto describe(json::Tag<NoteBody>) {
    return lib::arguments<NoteBody>(json::required("id", &NoteBody::id), json::required("body", &NoteBody::body));
}

// A note and the folder it goes to (none: the top of the tree).
struct NoteMove {
    std::string id;
    std::optional<std::string> folder_id;
};
constexpr auto describe(json::Tag<NoteMove>) {
    // The key is spelled "folderId" in the call, unlike the member, so renaming one does not
    // rename the other.
    return lib::arguments<NoteMove>(json::required("id", &NoteMove::id), json::optional("folderId", &NoteMove::folder_id));
}

// Both may be missing: without a folder the empty option goes to the store as it is, and without a
// title the note is created with an empty one.
struct NewNote {
    std::optional<std::string> folder_id;
    std::optional<std::string> title;
};
constexpr auto describe(json::Tag<NewNote>) {
    return lib::arguments<NewNote>(json::optional("folderId", &NewNote::folder_id),
                                   json::optional("title", &NewNote::title));
}

// Creates the note under an id made here, so the id can be answered without reading anything back
// from the store.
awaitable<lib::Outcome<std::string>> notebook_create_note(lib::AppHandle app, NewNote args) {
    auto id = lib::new_uuid();
    // An empty title is accepted, unlike an empty folder name: a missing title and one of only
    // spaces both end as "".
    const auto clean = clean_name(args.title.value_or(""));
    auto& store = app.state<storage::Store>();
    // A store failure ends the body here, so neither the event nor the id goes out for a note that
    // was not created.
    ZEL_CO_CHECK(co_await in_store([&] { return store.note_create(id, args.folder_id, clean); }));
    notify_changed(app);
    co_return id;
}

awaitable<lib::Outcome<void>> notebook_rename_note(lib::AppHandle app, NoteTitle args) {
    // A title of 305 characters with no outer white space keeps its first 300; one of only spaces
    // becomes "" and is still stored.
    const auto clean = clean_name(args.title);
    auto& store = app.state<storage::Store>();
    // The same store call writes titles and bodies; the field given first decides which text of
    // the note is replaced.
    auto done = co_await in_store([&] { return store.note_update(storage::NoteField::Title, args.id, clean); });
    co_return changed(app, std::move(done));
}

// Takes the store instead of the app handle, as there is no event to send. The body is stored
// exactly as given, without the trimming or the length limit that titles get.
awaitable<lib::Outcome<void>> notebook_save_body(storage::Store& store, NoteBody args) {
    co_return co_await in_store([&] { return store.note_update(storage::NoteField::Body, args.id, args.body); });
}

awaitable<lib::Outcome<void>> notebook_move_note(lib::AppHandle app, NoteMove args) {
    auto& store = app.state<storage::Store>();
    // The destination is not checked here: if the store refuses the move, its failure is the
    // answer and no event is sent.
    auto done = co_await in_store([&] { return store.note_move(args.id, args.folder_id); });
    co_return changed(app, std::move(done));
}

awaitable<lib::Outcome<void>> notebook_delete_note(lib::AppHandle app, std::string id) {
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_delete(id); });
    co_return changed(app, std::move(done));
}

// Works like the creation of a note, except that the name must still hold something after
// cleaning.
awaitable<lib::Outcome<std::string>> notebook_create_folder(lib::AppHandle app, lib::NewFolder args) {
    const auto clean = clean_name(args.name);
    // Tested after cleaning, so a name of three spaces is refused just as "" is, before an id is
    // made or the store is asked.
    if (clean.empty()) co_return storage::StorageError::Invalid;
    auto id = lib::new_uuid();
    auto& store = app.state<storage::Store>();
    ZEL_CO_CHECK(co_await in_store([&] { return store.note_folder_create(id, args.parent_id, clean); }));
    notify_changed(app);
    co_return id;
}

awaitable<lib::Outcome<void>> notebook_rename_folder(lib::AppHandle app, lib::FolderName args) {
    const auto clean = clean_name(args.name);
    // The rule of creation holds for renaming too; otherwise a named folder could end up with an
    // empty name.
    if (clean.empty()) co_return storage::StorageError::Invalid;
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_folder_rename(args.id, clean); });
    co_return changed(app, std::move(done));
}

awaitable<lib::Outcome<void>> notebook_move_folder(lib::AppHandle app, lib::FolderMove args) {
    auto& store = app.state<storage::Store>();
    // An empty `parent_id` is handed on as it is, and a refusal by the store comes back without an
    // event.
    auto done = co_await in_store([&] { return store.note_folder_move(args.id, args.parent_id); });
    co_return changed(app, std::move(done));
}

awaitable<lib::Outcome<void>> notebook_delete_folder(lib::AppHandle app, std::string id) {
    auto& store = app.state<storage::Store>();
    auto done = co_await in_store([&] { return store.note_folder_delete(id); });
    co_return changed(app, std::move(done));
}

awaitable<lib::Outcome<std::vector<storage::SearchHit>>> notebook_search(storage::Store& store, std::string text) {
    // A text without a word asks the store nothing.
    auto expression = storage::fulltext::match_expression(text);
    // This answer is a success with no hits, so the caller handles a blank search like one that
    // found nothing.
    if (!expression) co_return std::vector<storage::SearchHit>{};
    // The store gets the built match expression, not the typed text, together with the row limit.
    co_return co_await in_store([&] { return store.notebook_search(*expression, SEARCH_LIMIT); });
}

awaitable<lib::Outcome<std::vector<storage::MeetingWithNotes>>> meeting_notes_index(storage::Store& store) {
    co_return co_await in_store([&] { return store.meeting_notes_index(); });
}

awaitable<lib::Outcome<std::vector<storage::MeetingBoard>>> meeting_boards_index(storage::Store& store) {
    co_return co_await in_store([&] { return store.meeting_boards_index(); });
}

} // namespace

// Ties each command name to its body. Bodies that take a bare string or text name that argument in
// the braces, as {"id"}; those that take a struct get their keys from its `describe`. Changing a
// parameter's form therefore means changing its row too. All the bodies here are awaitables and
// are added as `async`.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&meeting_boards_index>("meeting_boards_index", async, lib::Area::NotebookAndChat));
    rows.add(command<&meeting_notes_index>("meeting_notes_index", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_create_folder>("notebook_create_folder", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_create_note>("notebook_create_note", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_delete_folder>("notebook_delete_folder", async, lib::Area::NotebookAndChat, {"id"}));
    rows.add(command<&notebook_delete_note>("notebook_delete_note", async, lib::Area::NotebookAndChat, {"id"}));
    rows.add(command<&notebook_get>("notebook_get", async, lib::Area::NotebookAndChat, {"id"}));
    rows.add(command<&notebook_move_folder>("notebook_move_folder", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_move_note>("notebook_move_note", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_rename_folder>("notebook_rename_folder", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_rename_note>("notebook_rename_note", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_save_body>("notebook_save_body", async, lib::Area::NotebookAndChat));
    rows.add(command<&notebook_search>("notebook_search", async, lib::Area::NotebookAndChat, {"text"}));
    rows.add(command<&notebook_tree>("notebook_tree", async, lib::Area::NotebookAndChat));
    // The event is listed beside the commands, from the same constant that `notify_changed` sends.
    rows.add_event(lib::event_row(notebook_changed));
}

} // namespace zel::notebook
