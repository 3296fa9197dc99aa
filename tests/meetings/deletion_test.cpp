// Deleting meetings: the room on the server, the server's copy, then the copy here.
#include "support.hpp"

#include "lib/log.hpp"

namespace zel::test {
namespace {

using fake::Reply;

// The fixture's add puts a meeting in the store and on the fake server. It hides the base version,
// so a test that needs a meeting the server does not know calls CatalogFixture::add by its full
// name.
class Deletion : public CatalogFixture {
protected:
    // A stored meeting whose copy the server holds (it was uploaded).
    domain::Meeting add(std::string id, std::int64_t started_at_ms, std::string title = "Reunião",
                        std::optional<std::string> room = std::nullopt) {
        // This must come before the return below, which moves the id away.
        server->hold(id, {{"id", id}}, 0);
        return CatalogFixture::add(std::move(id), started_at_ms, std::move(title), std::move(room));
    }

    bool here(const std::string& id) { return store->get_meeting(id).value().has_value(); }

    // Gives the payloads in the order they were sent and skips other events, so a test can check
    // which meetings were announced as gone.
    std::vector<std::string> deleted_events() {
        std::vector<std::string> out;
        for (const auto& e : events->sent())
            if (e.event == "meetings:deleted") out.push_back(e.payload);
        return out;
    }

    // The server lets only a listed participant delete a room; with an empty list it answers 403.
    // Being listed is enough, since present is false here.
    void a_participant_room(const std::string& id) {
        server->set_room(id, {{"participants", {{{"email", "ana.souza@zel.app"}, {"present", false}}}}});
    }
};

TEST_F(Deletion, AMeetingWithoutRoomLosesItsServerCopyThenGoesHere) {
    add("m", 1);
    EXPECT_EQ(ok_json("delete_meeting", R"({"id":"m"})"), "null");
    EXPECT_FALSE(here("m"));
    EXPECT_FALSE(server->meeting("m").has_value());
    // Without a room the server's copy is the only thing to ask about, hence a single request.
    EXPECT_EQ(fake->requests().size(), 1u);
    EXPECT_EQ(fake->requests()[0].target, "/api/v1/meetings/sync?id=m");
    EXPECT_EQ(deleted_events(), std::vector<std::string>{R"({"meetingId":"m"})"});
    EXPECT_EQ(changed(), 1u);
}

// Two meetings here share one room. Deleting the first leaves the room alone because the second
// still points to it; deleting the second, now the last, takes the room too. The room's name has a
// space, so the request path carries it as %20 while the fake server knows it by its plain name.
TEST_F(Deletion, ARoomIsDeletedOnlyWhenNoOtherCopyHereUsesIt) {
    add("a", 1, "R", "sala 1");
    add("b", 2, "R", "sala 1");
    a_participant_room("sala 1");
    EXPECT_EQ(ok_json("delete_meeting", R"({"id":"a"})"), "null");
    EXPECT_EQ(requests("DELETE", "/api/v1/live/meetings/sala%201"), 0u);
    EXPECT_FALSE(server->room_deleted("sala 1"));
    EXPECT_FALSE(here("a"));

    EXPECT_EQ(ok_json("delete_meeting", R"({"id":"b"})"), "null");
    EXPECT_EQ(requests("DELETE", "/api/v1/live/meetings/sala%201"), 1u);
    EXPECT_TRUE(server->room_deleted("sala 1"));
    // Each meeting has its own copy on the server, so these deletes number two even though the
    // room went once.
    EXPECT_EQ(requests("DELETE", "/api/v1/meetings/sync"), 2u);
    EXPECT_FALSE(here("b"));
}

// The room is asked first, and its answer decides whether the server's copy is touched at all. 204
// and 404 both let the deletion go on, since a room that is not there needs no deleting. 403
// answers "nao_participa", and the other replies tried here answer "sync_offline".
TEST_F(Deletion, TheRoomsAnswerDecides) {
    struct Case {
        Reply reply;
        std::string code; // "" when deleted
        // Zero shows that the deletion stopped at the room: no request for the server's copy went
        // out.
        std::size_t copy_deletes;
    };
    const std::vector<Case> cases = {
        {Reply::empty(204), "", 1},
        {Reply::json(404, R"({"error":"sala_nao_encontrada"})"), "", 1},
        {Reply::json(403, R"({"error":"nao_participa"})"), "nao_participa", 0},
        {Reply::json(500, ""), "sync_offline", 0},
        {Reply::json(401, ""), "sync_offline", 0},
        {Reply::json(409, R"({"error":"x"})"), "sync_offline", 0},
        {Reply::dropped(), "sync_offline", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A new meeting and room for each case keep the cases apart, and clearing the log makes
        // the request count that of this case alone.
        const std::string id = "m" + std::to_string(++n);
        add(id, n, "R", "sala-" + id);
        fake->clear_log();
        fake->script("DELETE", "/api/v1/live/meetings/{room}", {c.reply});
        EXPECT_EQ(code_of("delete_meeting", R"({"id":")" + id + R"("})"), c.code) << c.reply.status;
        EXPECT_EQ(here(id), !c.code.empty()) << c.reply.status;
        EXPECT_EQ(requests("DELETE", "/api/v1/meetings/sync"), c.copy_deletes) << c.reply.status;
    }
    // Only the 204 and 404 cases removed a meeting. The five failures announce no change.
    EXPECT_EQ(changed(), 2u);
}

TEST_F(Deletion, OnlyAFailureOfTheServerIsLogged) {
    add("recusada", 1, "R", "sala-1");
    add("quebrada", 2, "R", "sala-2");
    // The two replies are used in order: the refusal for the first meeting, the server error for
    // the second.
    fake->script("DELETE", "/api/v1/live/meetings/{room}", {Reply::json(403, ""), Reply::json(500, "")});
    testing::internal::CaptureStdout();
    EXPECT_EQ(code_of("delete_meeting", R"({"id":"recusada"})"), "nao_participa");
    // The log must be flushed before the capture is read. Otherwise a late line could be missed
    // here, or turn up in the next capture.
    log::flush_for_tests();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("apagada"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_EQ(code_of("delete_meeting", R"({"id":"quebrada"})"), "sync_offline");
    log::flush_for_tests();
    const auto logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("a reunião não foi apagada no servidor error=\"o servidor respondeu 500\" reuniao=quebrada"),
              std::string::npos)
        << logged;
}

TEST_F(Deletion, AServerCopyThatStaysKeepsTheMeetingHere) {
    add("m", 1, "R", "sala-1");
    a_participant_room("sala-1");
    // The room's deletion succeeds and the one after it fails. The local meeting goes last, so it
    // is still here to try again with.
    fake->script("DELETE", "/api/v1/meetings/sync", {Reply::json(500, "")});
    EXPECT_EQ(code_of("delete_meeting", R"({"id":"m"})"), "sync_offline");
    EXPECT_TRUE(here("m"));
    EXPECT_TRUE(server->room_deleted("sala-1")); // the room went all the same
    // Signed out, the command gives the same code as an unreachable server and again keeps the
    // meeting.
    sign_out();
    EXPECT_EQ(code_of("delete_meeting", R"({"id":"m"})"), "sync_offline");
    EXPECT_TRUE(here("m"));
    EXPECT_EQ(changed(), 0u);
}

// A meeting the server never stored (deleted before its first upload, or refused) has no copy
// there to delete: it goes from here; one the server holds still needs the server's yes.
TEST_F(Deletion, AMeetingTheServerNeverStoredGoesFromHere) {
    // The base add stores the meeting here only, so the server has no copy of it.
    CatalogFixture::add("recente", 1);
    CatalogFixture::add("com-sala", 2, "R", "sala-nova");
    a_participant_room("sala-nova");
    CatalogFixture::add("recusada", 3);
    LogLines lines;
    EXPECT_EQ(ok_json("delete_meeting", R"({"id":"recente"})"), "null");
    EXPECT_EQ(ok_json("delete_meetings", R"({"ids":["com-sala","recusada"]})"), "2");
    for (const char* id : {"recente", "com-sala", "recusada"}) {
        EXPECT_FALSE(here(id)) << id;
        EXPECT_EQ(lines.count({"a reunião não estava no servidor", id}), 1u) << id;
    }
    EXPECT_TRUE(server->room_deleted("sala-nova"));
    // The server is still asked once for each meeting; its answer, not a guess made here, shows
    // that there was no copy.
    EXPECT_EQ(requests("DELETE", "/api/v1/meetings/sync"), 3u);
    EXPECT_EQ(deleted_events().size(), 3u);

    // A held copy that the server fails to delete keeps the meeting, as before.
    add("guardada", 4);
    fake->script("DELETE", "/api/v1/meetings/sync", {Reply::json(503, "")});
    EXPECT_EQ(code_of("delete_meeting", R"({"id":"guardada"})"), "sync_offline");
    EXPECT_TRUE(here("guardada"));
}

TEST_F(Deletion, SeveralMeetingsStopAtTheFirstFailure) {
    add("a", 1);
    add("b", 2, "R", "sala-b");
    add("c", 3);
    server->set_room("sala-b", {{"participants", json::Value::array()}}); // not a participant: 403
    // The command answers with the code of the failure, not with the number deleted so far. What
    // was done before it is not undone: "a" stays deleted and its event was sent.
    EXPECT_EQ(code_of("delete_meetings", R"({"ids":["a","b","c"]})"), "nao_participa");
    EXPECT_FALSE(here("a"));
    EXPECT_TRUE(here("b"));
    EXPECT_TRUE(here("c"));
    EXPECT_EQ(requests("DELETE", "/api/v1/meetings/sync"), 1u); // c never tried
    EXPECT_EQ(deleted_events(), std::vector<std::string>{R"({"meetingId":"a"})"});

    // The same id twice is asked twice and removed once; an empty list answers 0 and asks nothing.
    fake->clear_log();
    // Two replies are scripted so that the repeated request succeeds too. The answer is still 1
    // because it counts meetings removed here, not requests.
    fake->script("DELETE", "/api/v1/meetings/sync", {Reply::empty(204), Reply::empty(204)});
    EXPECT_EQ(ok_json("delete_meetings", R"({"ids":["c","c"]})"), "1");
    EXPECT_EQ(requests("DELETE", "/api/v1/meetings/sync"), 2u);
    EXPECT_EQ(ok_json("delete_meetings", R"({"ids":[]})"), "0");
    EXPECT_EQ(fake->requests().size(), 2u);
}

TEST_F(Deletion, ALocalRemovalThatFailsIsReported) {
    add("m", 1);
    add("n", 2);
    // The trigger aborts every delete on the table, so the server's part succeeds and only the
    // local removal fails. Both commands must report it and send no event, since the meeting is
    // still here.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        c.exec("CREATE TRIGGER fica BEFORE DELETE ON meetings BEGIN SELECT RAISE(ABORT, 'fica'); END");
    }));
    EXPECT_EQ(code_of("delete_meeting", R"({"id":"m"})"), "storage_query");
    EXPECT_EQ(code_of("delete_meetings", R"({"ids":["n"]})"), "storage_query");
    EXPECT_TRUE(here("m"));
    EXPECT_TRUE(deleted_events().empty());
    EXPECT_EQ(changed(), 0u);
}

TEST_F(Deletion, ServerRequestsEndWithinTheirTimeOut) {
    short_time_outs(std::chrono::milliseconds(300));
    add("m", 1, "R", "sala-1");
    // The reply comes after 5 seconds and the time-out is 300 ms. The bound of 3 seconds leaves
    // room for a slow machine, yet a command that waited for the reply would exceed it.
    fake->script("DELETE", "/api/v1/live/meetings/{room}", {Reply::empty(204).after(std::chrono::seconds(5))});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(code_of("delete_meeting", R"({"id":"m"})"), "sync_offline");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(here("m"));
}

} // namespace
} // namespace zel::test
