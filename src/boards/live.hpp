#pragma once
// The boards' live rooms on the core's side: at most one open room per board for the whole
// run, the interface's document updates and presence states relayed to it, and what the room
// sends back turned into events. The core passes the texts on as they are and never rejoins
// by itself: the interface joins again after "board:closed".
//
//   ZEL_CO_CHECK(co_await boards::join(app, board_id));               // at once when already in
//   bool queued = co_await boards::send_to_room(app, board_id, msg);   // false without a room
//   boards::leave(app, board_id);                                       // closes in silence
#include "lib/app_handle.hpp"
#include "lib/semaphore.hpp"
#include "boards/error.hpp"
#include "stt/stt.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zel::boards {

// One open board room. Dropping it drops its channel handles, which closes the socket; its
// loop then ends by itself.
struct Connection {
    stt::AudioSender audio; // never sent on; held for as long as the socket is wanted
    std::optional<stt::TextSender> text;
    stt::TextSender sending; // the handle that send and presence copy
    std::uint64_t number = 0;
};

class LiveBoards {
public:
    bool open(const std::string& board_id) const;
    // A new handle on the room's outgoing text channel, or none without a room.
    std::optional<stt::TextSender> sender(const std::string& board_id) const;

    // Held by every join of every board.
    lib::Semaphore& join_lock() { return joins_; }
    // The next room number: 1 for the run's first room.
    std::uint64_t next_number() { return ++numbers_; }

    // Stores a room; answers the one it replaced (to be dropped outside the lock).
    std::unique_ptr<Connection> keep(const std::string& board_id, std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> remove(const std::string& board_id);
    // Takes the room out only when it is still the one with that number.
    std::unique_ptr<Connection> remove_if(const std::string& board_id, std::uint64_t number);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::unique_ptr<Connection>> rooms_;
    lib::Semaphore joins_{1};
    std::atomic<std::uint64_t> numbers_{0};
};

// Joins the board's room (once: a board with a room answers at once). Failures: those of
// `request`, "caminho_invalido" for an id that is not one path segment, "resposta_invalida",
// "sync_offline" when the socket cannot be opened.
boost::asio::awaitable<BoardsResult<void>> join(lib::AppHandle app, std::string board_id);

// Starts the room loop of a connection: events until the socket ends, then "board:closed"
// unless the room was left or joined again meanwhile.
void listen(const lib::AppHandle& app, std::string board_id, std::uint64_t number, stt::EventReceiver events);

// Puts a message on the board's room, waiting while its queue is full; whether it was queued.
boost::asio::awaitable<bool> send_to_room(lib::AppHandle app, std::string board_id, const nlohmann::ordered_json& message);

// Leaves the board's room (nothing happens without one).
void leave(const lib::AppHandle& app, const std::string& board_id);

} // namespace zel::boards
