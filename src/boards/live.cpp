/*
 * Opens, feeds and closes board rooms around one shared map, whose mutex is held for a single map
 * step and never across a wait. A join asks the backend for a url and token, connects, stores the
 * connection under a fresh number and only then spawns the loop that turns what the room says into
 * interface events. Whoever takes the entry out of the map decides how the room ends: a leave does
 * it in silence, while a loop that still finds its own number there reports the room closed.
 */
#include "boards/live.hpp"

#include "backend/url.hpp"
#include "domain/json/strict.hpp"
#include "lib/channel.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "boards/events.hpp"
#include "boards/boards.hpp"

#include <nlohmann/json.hpp>

namespace zel::boards {

namespace asio = boost::asio;

// ---- state ----

bool LiveBoards::open(const std::string& board_id) const {
    std::lock_guard lock(mutex_);
    return rooms_.contains(board_id);
}

std::optional<stt::TextSender> LiveBoards::sender(const std::string& board_id) const {
    std::lock_guard lock(mutex_);
    auto found = rooms_.find(board_id);
    if (found == rooms_.end()) return std::nullopt;
    // A copy, so the caller can wait on a full queue with the mutex released, even if the entry
    // leaves the map meanwhile.
    return found->second->sending;
}

std::unique_ptr<Connection> LiveBoards::keep(const std::string& board_id, std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    // For a board without a room the index first makes an empty entry, so the answer is null.
    return std::exchange(rooms_[board_id], std::move(connection));
}

std::unique_ptr<Connection> LiveBoards::remove(const std::string& board_id) {
    std::lock_guard lock(mutex_);
    auto found = rooms_.find(board_id);
    if (found == rooms_.end()) return nullptr;
    auto out = std::move(found->second);
    rooms_.erase(found);
    return out;
}

std::unique_ptr<Connection> LiveBoards::remove_if(const std::string& board_id, std::uint64_t number) {
    std::lock_guard lock(mutex_);
    auto found = rooms_.find(board_id);
    // A loop may end late: if room 1 was left and the board joined again as room 2, the first loop
    // asks with 1, finds 2 and takes nothing.
    if (found == rooms_.end() || found->second->number != number) return nullptr;
    auto out = std::move(found->second);
    rooms_.erase(found);
    return out;
}

// ---- joining ----

namespace {

// The join request's reply.
struct Input {
    std::string url;
    std::string token;
};
constexpr auto describe(json::Tag<Input>) {
    return json::record<Input>("EntradaDaSalaDoBoard", json::required("url", &Input::url),
                                 json::required("token", &Input::token));
}

} // namespace

asio::awaitable<BoardsResult<void>> join(lib::AppHandle app, std::string board_id) {
    auto segment = backend::path_segment(board_id);
    if (!segment) co_return invalid_path();
    auto& rooms = *app.states().ensure<LiveBoards>();
    // The request and the socket both end within their own limits, so the lock always comes back.
    auto held = co_await rooms.join_lock().acquire();
    // Looked up only with the join lock held: a second join of the same board waits for the first,
    // finds its room here and opens no second socket.
    if (rooms.open(board_id)) co_return BoardsResult<void>{};

    ZEL_CO_TRY(auto reply, co_await request_with_retries(app, "POST", "/boards/" + *segment + "/live", std::nullopt));
    auto input = json::from_value<Input>(reply);
    if (!input) {
        log::warn("quadros", "a entrada da sala do board veio num formato inesperado",
                  {{"error", input.error().message}});
        co_return BoardsError::of("resposta_invalida");
    }

    auto conn = co_await stt::connect_zel(std::move(input->url), std::move(input->token), false);
    if (!conn) {
        log::info("quadros", "não entrou na sala do board", {{"codigo", conn.error().code()}, {"board", board_id}});
        co_return sync_offline();
    }
    if (!conn->text) co_return sync_offline();

    auto connection = std::make_unique<Connection>();
    // Copied before `text` is moved away below; in the other order the copy would come from a
    // moved-from handle.
    connection->sending = *conn->text;
    connection->number = rooms.next_number();
    connection->audio = std::move(conn->audio);
    connection->text = std::move(conn->text);
    const auto number = connection->number;
    // Stored before its loop starts, so a socket that drops at once is still reported.
    auto replaced = rooms.keep(board_id, std::move(connection));
    replaced.reset();
    listen(app, board_id, number, std::move(conn->events));
    log::info("quadros", "na sala ao vivo do board", {{"board", board_id}});
    co_return BoardsResult<void>{};
}

// ---- the room loop ----

namespace {

struct Relay {
    const lib::AppHandle& app;
    const std::string& board_id;

    void operator()(const stt::SttEvent::Note& n) const {
        lib::emit(app, board_update, BoardRoomUpdate{board_id, n.update});
    }
    void operator()(const stt::SttEvent::NoteCompact&) const { lib::emit(app, board_compact, board_id); }
    void operator()(const stt::SttEvent::Presence& p) const {
        lib::emit(app, board_presence, BoardRoomUpdate{board_id, p.state});
    }
    // Everything else a room may say means nothing to a board.
    template <class Other>
    void operator()(const Other&) const {}
};

// Takes its arguments by value because the loop is spawned and outlives the join that started it.
asio::awaitable<void> room_loop(lib::AppHandle app, std::string board_id, std::uint64_t number,
                                   stt::EventReceiver events) {
    {
        lib::Ending ending(app.runtime().root_stop());
        for (;;) {
            co_await lib::ready_any(events, ending.receiver());
            // Waking without an event means the run is stopping: no "board:closed" is sent and the
            // entry stays in the map.
            if (!events.ready()) co_return; // the application ends
            auto ev = co_await events.receive();
            if (!ev) break;
            std::visit(Relay{app, board_id}, ev->value);
        }
    }
    // Out of the map before the event is emitted: an interface that joins again on "board:closed"
    // would otherwise find the old room open and be told it is in.
    auto taken = app.states().ensure<LiveBoards>()->remove_if(board_id, number);
    if (!taken) co_return;
    taken.reset();
    log::info("quadros", "a sala do board caiu", {{"board", board_id}});
    lib::emit(app, board_closed, board_id);
}

} // namespace

void listen(const lib::AppHandle& app, std::string board_id, std::uint64_t number, stt::EventReceiver events) {
    app.spawn(room_loop(app, std::move(board_id), number, std::move(events)));
}

// ---- sending and leaving ----

asio::awaitable<bool> send_to_room(lib::AppHandle app, std::string board_id, const nlohmann::ordered_json& message) {
    auto sender = app.states().ensure<LiveBoards>()->sender(board_id);
    if (!sender) co_return false;
    co_return co_await sender->send(json::write(message));
}

void leave(const lib::AppHandle& app, const std::string& board_id) {
    // Taken out before its handles drop, so when the socket's end reaches the loop, `remove_if`
    // finds no such room and no event follows.
    auto gone = app.states().ensure<LiveBoards>()->remove(board_id);
    if (!gone) return;
    gone.reset();
    log::info("quadros", "saiu da sala do board", {{"board", board_id}});
}

} // namespace zel::boards
