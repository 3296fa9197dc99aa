#pragma once
// Events of the boards' live rooms.
#include "domain/json/describe.hpp"
#include "lib/event.hpp"

#include <string>

namespace zel::boards {

// A document or presence update from a board's room, exactly as received.
struct BoardRoomUpdate {
    std::string board_id;
    std::string update;
};
constexpr auto describe(json::Tag<BoardRoomUpdate>) {
    return json::record<BoardRoomUpdate>("BoardRoomUpdate", json::required("boardId", &BoardRoomUpdate::board_id),
                                            json::required("update", &BoardRoomUpdate::update));
}

inline constexpr lib::Event<BoardRoomUpdate> board_update{"board:update"};
inline constexpr lib::Event<BoardRoomUpdate> board_presence{"board:presence"};
// The room asks for the whole document; the payload is the board id.
inline constexpr lib::Event<std::string> board_compact{"board:compact"};
// The board's room dropped (never after a leave); the payload is the board id.
inline constexpr lib::Event<std::string> board_closed{"board:closed"};

} // namespace zel::boards
