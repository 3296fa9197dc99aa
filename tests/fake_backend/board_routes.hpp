#pragma once
// The backend's side of boards, for tests and the standalone program: the boards themselves
// with their owner and members, the file stores of boards and of meetings' live rooms over the
// loopback object storage (an announcement answered with a presigned upload address, a
// download address, a delete), each user's board notices with their read marks, and each
// user's cards as the test scripts them.
//
//   fake::ObjectStorage bucket(fake);
//   fake::BoardServer boards(fake, bucket);
//   boards.add_board({.kind = "kanban", .title = "Portal", .owner = {"ana@x", "Ana"}});   // its id
//   boards.add_notice({.kind = "mention", .board_id = "b1", …});   // a new unread notice
//   boards.set_my_cards("ana@x", R"([{"board": …, "card": …}])");  // GET /boards/my-cards
//   boards.read_marks();                                            // ids marked read, in order
//   bucket.object(fake::BoardServer::object_key("boards", "b1", "f1"));   // an uploaded file
//
// Routes (each needs an identity token, else 401; the caller is the token's e-mail). Board
// failures: a board that does not exist 404 "nao_encontrado", a caller who is no member 403
// "sem_acesso", a delete or a removal of someone else by a member who is not the owner 403
// "so_o_dono", an e-mail without "@" 400 "email_invalido":
//   GET    /api/v1/boards                       {boards: the caller's, newest update first}
//   POST   /api/v1/boards                       {kind, title} → {board} (the caller owns it)
//   GET    /api/v1/boards/{id}                  {board}
//   PATCH  /api/v1/boards/{id}                  {title} → {board}
//   DELETE /api/v1/boards/{id}                  204 (owner only)
//   POST   /api/v1/boards/{id}/members          {email, name} → {board}
//   DELETE /api/v1/boards/{id}/members/{email}  {board} (the owner removes others; anyone leaves)
//   POST   /api/v1/boards/{id}/notifications    {kind, cardId, cardTitle, snippet?, para} → 204,
//                                               one notice for each member named in `para`
//   GET    /api/v1/boards/my-cards              {cards} as scripted for the caller (none: [])
//   POST   /api/v1/boards/{id}/files            {fileId, mimeType, size} → {uploadUrl}
//   GET    /api/v1/boards/{id}/files/{fileId}   {url}, or 404 {"error":"arquivo_ausente"}
//   DELETE /api/v1/boards/{id}/files/{fileId}   204, or 404 {"error":"arquivo_ausente"}
//   the same under /api/v1/live/meetings/{room}/files
//   GET    /api/v1/boards/notifications         {notifications (newest first), unread}: the
//                                               caller's and those meant for everyone
//   POST   /api/v1/boards/notifications/read    {ids} or {all: true} → {unread}
//   POST   /api/v1/boards/{id}/live             {url, token} of the board's room (one per board, made on
//                                               the first join): it relays note and presence messages
//                                               between its connections and asks the others for the
//                                               whole document ("note_compact") when one joins
//   GET    /api/v1/boards/{id}/doc              {update}: every stored update as one (no member when none)
//   POST   /api/v1/boards/{id}/doc              {update} → {update}: stores it, answers every stored
//                                               update as one (merged by the interface's Yjs under Node)
#include "fake_backend.hpp"
#include "fake_room.hpp"
#include "object_storage.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::fake {

class BoardServer {
public:
    BoardServer(FakeBackend& fake, ObjectStorage storage);

    struct Member {
        std::string email;
        std::optional<std::string> name;
    };
    struct Board {
        std::string id; // made when empty
        std::string kind = "kanban";
        std::string title;
        Member owner;
        std::vector<Member> others; // members besides the owner
        std::string created_at;     // now when empty
        std::string updated_at;     // the creation time when empty
    };
    // Adds a board; answers its id.
    std::string add_board(Board board);
    // The board as the server keeps it (members listed owner first), if it exists.
    std::optional<Board> board(const std::string& id) const;
    // The cards GET /boards/my-cards answers this user: a JSON array, kept as given.
    void set_my_cards(const std::string& email, std::string cards_json);

    struct Notice {
        std::string id; // made when empty
        std::string to; // the recipient's e-mail; empty: every user
        std::string kind = "mention";
        std::string actor_name;
        std::string actor_email;
        std::string board_id;
        std::string board_title;
        std::string card_id;
        std::string card_title;
        std::optional<std::string> snippet;
        std::string created_at; // now when empty
        std::optional<std::string> read_at;
    };
    // Adds a notice; answers its id.
    std::string add_notice(Notice notice);
    std::vector<Notice> notices() const;
    // Every id the program marked read, in order ("*" for a mark of all).
    std::vector<std::string> read_marks() const;

    // A file as the program announced it.
    struct Announced {
        std::string place; // "boards" or "rooms"
        std::string owner; // the board or room id
        std::string file_id;
        std::string mime_type;
        std::uint64_t size = 0;
    };
    std::vector<Announced> announced() const;
    // The object key an uploaded file is stored under.
    static std::string object_key(std::string_view place, std::string_view owner, std::string_view file_id);

    // The board's live room, once someone joined it; every board room.
    std::shared_ptr<FakeRoom> room(const std::string& board_id) const;
    std::vector<std::shared_ptr<FakeRoom>> rooms() const;
    // Stores an update (base64) in the board's document, as a POST would.
    void add_document_update(const std::string& board_id, std::string update);
    // The board document's stored updates (base64), merged ones first.
    std::vector<std::string> document(const std::string& board_id) const;
    // Yjs updates merged into one (base64 in and out); nothing when Node could not merge them.
    static std::optional<std::string> merge_updates(const std::vector<std::string>& updates);

    struct State;

private:
    void install_board_routes(FakeBackend& fake);
    void install_live_routes(FakeBackend& fake);

    const FakeBackend* fake_; // its clock
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
