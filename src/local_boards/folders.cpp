// Command bodies of the board folders. Names and board ids are judged before the store is
// touched; each command makes one store call, and the event follows only its success.
#include "local_boards/folders.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "lib/folder_arguments.hpp"
#include "lib/emit.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "lib/uuid.hpp"
#include "local_boards/events.hpp"
#include "local_boards/local_boards.hpp"
#include "storage/store.hpp"

namespace zel::local_boards {

// The length is judged after trimming, so 128 bytes with spaces around them still pass and 129 do
// not. The answer is its own copy and does not depend on the caller's buffer.
std::optional<std::string> placed_board_id(std::string_view id) {
    const auto trimmed = lib::trim(id);
    if (trimmed.empty() || trimmed.size() > max_placed_board_id_bytes) return std::nullopt;
    return std::string(trimmed);
}

void notify_folders(const lib::AppHandle& app) { lib::emit(app, board_folders_changed, nullptr); }

namespace {

using boost::asio::awaitable;

// Runs one store change off the runtime's threads; its success is announced.
template <class F>
awaitable<lib::Outcome<void>> change(const lib::AppHandle& app, F operation) {
    // A failed operation returns from here, so the notice below is reached only once the store has
    // accepted the change.
    ZEL_CO_CHECK(co_await lib::run_blocking(std::move(operation)));
    notify_folders(app);
    co_return lib::Outcome<void>();
}

// A read does not go through `change`, so loading the tree sends no event and cannot set off
// another reload.
awaitable<lib::Outcome<storage::BoardFolders>> board_folders(storage::Store& store) {
    ZEL_CO_TRY(auto tree, co_await lib::run_blocking([&] { return store.board_folders(); }));
    co_return tree;
}


// The id is made here and handed to the store, so the command can answer it without reading the
// new row back.
awaitable<lib::Outcome<std::string>> board_folder_create(lib::AppHandle app, lib::NewFolder args) {
    const auto& parent_id = args.parent_id;
    const auto clean = lib::clean_name(args.name, max_folder_name_chars);
    // Checked after cleaning: a name that cleaning leaves empty is refused with no store call and
    // no event.
    if (clean.empty()) co_return storage::StorageError::Invalid;
    auto id = lib::new_uuid();
    auto& store = app.state<storage::Store>();
    // The lambda refers to this coroutine's own locals. They stay alive because the coroutine is
    // suspended until the store call has finished; starting the call without awaiting it would
    // leave dangling references.
    ZEL_CO_CHECK(co_await change(app, [&] { return store.board_folder_create(id, parent_id, clean); }));
    co_return id;
}


// Only the name is judged here. The folder id goes to the store as it came, and the store's
// failure becomes the command's answer.
awaitable<lib::Outcome<void>> board_folder_rename(lib::AppHandle app, lib::FolderName args) {
    const auto& id = args.id;
    const auto clean = lib::clean_name(args.name, max_folder_name_chars);
    if (clean.empty()) co_return storage::StorageError::Invalid;
    auto& store = app.state<storage::Store>();
    co_return co_await change(app, [&] { return store.board_folder_rename(id, clean); });
}


// Neither id is examined before the store call; a refused move comes back as the outcome of
// `change`, without an event.
awaitable<lib::Outcome<void>> board_folder_move(lib::AppHandle app, lib::FolderMove args) {
    const auto& id = args.id;
    const auto& parent_id = args.parent_id;
    auto& store = app.state<storage::Store>();
    co_return co_await change(app, [&] { return store.board_folder_move(id, parent_id); });
}

awaitable<lib::Outcome<void>> board_folder_delete(lib::AppHandle app, std::string id) {
    auto& store = app.state<storage::Store>();
    co_return co_await change(app, [&] { return store.board_folder_delete(id); });
}

// Without a `folderId` the store receives an empty optional, not an empty string.
struct BoardMove {
    std::string board_id;
    std::optional<std::string> folder_id;
};
constexpr auto describe(json::Tag<BoardMove>) {
    return lib::arguments<BoardMove>(json::required("boardId", &BoardMove::board_id),
                                     json::optional("folderId", &BoardMove::folder_id));
}

awaitable<lib::Outcome<void>> board_move(lib::AppHandle app, BoardMove args) {
    const auto& folder_id = args.folder_id;
    // The store gets this trimmed copy, not the raw argument: " b1 " is placed as "b1". Passing
    // `args.board_id` on instead would file the same board under two spellings.
    const auto placed = placed_board_id(args.board_id);
    if (!placed) co_return storage::StorageError::Invalid;
    auto& store = app.state<storage::Store>();
    co_return co_await change(app, [&] { return store.board_move(*placed, folder_id); });
}

} // namespace

void add_folder_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    constexpr auto boards = lib::Area::Boards;
    rows.add(command<&board_folders>("board_folders", async, boards));
    rows.add(command<&board_folder_create>("board_folder_create", async, boards));
    rows.add(command<&board_folder_rename>("board_folder_rename", async, boards));
    rows.add(command<&board_folder_move>("board_folder_move", async, boards));
    // A bare string parameter carries no field name, so the row gives it one; `BoardMove` gets its
    // names from `describe`.
    rows.add(command<&board_folder_delete>("board_folder_delete", async, boards, {"id"}));
    rows.add(command<&board_move>("board_move", async, boards));
    rows.add_event(lib::event_row(board_folders_changed));
}

} // namespace zel::local_boards
