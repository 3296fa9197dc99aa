// The boards' live rooms against the fake backend's board rooms: one connection per board
// whatever the number of joins, the reply and socket failures, what is sent to the room and
// what comes back as events, drops, leaves and rejoins.
#include "fake_backend/board_routes.hpp"
#include "fake_backend/fake_room.hpp"
#include "fake_backend/object_storage.hpp"
#include "boards/live.hpp"
#include "support/run.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using fake::Reply;
using namespace std::chrono_literals;

// Joins, uses and leaves the live rooms of boards through the app's commands, with the fake
// backend playing both the join route and the room's socket. A join asks the backend for an
// address and a token, opens the socket and keeps the connection in LiveBoards. Messages from the
// room then come out as app events, and updates and presence go the other way. The two ends run on
// their own time, so tests wait for a state or settle before they count.
class BoardRooms : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        // The join code and the helpers below look LiveBoards up in the app's states, so it has to
        // be there before the first join.
        app.states().emplace<boards::LiveBoards>();
        logs = std::make_unique<LogLines>();
        bucket = std::make_unique<fake::ObjectStorage>(*fake);
        boards = std::make_unique<fake::BoardServer>(*fake, *bucket);
        boards->add_board({.id = "b1", .title = "Portal", .owner = {"ana.souza@zel.app", "Ana"}});
        boards->add_board({.id = "b2", .title = "Outro", .owner = {"ana.souza@zel.app", "Ana"}});
    }
    void TearDown() override {
        // Runs while the fake backend and the log capture still exist; the base teardown comes
        // last.
        end();
        fake.reset();
        logs.reset();
        WorkspaceFixture::TearDown();
    }

    // Gives the failure code, or an empty text when the join succeeded.
    std::string join(const std::string& board) { return code_of("board_live_join", Json{{"boardId", board}}.dump()); }
    bool send(const std::string& board, Json extra) {
        extra["boardId"] = board;
        auto [ok, value] = invoke("board_live_send", extra.dump());
        EXPECT_TRUE(ok);
        // The command itself succeeds either way; false means that the board has no open room to
        // send to.
        return value.get<bool>();
    }
    bool presence(const std::string& board, const std::string& state) {
        auto [ok, value] = invoke("board_live_presence", Json{{"boardId", board}, {"state", state}}.dump());
        EXPECT_TRUE(ok);
        return value.get<bool>();
    }
    void leave(const std::string& board) { EXPECT_EQ(code_of("board_live_leave", Json{{"boardId", board}}.dump()), ""); }
    std::shared_ptr<fake::FakeRoom> room(const std::string& board, std::size_t open = 1) {
        auto r = boards->room(board);
        EXPECT_TRUE(r);
        // The server may see a connection open or close later than the app does, so the count is
        // waited for. Tests that expect a single live connection use the default of 1.
        if (r) EXPECT_TRUE(r->wait_for([&] { return r->open_connections() == open; }));
        return r;
    }
    bool has_event(std::string_view name, const std::string& payload) {
        return eventually([&] {
            for (const auto& e : events->sent())
                if (e.event == name && e.payload == payload) return true;
            return false;
        });
    }
    // Counts join requests for b1 alone, so joining b2 does not disturb it.
    std::size_t joins() const { return fake->count("POST", "/api/v1/boards/b1/live"); }
    // The app's own view of the room, which can differ for a moment from the server's connection
    // count.
    bool open(const std::string& board) { return app.state<boards::LiveBoards>().open(board); }

    std::unique_ptr<LogLines> logs;
    std::unique_ptr<fake::ObjectStorage> bucket;
    std::unique_ptr<fake::BoardServer> boards;
};

TEST_F(BoardRooms, JoinsMadeTogetherOpenOneConnectionAndAJoinedBoardAsksNothing) {
    auto first = test::start(app, boards::join(app, "b1"));
    // Started before the first join's result is awaited, so the two can overlap and have to share
    // one request and one connection.
    auto second = test::start(app, boards::join(app, "b1"));
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    auto r = room("b1");
    EXPECT_EQ(joins(), 1u);
    EXPECT_EQ(r->connections(), 1u);
    // The token from the join reply travels in the query of the socket's upgrade request.
    EXPECT_EQ(r->upgrades().at(0).query_value("token"), r->token());
    EXPECT_EQ(logs->count({"na sala ao vivo do board", "board=b1"}), 1u);

    // Joining an open board succeeds without a request, a connection or another log line.
    EXPECT_EQ(join("b1"), "");
    EXPECT_EQ(joins(), 1u);
    EXPECT_EQ(logs->count({"na sala ao vivo do board"}), 1u);

    // Each board has its own room.
    EXPECT_EQ(join("b2"), "");
    EXPECT_EQ(room("b2")->connections(), 1u);
}

TEST_F(BoardRooms, TheJoinReplyMustNameBothTextsOnce) {
    auto socket = fake->open_room(fake::RoomScript{.ready = R"({"type":"ready"})"});
    const std::string url = socket->url(), token = socket->token();
    struct Case {
        const char* what;
        std::string reply;
        std::string code;
    };
    // The accepted reply has to stay last: once b1 is open, a further join would succeed without
    // reading its scripted reply.
    const std::vector<Case> cases{
        {"a missing token", Json{{"url", url}}.dump(), "resposta_invalida"},
        {"a token that is no text", Json{{"url", url}, {"token", 7}}.dump(), "resposta_invalida"},
        {"a member given twice", R"({"url":")" + url + R"(","token":"a","token":"b"})", "resposta_invalida"},
        {"a null reply", "null", "resposta_invalida"},
        {"extra members", Json{{"url", url}, {"token", token}, {"expira", 60}}.dump(), ""},
    };
    for (const auto& c : cases) {
        fake->script("POST", "/api/v1/boards/b1/live", {Reply::json(200, c.reply)});
        EXPECT_EQ(join("b1"), c.code) << c.what;
        // A refused reply must leave no half-made room behind.
        EXPECT_EQ(open("b1"), c.code.empty()) << c.what;
    }
    // One line for each of the four malformed replies.
    EXPECT_EQ(logs->count({"a entrada da sala do board veio num formato inesperado"}), 4u);

    // The server's own refusal comes through as it is.
    fake->script("POST", "/api/v1/boards/b2/live", {Reply::json(403, R"({"error":"sem_acesso"})")});
    EXPECT_EQ(join("b2"), "sem_acesso");
}

TEST_F(BoardRooms, ASocketThatCannotOpenIsOfflineAndTheCodeOnlyLogged) {
    fake->script("POST", "/api/v1/boards/b1/live", {Reply::json(200, R"({"url":"ws://127.0.0.1:1/x","token":"t"})")});
    // The caller sees sync_offline, while the underlying stt_connect appears in the log line.
    EXPECT_EQ(join("b1"), "sync_offline");
    EXPECT_TRUE(logs->has({"não entrou na sala do board", "codigo=stt_connect", "board=b1"}));
    // Here the server is reachable but turns the socket down, which must look the same to the
    // caller as an address nobody listens on.
    auto refusing = fake->open_room(fake::RoomScript{.accept = false});
    fake->script("POST", "/api/v1/boards/b1/live",
                 {Reply::json(200, Json{{"url", refusing->url()}, {"token", refusing->token()}}.dump())});
    EXPECT_EQ(join("b1"), "sync_offline");
    // Both scripted replies are used up by now, so the join that follows gets the board server's
    // own answer and succeeds.
    EXPECT_FALSE(open("b1"));
    // The lock came back on every way out.
    EXPECT_EQ(join("b1"), "");
}

TEST_F(BoardRooms, IdsThatAreNotOnePathSegmentAreRefusedBeforeAnyRequest) {
    for (const char* bad : {"", ".", ".."}) EXPECT_EQ(join(bad), "caminho_invalido") << bad;
    // The refusal must come before the network, so the path of no recorded request may hold the
    // live route.
    for (const auto& r : fake->requests()) EXPECT_EQ(r.path.find("/live"), std::string::npos) << r.target;
}

TEST_F(BoardRooms, UpdatesAndPresenceGoToTheRoomVerbatim) {
    // Sending without a room is an ordinary false, not an error, and writes no log line for the
    // board.
    EXPECT_FALSE(send("b1", {{"update", "AQID"}}));
    EXPECT_FALSE(presence("b1", "cA=="));
    EXPECT_EQ(logs->count({"board=b1"}), 0u);

    ASSERT_EQ(join("b1"), "");
    auto r = room("b1");
    EXPECT_TRUE(send("b1", {{"update", "AQID"}}));
    // The relay does not check the update's encoding; this text must arrive unchanged.
    EXPECT_TRUE(send("b1", {{"update", "não é base64"}, {"snapshot", true}}));
    // A null snapshot counts as false, just like one left out.
    EXPECT_TRUE(send("b1", {{"update", "BA=="}, {"snapshot", nullptr}}));
    EXPECT_TRUE(presence("b1", "cA=="));
    // Sending returns before the room has the message, so the test waits for the four messages
    // before it looks at their order.
    ASSERT_TRUE(r->wait_for([&] { return r->messages().size() == 4; }));
    const auto m = r->messages();
    EXPECT_EQ(m[0], (Json{{"type", "note"}, {"update", "AQID"}, {"snapshot", false}}));
    EXPECT_EQ(m[1], (Json{{"type", "note"}, {"update", "não é base64"}, {"snapshot", true}}));
    EXPECT_EQ(m[2]["snapshot"], false);
    EXPECT_EQ(m[3], (Json{{"type", "presence"}, {"state", "cA=="}}));
}

TEST_F(BoardRooms, TheRoomsMessagesBecomeEventsAndOthersAreDropped) {
    ASSERT_EQ(join("b1"), "");
    auto r = room("b1");
    // Segment and resumed messages are known to the socket layer but mean nothing to a board, so
    // they make no event.
    r->send(R"({"type":"segment","text":"oi","seq":1})");
    r->send(R"({"type":"resumed"})");
    r->send(R"({"type":"note","update":"AQID"})");
    EXPECT_TRUE(has_event("board:update", R"({"boardId":"b1","update":"AQID"})"));
    r->send(R"({"type":"presence","state":"cA=="})");
    // The room calls the value "state", while the event hands it on as "update", the same shape as
    // for board updates.
    EXPECT_TRUE(has_event("board:presence", R"({"boardId":"b1","update":"cA=="})"));
    r->send(R"({"type":"note_compact"})");
    // This event's payload is the bare board id as a JSON string, not an object.
    EXPECT_TRUE(has_event("board:compact", R"("b1")"));
    // In order: the messages before the update made no event.
    EXPECT_EQ(events->sent().size(), 3u);
}

TEST_F(BoardRooms, ADropIsReportedOnceAndALeaveNever) {
    ASSERT_EQ(join("b1"), "");
    auto r = room("b1");
    r->drop();
    EXPECT_TRUE(has_event("board:closed", R"("b1")"));
    // Leaves time for a second event to turn up, without which a count of 1 would prove little.
    settle();
    EXPECT_EQ(events->count("board:closed"), 1u);
    EXPECT_TRUE(logs->has({"a sala do board caiu", "board=b1"}));
    EXPECT_FALSE(send("b1", {{"update", "AQID"}}));
    // A new join opens a new connection.
    EXPECT_EQ(join("b1"), "");
    // connections() counts those ever made, so 2 means the dropped one and its successor; the
    // helper has already checked that one is open.
    EXPECT_EQ(room("b1")->connections(), 2u);

    leave("b1");
    EXPECT_TRUE(logs->has({"saiu da sala do board", "board=b1"}));
    EXPECT_TRUE(r->wait_for([&] { return r->open_connections() == 0; }));
    settle();
    // Still the one from the drop: leaving on purpose reports nothing to the screens.
    EXPECT_EQ(events->count("board:closed"), 1u);
    EXPECT_FALSE(send("b1", {{"update", "AQID"}}));
    // Leaving again, or a board never joined, changes nothing.
    leave("b1");
    leave("b2");
    // Three calls to leave, one line: the repeated one and the one for b2 found nothing to close.
    EXPECT_EQ(logs->count({"saiu da sala do board"}), 1u);
}

TEST_F(BoardRooms, AnOldLoopNeverRemovesARoomJoinedAgain) {
    // Left and joined again before the first loop ended: that loop finds another room number.
    ASSERT_EQ(join("b1"), "");
    auto r = room("b1");
    leave("b1");
    ASSERT_EQ(join("b1"), "");
    // Two connections made and one still open means that the first has really ended and the second
    // survived it.
    EXPECT_TRUE(r->wait_for([&] { return r->open_connections() == 1 && r->connections() == 2; }));
    settle();
    EXPECT_TRUE(open("b1"));
    // The first loop ended after a leave and its room number no longer matched, so it has nothing
    // to report.
    EXPECT_EQ(events->count("board:closed"), 0u);
    EXPECT_TRUE(send("b1", {{"update", "AQID"}}));

}

TEST_F(BoardRooms, AJoinBeforeTheLoopRemovedADroppedRoomFindsItOpen) {
    // A room whose socket has dropped and whose loop has not run yet.
    auto& rooms = app.state<boards::LiveBoards>();
    // The channels stand in for a socket, which lets the test decide when the loop sees the end of
    // the connection.
    auto [events_tx, events_rx] = lib::channel<stt::SttEvent>(1);
    auto [text_tx, text_rx] = lib::channel<std::string>(1);
    auto connection = std::make_unique<boards::Connection>();
    connection->sending = text_tx;
    connection->number = rooms.next_number();
    EXPECT_EQ(connection->number, 1u);
    // Copied now because the connection is moved into the rooms on the next statement, and the
    // loop needs the number to recognise its own room.
    const auto number = connection->number;
    (void)rooms.keep("b1", std::move(connection));
    EXPECT_EQ(join("b1"), "");
    // The kept room counts as open, so the join asked the backend for nothing.
    EXPECT_EQ(joins(), 0u);

    // The loop runs now: it removes its own room and says so.
    events_tx = lib::Sender<stt::SttEvent>{};
    // The only sender was replaced by an empty one, so the loop finds its channel closed, removes
    // the room with its number and sends the closed event.
    boards::listen(app, "b1", number, std::move(events_rx));
    settle();
    EXPECT_EQ(events->count("board:closed"), 1u);
    EXPECT_FALSE(open("b1"));
    EXPECT_EQ(join("b1"), "");
    // With the old room gone, this join makes the first real request.
    EXPECT_EQ(joins(), 1u);
    EXPECT_EQ(room("b1")->connections(), 1u);
}

TEST(BoardDocuments, StoredUpdatesAreAnsweredAsOneHoldingAllOfThem) {
    const std::string a = "AQEBACgBB2NvbHVuYXMCYzEBdwdBIGZhemVyAA==";
    const std::string b = "AQECACgBB2NvbHVuYXMCYzIBdwVGZWl0bwA=";
    // A single update comes back exactly as stored. Two are merged into one text, compared
    // literally, so a change in how the merge orders its content also fails here.
    EXPECT_EQ(fake::BoardServer::merge_updates({a}), a);
    EXPECT_EQ(fake::BoardServer::merge_updates({a, b}),
              "AgECACgBB2NvbHVuYXMCYzIBdwVGZWl0bwEBACgBB2NvbHVuYXMCYzEBdwdBIGZhemVyAA==");
}

} // namespace
} // namespace zel::test
