// Command bodies of the boards: the relay of the interface's board routes, checked and sent as
// they are and answered as the server sent them, and the boards' live rooms.
#include "boards/commands.hpp"

#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"
#include "boards/live.hpp"
#include "boards/events.hpp"
#include "boards/boards.hpp"
#include "boards/types.hpp"

#include <nlohmann/json.hpp>

namespace zel::boards {

namespace {

using boost::asio::awaitable;

// The path rule comes first: a bad path is refused before the method is looked at.
struct BoardCall {
    std::string method;
    std::string path;
    std::optional<Json> body;
};
constexpr auto describe(json::Tag<BoardCall>) {
    return lib::arguments<BoardCall>(json::required("method", &BoardCall::method),
                                     json::required("path", &BoardCall::path),
                                     json::optional("body", &BoardCall::body));
}

// The server's reply as it came (null for an empty or unreadable body).
awaitable<BoardsResult<lib::Sent<BoardReply>>> board_api(lib::AppHandle app, BoardCall call) {
    // The path is appended to the backend's address as written, so this check has to come before
    // the send. "/boards/%2e%2e/x" ends here as "caminho_invalido": the escapes decode to dots.
    if (!valid_path(call.path)) co_return invalid_path();
    // A failure leaves here with its code unchanged. An unknown method is refused inside
    // `request`, not here, and a 2xx reply comes back with repeated keys already removed.
    ZEL_CO_TRY(auto reply,
               co_await request(std::move(app), std::move(call.method), std::move(call.path), std::move(call.body)));
    co_return lib::Sent<BoardReply>{std::move(reply)};
}

// ---- live rooms ----

awaitable<BoardsResult<void>> board_live_join(lib::AppHandle app, std::string board_id) {
    // A board that already has a room succeeds at once, so the interface may repeat this call.
    co_return co_await join(std::move(app), std::move(board_id));
}

struct BoardUpdate {
    std::string board_id;
    std::string update;
    std::optional<bool> snapshot;
};
constexpr auto describe(json::Tag<BoardUpdate>) {
    return lib::arguments<BoardUpdate>(json::required("boardId", &BoardUpdate::board_id),
                                       json::required("update", &BoardUpdate::update),
                                       json::optional("snapshot", &BoardUpdate::snapshot));
}

// Having no room is not a failure: the answer is then false, and true once the message is queued,
// which does not mean the server has it.
awaitable<lib::Outcome<bool>> board_live_send(lib::AppHandle app, BoardUpdate args) {
    Json message = Json::object();
    message["type"] = "note";
    message["update"] = std::move(args.update);
    // The key is written even when the interface leaves it out: an update "abc" alone goes as type
    // "note", update "abc", snapshot false.
    message["snapshot"] = args.snapshot.value_or(false);
    // `send_to_room` takes the message by reference, so it must be awaited here, while this frame
    // keeps the message alive.
    co_return co_await send_to_room(std::move(app), std::move(args.board_id), message);
}

struct BoardPresence {
    std::string board_id;
    std::string state;
};
constexpr auto describe(json::Tag<BoardPresence>) {
    return lib::arguments<BoardPresence>(json::required("boardId", &BoardPresence::board_id),
                                         json::required("state", &BoardPresence::state));
}

// Answers as `board_live_send` does: false when the board has no room, with nothing kept for a
// later join.
awaitable<lib::Outcome<bool>> board_live_presence(lib::AppHandle app, BoardPresence args) {
    Json message = Json::object();
    message["type"] = "presence";
    message["state"] = std::move(args.state);
    co_return co_await send_to_room(std::move(app), std::move(args.board_id), message);
}

// Waits for nothing, so it can be registered as immediate; leaving a board without a room succeeds
// too.
lib::Outcome<void> board_live_leave(lib::AppHandle app, std::string board_id) {
    leave(app, board_id);
    return lib::Outcome<void>{};
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    using lib::immediate;
    rows.add(command<&board_api>("board_api", async, lib::Area::Boards));
    // Commands that take a plain string name their argument in the row; those that take a struct
    // get their names from its `describe`.
    rows.add(command<&board_live_join>("board_live_join", async, lib::Area::Boards, {"boardId"}));
    rows.add(command<&board_live_leave>("board_live_leave", immediate, lib::Area::Boards, {"boardId"}));
    rows.add(command<&board_live_presence>("board_live_presence", async, lib::Area::Boards));
    rows.add(command<&board_live_send>("board_live_send", async, lib::Area::Boards));
    // The events that live.cpp emits: the first three relay what a room sends, the last reports a
    // room that dropped.
    rows.add_event(lib::event_row(board_update));
    rows.add_event(lib::event_row(board_presence));
    rows.add_event(lib::event_row(board_compact));
    rows.add_event(lib::event_row(board_closed));
}

} // namespace zel::boards
