#pragma once
// What the screens read of the board routes' replies, which the relay hands over as the server
// sent them: one record naming every key they use (a board, the board list, the notices with
// their unread count, the user's cards, a document update). It types the replies for the page
// (`lib::Sent<BoardReply>`); the core reads no reply through it.
#include "domain/json/describe.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::boards {

enum class BoardKind { Kanban, Whiteboard };
constexpr auto describe(json::Tag<BoardKind>) {
    return json::enumeration<BoardKind>("BoardKind", {{BoardKind::Kanban, "kanban"}, {BoardKind::Whiteboard, "lousa"}});
}

struct BoardMember {
    std::string email;
    std::optional<std::string> name;
    friend bool operator==(const BoardMember&, const BoardMember&) = default;
};
constexpr auto describe(json::Tag<BoardMember>) {
    return json::record<BoardMember>("BoardMember", json::required("email", &BoardMember::email),
                                     json::lenient("name", &BoardMember::name));
}

// A board; the page takes any kind but a whiteboard's as a kanban.
struct Board {
    std::string id;
    BoardKind kind = BoardKind::Kanban;
    std::string title;
    std::string created_at;
    std::string updated_at;
    std::string owner_email;
    json::Sifted<BoardMember> members;
    friend bool operator==(const Board&, const Board&) = default;
};
constexpr auto describe(json::Tag<Board>) {
    return json::record<Board>("Board", json::required("id", &Board::id), json::lenient("kind", &Board::kind),
                               json::lenient("title", &Board::title), json::lenient("createdAt", &Board::created_at),
                               json::lenient("updatedAt", &Board::updated_at),
                               json::lenient("ownerEmail", &Board::owner_email),
                               json::lenient("members", &Board::members));
}

// A board or a card as a notice or a card of "my cards" names it.
struct BoardRef {
    std::string id;
    std::string title;
    friend bool operator==(const BoardRef&, const BoardRef&) = default;
};
constexpr auto describe(json::Tag<BoardRef>) {
    return json::record<BoardRef>("BoardRef", json::required("id", &BoardRef::id),
                                  json::lenient("title", &BoardRef::title));
}

struct NoticeActor {
    std::optional<std::string> name;
    std::optional<std::string> email;
    friend bool operator==(const NoticeActor&, const NoticeActor&) = default;
};
constexpr auto describe(json::Tag<NoticeActor>) {
    return json::record<NoticeActor>("NoticeActor", json::lenient("name", &NoticeActor::name),
                                     json::lenient("email", &NoticeActor::email));
}

// A notice for the user: a mention in a comment ("mention") or an assignment ("assigned").
struct BoardNotice {
    std::string id;
    std::string kind;
    NoticeActor actor;
    BoardRef board;
    BoardRef card;
    std::optional<std::string> snippet;
    std::string created_at;
    std::optional<std::string> read_at; // none while unread
    friend bool operator==(const BoardNotice&, const BoardNotice&) = default;
};
constexpr auto describe(json::Tag<BoardNotice>) {
    return json::record<BoardNotice>(
        "BoardNotice", json::required("id", &BoardNotice::id), json::lenient("kind", &BoardNotice::kind),
        json::lenient("actor", &BoardNotice::actor), json::required("board", &BoardNotice::board),
        json::required("card", &BoardNotice::card), json::lenient("snippet", &BoardNotice::snippet),
        json::lenient("createdAt", &BoardNotice::created_at), json::lenient("readAt", &BoardNotice::read_at));
}

struct CardLabel {
    std::string name;
    std::string color;
    friend bool operator==(const CardLabel&, const CardLabel&) = default;
};
constexpr auto describe(json::Tag<CardLabel>) {
    return json::record<CardLabel>("CardLabel", json::lenient("name", &CardLabel::name),
                                   json::lenient("color", &CardLabel::color));
}

// A card of "my cards"; `due` is a date (YYYY-MM-DD) or none (the page takes any other text as none).
struct CardDetails {
    std::string id;
    std::string title;
    std::optional<std::string> due;
    std::optional<std::int64_t> number;
    std::string column;
    json::Sifted<CardLabel> labels;
    friend bool operator==(const CardDetails&, const CardDetails&) = default;
};
constexpr auto describe(json::Tag<CardDetails>) {
    return json::record<CardDetails>(
        "CardDetails", json::required("id", &CardDetails::id), json::lenient("title", &CardDetails::title),
        json::lenient("due", &CardDetails::due), json::lenient("number", &CardDetails::number),
        json::lenient("column", &CardDetails::column), json::lenient("labels", &CardDetails::labels));
}

// A card assigned to the user, with its board.
struct MyCard {
    BoardRef board;
    CardDetails card;
    friend bool operator==(const MyCard&, const MyCard&) = default;
};
constexpr auto describe(json::Tag<MyCard>) {
    return json::record<MyCard>("MyCard", json::required("board", &MyCard::board),
                                json::required("card", &MyCard::card));
}

// What the screens read of a board route's reply.
struct BoardReply {
    std::optional<Board> board;
    std::optional<json::Sifted<Board>> boards;
    std::optional<json::Sifted<BoardNotice>> notifications;
    std::optional<std::int64_t> unread;
    std::optional<json::Sifted<MyCard>> cards;
    std::optional<std::string> update;
    friend bool operator==(const BoardReply&, const BoardReply&) = default;
};
constexpr auto describe(json::Tag<BoardReply>) {
    return json::record<BoardReply>("BoardReply", json::lenient("board", &BoardReply::board).omitted_when_empty(),
                                    json::lenient("boards", &BoardReply::boards).omitted_when_empty(),
                                    json::lenient("notifications", &BoardReply::notifications).omitted_when_empty(),
                                    json::lenient("unread", &BoardReply::unread).omitted_when_empty(),
                                    json::lenient("cards", &BoardReply::cards).omitted_when_empty(),
                                    json::lenient("update", &BoardReply::update).omitted_when_empty());
}

} // namespace zel::boards
