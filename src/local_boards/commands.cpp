// Command bodies of the local whiteboards and kanbans. Every argument is checked before the
// store is touched; a refused save leaves the stored row as it was. Nothing is logged.
#include "local_boards/commands.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/base64.hpp"
#include "lib/command.hpp"
#include "lib/runtime.hpp"
#include "lib/trim.hpp"
#include "local_boards/local_boards.hpp"
#include "local_boards/folders.hpp"
#include "storage/store.hpp"

namespace zel::local_boards {

namespace {

using boost::asio::awaitable;

// All refusals of arguments in these commands share this one code, so the caller learns that
// something was refused but not which argument.
lib::ErrorCode invalid() { return lib::fail("invalid"); }

// Strict base64 of at most `limit` decoded bytes (the length is judged before decoding).
std::optional<storage::Blob> decoded_within(std::string_view text, std::size_t limit) {
    auto size = lib::base64_decoded_size(text);
    // A decoded size equal to the limit passes: with a limit of 3, "AAAA" (3 bytes) is decoded,
    // while "AAAAAAAA" (6 bytes) gives nullopt.
    if (!size || *size > limit) return std::nullopt;
    return lib::base64_decode(text);
}

awaitable<lib::Outcome<std::optional<std::string>>> whiteboard_get(storage::Store& store, std::string id) {
    if (!board_id_ok(id)) co_return invalid();
    // The lambda may hold `id` by reference because the parameter lives in this coroutine's frame,
    // which outlasts the awaited call.
    ZEL_CO_TRY(auto elements, co_await lib::run_blocking([&] { return store.whiteboard_get(id); }));
    co_return elements;
}

struct WhiteboardSave {
    std::string id;
    std::string elements;
};
constexpr auto describe(json::Tag<WhiteboardSave>) {
    return lib::arguments<WhiteboardSave>(json::required("id", &WhiteboardSave::id),
                                          json::required("elements", &WhiteboardSave::elements));
}

// `args` is taken by value so that the references below stay valid while the coroutine is
// suspended.
awaitable<lib::Outcome<void>> whiteboard_save(storage::Store& store, WhiteboardSave args) {
    const auto& id = args.id;
    const auto& elements = args.elements;
    // The limit counts bytes, not characters, and a text of exactly that size is accepted. The
    // elements are not parsed here; the store gets the text as it came.
    if (!board_id_ok(id) || elements.size() > max_elements_bytes) co_return invalid();
    ZEL_CO_CHECK(co_await lib::run_blocking([&] { return store.whiteboard_save(id, elements); }));
    co_return lib::Outcome<void>();
}

awaitable<lib::Outcome<std::optional<std::string>>> kanban_get(storage::Store& store, std::string id) {
    if (!board_id_ok(id)) co_return invalid();
    // A board without a stored state stays an empty optional, apart from a store error. Stored
    // bytes are encoded in the same blocking call, so a large state does not hold up the
    // coroutine's own thread.
    ZEL_CO_TRY(auto state, co_await lib::run_blocking([&]() -> storage::Result<std::optional<std::string>> {
        ZEL_TRY(auto bytes, store.kanban_get(id));
        if (!bytes) return std::optional<std::string>();
        return std::optional<std::string>(lib::base64_encode(*bytes));
    }));
    co_return state;
}

struct KanbanSave {
    std::string id;
    std::string state;
};
constexpr auto describe(json::Tag<KanbanSave>) {
    return lib::arguments<KanbanSave>(json::required("id", &KanbanSave::id),
                                      json::required("state", &KanbanSave::state));
}

awaitable<lib::Outcome<void>> kanban_save(storage::Store& store, KanbanSave args) {
    const auto& id = args.id;
    const auto& state = args.state;
    if (!board_id_ok(id)) co_return invalid();
    // The result has two layers: an empty optional means the state was refused before the store
    // was called, and a filled one carries the store's own success or failure. Decoding happens
    // here too, to keep that work on the blocking side.
    auto saved = co_await lib::run_blocking([&]() -> std::optional<storage::Result<void>> {
        auto bytes = decoded_within(state, max_kanban_bytes);
        if (!bytes) return std::nullopt;
        return store.kanban_save(id, *bytes);
    });
    // This must come before the dereference below, since a refused state leaves nothing to unwrap.
    if (!saved) co_return invalid();
    ZEL_CO_CHECK(std::move(*saved));
    co_return lib::Outcome<void>();
}

struct SnapshotSave {
    std::string id;
    std::string owner_kind;
    std::string owner_id;
    std::string text;
    std::optional<std::string> image;
};
constexpr auto describe(json::Tag<SnapshotSave>) {
    return lib::arguments<SnapshotSave>(
        json::required("id", &SnapshotSave::id), json::required("ownerKind", &SnapshotSave::owner_kind),
        json::required("ownerId", &SnapshotSave::owner_id), json::required("text", &SnapshotSave::text),
        json::optional("image", &SnapshotSave::image));
}

// The owner is judged by form only: an accepted kind and an id of 1 to max_owner_id_bytes bytes.
// This function does not look up whether that owner exists.
awaitable<lib::Outcome<void>> whiteboard_snapshot_save(storage::Store& store, SnapshotSave args) {
    const auto& id = args.id;
    const auto& owner_kind = args.owner_kind;
    const auto& owner_id = args.owner_id;
    const auto& text = args.text;
    const auto& image = args.image;
    // 1.
    if (!board_id_ok(id) || !owner_kind_ok(owner_kind) || owner_id.empty() || owner_id.size() > max_owner_id_bytes ||
        text.size() > max_snapshot_text_bytes)
        co_return invalid();
    auto saved = co_await lib::run_blocking([&]() -> std::optional<storage::Result<void>> {
        // 2. Absent, null or "" is no picture; white space alone is an empty one.
        std::optional<storage::Blob> picture;
        if (image && !image->empty()) {
            // Trimming lets a picture with white space around it through the strict decoder, and
            // the size limit then applies to the trimmed text.
            picture = decoded_within(lib::trim(*image), max_picture_bytes);
            // A picture that is malformed or too large refuses the whole save; the text is not
            // stored without it.
            if (!picture) return std::nullopt;
        }
        // 3. Every column replaced: a save without a picture clears a stored one.
        return store.whiteboard_snapshot_save(id, owner_kind, owner_id, text, picture);
    });
    if (!saved) co_return invalid();
    ZEL_CO_CHECK(std::move(*saved));
    co_return lib::Outcome<void>();
}

} // namespace

// The two reads take a bare `id`, so its key is listed in their rows; the saves take a struct
// whose `describe` names the keys. A new save field therefore needs its entry there, not here.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    constexpr auto boards = lib::Area::Boards;
    rows.add(command<&whiteboard_get>("whiteboard_get", async, boards, {"id"}));
    rows.add(command<&whiteboard_save>("whiteboard_save", async, boards));
    rows.add(command<&kanban_get>("kanban_get", async, boards, {"id"}));
    rows.add(command<&kanban_save>("kanban_save", async, boards));
    rows.add(command<&whiteboard_snapshot_save>("whiteboard_snapshot_save", async, boards));
    add_folder_commands(rows);
}

} // namespace zel::local_boards
