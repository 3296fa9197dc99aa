#pragma once
// The backend's side of boards, for tests and the standalone program: the file stores of
// boards and of meetings' live rooms over the loopback object storage (an announcement
// answered with a presigned upload address, a download address, a delete), and the signed-in
// user's board notices with their read marks.
//
//   fake::ObjectStorage bucket(fake);
//   fake::BoardServer boards(fake, bucket);
//   boards.add_notice({.kind = "mention", .board_id = "b1", …});   // a new unread notice
//   boards.read_marks();                                            // ids marked read, in order
//   bucket.object(fake::BoardServer::object_key("boards", "b1", "f1"));   // an uploaded file
//
// Routes (each needs an identity token, else 401):
//   POST   /api/v1/boards/{id}/files            {fileId, mimeType, size} → {uploadUrl}
//   GET    /api/v1/boards/{id}/files/{fileId}   {url}, or 404 {"error":"arquivo_ausente"}
//   DELETE /api/v1/boards/{id}/files/{fileId}   204, or 404 {"error":"arquivo_ausente"}
//   the same under /api/v1/live/meetings/{room}/files
//   GET    /api/v1/boards/notifications         {notifications (newest first), unread}
//   POST   /api/v1/boards/notifications/read    {ids} or {all: true} → {unread}
#include "fake_backend.hpp"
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

    struct Notice {
        std::string id; // made when empty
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

    struct State;

private:
    const FakeBackend* fake_; // its clock
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
