// Command bodies of whiteboard images. The server stores take their ids as single path
// segments; a meeting's files live under its live room. The local store answers at once.
#include "whiteboard_images/commands.hpp"

#include "backend/api.hpp"
#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "whiteboard_images/whiteboard_images.hpp"
#include "boards/boards.hpp"
#include "storage/logged_error.hpp"
#include "storage/store.hpp"

#include <initializer_list>

namespace zel::whiteboard_images {

namespace {

namespace api = zel::backend::api;
using boost::asio::awaitable;
using boards::BoardsError;

// Shared by `path_of` and `check_ids`, so an id is refused with one code whichever of the two
// catches it.
BoardsError invalid_parameter() { return BoardsError::of("parametro_invalido"); }

// A path of ids, each one percent-encoded segment; "", "." and ".." are refused.
BoardsResult<std::string> path_of(std::initializer_list<std::string_view> parts) {
    // `join_path` gives nothing when a part cannot stand as one segment, so a refused id ends the
    // command here instead of addressing another route.
    auto path = api::join_path(parts);
    if (!path) return invalid_parameter();
    return std::move(*path);
}

// Every id the interface sends must make one segment, also the ones that travel in a body.
BoardsResult<void> check_ids(std::initializer_list<std::string_view> ids) {
    // Needed for ids that do not reach `path_of`: the file id of an upload goes into the JSON
    // body, and a meeting id is used to look up the room.
    for (auto id : ids)
        if (!backend::path_segment(id)) return invalid_parameter();
    // The encoded segments are dropped; this is a test, and `path_of` encodes again when it builds
    // the path.
    return {};
}

// The meeting's live room, read before anything is sent; none (or an unreadable store) is
// "sem_sala".
awaitable<BoardsResult<std::string>> room_of(storage::Store& store, const std::string& meeting_id) {
    // The lambda borrows `store` and `meeting_id`. Both outlive it because this coroutine waits
    // for the lambda to finish, and the callers below await `room_of` while holding them in their
    // own frames.
    auto room = co_await lib::run_blocking([&] { return store.live_room(meeting_id); });
    // Three cases share one answer: the read failed, the meeting has no live room, or the room is
    // stored as an empty text. The order matters, since each test dereferences what the one before
    // it proved present.
    if (!room || !*room || (*room)->empty()) co_return BoardsError::of("sem_sala");
    co_return std::move(**room);
}

// ---- Arguments: a file of a board, of a meeting's room or of this machine ----

template <class Owner>
struct FileOf {
    // Filled from the JSON key that `Owner::key` names: "boardId", "meetingId" or "id".
    std::string owner;
    std::string file_id;
};
// The arguments of an upload: those of `FileOf` plus the image as a data URL, still undecoded.
template <class Owner>
struct PutFileOf {
    std::string owner;
    std::string file_id;
    std::string data_url;
};
// The owner types hold no data. They select the JSON key at compile time and make, for example,
// `FileOf<OfBoard>` and `FileOf<OfMeeting>` distinct types, so one command's arguments cannot be
// passed to another's body.
struct OfBoard {
    static constexpr std::string_view key = "boardId";
};
struct OfMeeting {
    static constexpr std::string_view key = "meetingId";
};
struct OfWhiteboard {
    static constexpr std::string_view key = "id";
};
template <class Owner>
constexpr auto describe(json::Tag<FileOf<Owner>>) {
    // One template serves the three owners: `FileOf<OfMeeting>` reads "meetingId" and "fileId",
    // `FileOf<OfWhiteboard>` reads "id" and "fileId". Each key is required.
    return lib::arguments<FileOf<Owner>>(json::required(Owner::key, &FileOf<Owner>::owner),
                                         json::required("fileId", &FileOf<Owner>::file_id));
}
template <class Owner>
constexpr auto describe(json::Tag<PutFileOf<Owner>>) {
    return lib::arguments<PutFileOf<Owner>>(json::required(Owner::key, &PutFileOf<Owner>::owner),
                                            json::required("fileId", &PutFileOf<Owner>::file_id),
                                            json::required("dataUrl", &PutFileOf<Owner>::data_url));
}

// ---- A board's files ----

awaitable<BoardsResult<void>> board_file_put(lib::AppHandle app, PutFileOf<OfBoard> file) {
    // The file id is not part of the collection path below, so `path_of` would not refuse a bad
    // one; this check does, before the image is decoded.
    ZEL_CO_CHECK(check_ids({file.owner, file.file_id}));
    ZEL_CO_TRY(auto files, path_of({"boards", file.owner, "files"}));
    co_return co_await send(std::move(app), std::move(files), std::move(file.file_id), std::move(file.data_url));
}

awaitable<BoardsResult<std::optional<Image>>> board_file_get(lib::AppHandle app, FileOf<OfBoard> file) {
    // Both ids are parts of this path, so `path_of` tests them and no `check_ids` is needed.
    ZEL_CO_TRY(auto path, path_of({"boards", file.owner, "files", file.file_id}));
    co_return co_await download(std::move(app), std::move(path));
}

awaitable<BoardsResult<void>> board_file_delete(lib::AppHandle app, FileOf<OfBoard> file) {
    ZEL_CO_TRY(auto path, path_of({"boards", file.owner, "files", file.file_id}));
    // The reply's content is dropped and an error is passed on. Unlike `download`, this does not
    // turn "arquivo_ausente" into a success.
    ZEL_CO_CHECK(co_await boards::request(std::move(app), "DELETE", std::move(path), std::nullopt));
    co_return BoardsResult<void>();
}

// ---- A meeting room's files ----

awaitable<BoardsResult<void>> meeting_whiteboard_file_put(lib::AppHandle app, storage::Store& store,
                                                      PutFileOf<OfMeeting> file) {
    // Comes before the room lookup, so a malformed id answers "parametro_invalido" rather than
    // "sem_sala".
    ZEL_CO_CHECK(check_ids({file.owner, file.file_id}));
    ZEL_CO_TRY(auto room, co_await room_of(store, file.owner));
    // The path carries the room, not the meeting id. The room read from the store passes through
    // `path_of` too, so one that cannot be a segment is refused like an id from the interface.
    ZEL_CO_TRY(auto files, path_of({"live", "meetings", room, "files"}));
    co_return co_await send(std::move(app), std::move(files), std::move(file.file_id), std::move(file.data_url));
}

awaitable<BoardsResult<std::optional<Image>>> meeting_whiteboard_file_get(lib::AppHandle app, storage::Store& store,
                                                                       FileOf<OfMeeting> file) {
    // `path_of` would catch a bad file id later, but the meeting id is tested nowhere else,
    // because the room replaces it in the path.
    ZEL_CO_CHECK(check_ids({file.owner, file.file_id}));
    ZEL_CO_TRY(auto room, co_await room_of(store, file.owner));
    ZEL_CO_TRY(auto path, path_of({"live", "meetings", room, "files", file.file_id}));
    co_return co_await download(std::move(app), std::move(path));
}

awaitable<BoardsResult<void>> meeting_whiteboard_file_delete(lib::AppHandle app, storage::Store& store,
                                                         FileOf<OfMeeting> file) {
    ZEL_CO_CHECK(check_ids({file.owner, file.file_id}));
    // The room is looked up on every call, so a deletion addresses the room the store holds now.
    ZEL_CO_TRY(auto room, co_await room_of(store, file.owner));
    ZEL_CO_TRY(auto path, path_of({"live", "meetings", room, "files", file.file_id}));
    ZEL_CO_CHECK(co_await boards::request(std::move(app), "DELETE", std::move(path), std::nullopt));
    co_return BoardsResult<void>();
}

// ---- Images kept on this machine ----

// Every store failure is logged, with what was being done, where it converts, and answered
// "storage".
struct ImageStore {
    static constexpr std::string_view target = "lousa_imagens";
    static std::string_view code(storage::StorageError) { return "storage"; }
};
// The step types below differ in the message alone; target and code come from `ImageStore`.
// Choosing the step in a command's result type therefore chooses the text that is logged.
struct ListingImages : ImageStore {
    static constexpr std::string_view message = "não deu para listar as imagens da nota";
};
struct StoringImage : ImageStore {
    static constexpr std::string_view message = "não deu para guardar a imagem da lousa";
};
struct ReadingImage : ImageStore {
    static constexpr std::string_view message = "não deu para ler a imagem da lousa";
};
struct DeletingImage : ImageStore {
    static constexpr std::string_view message = "não deu para apagar a imagem da lousa";
};
// With this result type a `StorageError` can be returned from a body through `ZEL_TRY` or
// `ZEL_CHECK`, and `Step` supplies the log text.
template <class T, class Step>
using ImageResult = zel::Result<T, storage::LoggedError<Step>>;

ImageResult<std::vector<std::string>, ListingImages> whiteboard_file_list(storage::Store& store, std::string id) {
    ZEL_TRY(auto ids, store.whiteboard_file_list(id));
    return ids;
}

ImageResult<void, StoringImage> whiteboard_file_put(storage::Store& store, PutFileOf<OfWhiteboard> file) {
    auto image = decode(file.data_url);
    if (!image) return lib::fail("arquivo_invalido");
    // The limit applies to the decoded bytes, not to the longer base64 text, and is inclusive:
    // 10,485,760 bytes pass and 10,485,761 are refused. These two refusals keep their own codes
    // instead of "storage".
    if (image->bytes.size() > max_image_bytes) return lib::fail("arquivo_grande");
    ZEL_CHECK(store.whiteboard_file_put(file.owner, file.file_id, image->mime_type, image->bytes));
    return {};
}

ImageResult<std::optional<Image>, ReadingImage> whiteboard_file_get(storage::Store& store, FileOf<OfWhiteboard> file) {
    ZEL_TRY(auto stored, store.whiteboard_file_get(file.owner, file.file_id));
    // An image that is not there is a success holding an empty optional; the error side is left to
    // a failed read.
    if (!stored) return std::optional<Image>();
    // The stored type is normalised on the way out: "image/jpeg; q=1" is given as "image/jpeg",
    // and "text/html" as "image/png". The bytes stay as stored.
    return std::optional<Image>(as_image(plain_or_png(stored->mime), stored->bytes));
}

ImageResult<void, DeletingImage> whiteboard_file_delete(storage::Store& store, FileOf<OfWhiteboard> file) {
    ZEL_CHECK(store.whiteboard_file_delete(file.owner, file.file_id));
    return {};
}

} // namespace

// The quoted names are what the interface calls, and they can differ from the function names: the
// meeting commands are registered as "meeting_lousa_file_*". Bodies that are coroutines are
// registered `async`, those that return their result directly `immediate`.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    using lib::immediate;
    constexpr auto boards = lib::Area::Boards;
    rows.add(command<&board_file_put>("board_file_put", async, boards));
    rows.add(command<&board_file_get>("board_file_get", async, boards));
    rows.add(command<&board_file_delete>("board_file_delete", async, boards));
    rows.add(command<&meeting_whiteboard_file_put>("meeting_lousa_file_put", async, boards));
    rows.add(command<&meeting_whiteboard_file_get>("meeting_lousa_file_get", async, boards));
    rows.add(command<&meeting_whiteboard_file_delete>("meeting_lousa_file_delete", async, boards));
    // This body takes a bare string instead of a described struct, so the name of its argument has
    // to be given here.
    rows.add(command<&whiteboard_file_list>("whiteboard_file_list", immediate, boards, {"id"}));
    rows.add(command<&whiteboard_file_put>("whiteboard_file_put", immediate, boards));
    rows.add(command<&whiteboard_file_get>("whiteboard_file_get", immediate, boards));
    rows.add(command<&whiteboard_file_delete>("whiteboard_file_delete", immediate, boards));
}

} // namespace zel::whiteboard_images
