// Changing a meeting's project, its texts and its enhanced notes, locally or through its room.
#include "support.hpp"

namespace zel::test {
namespace {

using fake::Reply;

// Most tests put a meeting here, with or without a room, prepare the fake server's answer, and
// then compare three things: the command's answer, the stored meeting and the request that was
// sent.
class Editing : public CatalogFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, because the next line already uses the store.
        CatalogFixture::SetUp();
        ASSERT_TRUE(store->replace_workspace({}, {domain::Project{"p1", "c", "Um", {}, {}, {}, false, {}, {}, {}},
                                                  domain::Project{"p2", "c", "Dois", {}, {}, {}, false, {}, {}, {}}}));
    }

    // The meeting must exist, as both the store's result and the optional inside it are unwrapped
    // without a check.
    domain::Meeting stored(const std::string& id) { return store->get_meeting(id).value().value(); }

    // The body of the last request to `path`.
    json::Value last_body(std::string_view method, std::string_view path) {
        // Walks the log backwards so that the latest matching request wins. A miss is recorded
        // with ADD_FAILURE because the fatal assertions of GoogleTest cannot be used in a function
        // that returns a value.
        auto all = fake->requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->method == method && it->path == path) return json::parse(it->body).value();
        ADD_FAILURE() << "no " << method << " " << path;
        return {};
    }
};

// ---- project ----

TEST_F(Editing, ProjectOfAMeetingWithoutRoomChangesHere) {
    add("m", 1);
    // Written straight to the store, not through the command, so it adds nothing to the count of
    // changes checked below.
    ASSERT_TRUE(store->set_meeting_project("m", std::string("p1")));
    EXPECT_EQ(ok_json("meeting_counts"), R"({"byProject":{"p1":1},"byGroup":{},"orphan":0})");

    // A null project takes the meeting out of its project: it leaves the count of "p1" and is
    // counted as orphan.
    EXPECT_EQ(ok_json("set_meeting_project", R"({"meetingId":"m","projectId":null})"), "null");
    EXPECT_EQ(stored("m").project_id, std::nullopt);
    EXPECT_EQ(changed(), 1u);
    EXPECT_EQ(ok_json("meeting_counts"), R"({"byProject":{},"byGroup":{},"orphan":1})");
    EXPECT_EQ(ok_json("set_meeting_project", R"({"meetingId":"m","projectId":"p2"})"), "null");
    EXPECT_EQ(stored("m").project_id, "p2");
    EXPECT_TRUE(fake->requests().empty());

    EXPECT_EQ(code_of("set_meeting_project", R"({"meetingId":"nenhuma"})"), "not_found");
    // The two successful changes are counted; the unknown meeting adds none.
    EXPECT_EQ(changed(), 2u);
}

// The room is asked before anything is stored here, so a failure of any kind leaves the old
// project in place.
TEST_F(Editing, ProjectOfAMeetingWithRoomChangesInTheRoomFirst) {
    add("m", 1, "R", "sala-1");
    ASSERT_TRUE(store->set_meeting_project("m", std::string("p1")));
    struct Case {
        Reply reply;
        std::string code;
    };
    // A lost connection, 401, 408, 429 and 500 all answer "sync_offline", even when the body names
    // an error. For 403 and 400 the body's own error is passed on, and "recusado" stands in when
    // the body cannot be read.
    const std::vector<Case> refusals = {
        {Reply::dropped(), "sync_offline"},
        {Reply::json(401, R"({"error":"x"})"), "sync_offline"},
        {Reply::json(408, ""), "sync_offline"},
        {Reply::json(429, R"({"error":"devagar"})"), "sync_offline"},
        {Reply::json(500, R"({"error":"x"})"), "sync_offline"},
        {Reply::json(403, R"({"error":"so_o_dono"})"), "so_o_dono"},
        {Reply::json(400, "não é JSON"), "recusado"},
    };
    for (const auto& c : refusals) {
        fake->script("PATCH", "/api/v1/live/meetings/{room}", {c.reply});
        EXPECT_EQ(code_of("set_meeting_project", R"({"meetingId":"m","projectId":"p2"})"), c.code) << c.reply.status;
        EXPECT_EQ(stored("m").project_id, "p1");
    }
    EXPECT_EQ(changed(), 0u);

    // The scripted replies are used up by now, so from here the fake server answers from this
    // room's state.
    server->set_room("sala-1", {{"title", "R"}, {"projectId", "p1"}});
    EXPECT_EQ(ok_json("set_meeting_project", R"({"meetingId":"m","projectId":"p2"})"), "null");
    EXPECT_EQ(json::write(last_body("PATCH", "/api/v1/live/meetings/sala-1")), R"({"projectId":"p2"})");
    EXPECT_EQ(server->room("sala-1").value()["projectId"], "p2");
    EXPECT_EQ(stored("m").project_id, "p2");
    EXPECT_EQ(changed(), 1u);

    // The local copy takes what the room's state names, not what was asked.
    fake->script("PATCH", "/api/v1/live/meetings/{room}", {Reply::json(200, R"({"title":"R","projectId":"p1"})")});
    EXPECT_EQ(ok_json("set_meeting_project", R"({"meetingId":"m","projectId":"p2"})"), "null");
    EXPECT_EQ(stored("m").project_id, "p1");
}

TEST_F(Editing, AProjectChangedInTheRoomCallsItsPresentPeopleInAgain) {
    // These two people differ in their side, one internal and one of the client, and both have an
    // address. Only the internal one may appear in the request checked below.
    domain::Person bia{"pe-bia", domain::Side::Internal, "Bia", std::string("bia@zel.app"), {}, {}, {}, true};
    domain::Person fora{"pe-fora", domain::Side::Client, "Fora", std::string("x@cliente.com"), {}, {}, {}, true};
    // Replaces the projects from the set-up, where "p2" has no people to call in.
    ASSERT_TRUE(store->replace_workspace({}, {domain::Project{"p1", "c", "Um", {}, {}, {}, false, {}, {}, {}},
                                              domain::Project{"p2", "c", "Dois", {}, {}, {}, false, {}, {bia, fora}, {}}}));
    add("m", 1, "R", "sala-1");
    add("sem-sala", 2);
    server->set_room("sala-1", {{"title", "R"}, {"projectId", "p1"}});
    const std::string participants = "/api/v1/live/meetings/sala-1/participants";

    // Refused, or no room: nobody is called in.
    fake->script("PATCH", "/api/v1/live/meetings/{room}", {Reply::json(403, R"({"error":"so_o_dono"})")});
    EXPECT_EQ(code_of("set_meeting_project", R"({"meetingId":"m","projectId":"p2"})"), "so_o_dono");
    EXPECT_EQ(ok_json("set_meeting_project", R"({"meetingId":"sem-sala","projectId":"p2"})"), "null");
    // Checked after both calls: neither the refused change nor the one without a room sent a
    // request for participants.
    EXPECT_EQ(requests("POST", participants), 0u);

    // Applied: the new project's present people of the organisation are called into the room.
    EXPECT_EQ(ok_json("set_meeting_project", R"({"meetingId":"m","projectId":"p2"})"), "null");
    ASSERT_EQ(requests("POST", participants), 1u);
    EXPECT_EQ(json::write(last_body("POST", participants)), R"({"people":[{"email":"bia@zel.app","name":"Bia"}]})");

    // A failed call-in does not change the answer.
    fake->script("POST", "/api/v1/live/meetings/{room}/participants", {Reply::json(500, "{}")});
    EXPECT_EQ(ok_json("set_meeting_project", R"({"meetingId":"m","projectId":"p2"})"), "null");
}

// ---- texts ----

TEST_F(Editing, TextsWithoutATitleNeverReachTheRoom) {
    add("m", 1, "Velho", "sala-1");
    // The meeting has a room, yet notes and shared notes are stored without asking it. Only a
    // title that is not blank leads to a request.
    EXPECT_EQ(ok_json("update_meeting", R"({"id":"m","notes":"n","sharedNotes":"s"})"), "null");
    EXPECT_EQ(stored("m").notes, "n");
    EXPECT_EQ(stored("m").shared_notes, "s");
    // A blank title renames nothing and is stored as it is.
    EXPECT_EQ(ok_json("update_meeting", R"({"id":"m","title":"   "})"), "null");
    EXPECT_EQ(stored("m").title, "   ");
    EXPECT_TRUE(fake->requests().empty());
    // Nothing to change: fine for a meeting, "not_found" for no meeting.
    EXPECT_EQ(ok_json("update_meeting", R"({"id":"m"})"), "null");
    EXPECT_EQ(code_of("update_meeting", R"({"id":"nenhuma"})"), "not_found");
    EXPECT_EQ(code_of("update_meeting", R"({"id":"nenhuma","title":"x"})"), "not_found");
    // Edits of texts send no change event, unlike a change of project.
    EXPECT_EQ(changed(), 0u);
}

TEST_F(Editing, TitleRenamesTheRoomTrimmedAndKeepsItsSpacesHere) {
    add("m", 1, "Velho", "sala-1");
    server->set_room("sala-1", {{"title", "Velho"}});
    // One title takes two forms: the room gets "Novo nome" without the outer spaces, and the local
    // copy keeps them as typed.
    EXPECT_EQ(ok_json("update_meeting", R"({"id":"m","title":"  Novo nome  "})"), "null");
    EXPECT_EQ(json::write(last_body("PATCH", "/api/v1/live/meetings/sala-1")), R"({"title":"Novo nome"})");
    EXPECT_EQ(server->room("sala-1").value()["title"], "Novo nome");
    EXPECT_EQ(stored("m").title, "  Novo nome  ");
    EXPECT_EQ(changed(), 0u);

    // Without a room: only here.
    add("sem-sala", 2, "A");
    EXPECT_EQ(ok_json("update_meeting", R"({"id":"sem-sala","title":" B "})"), "null");
    EXPECT_EQ(stored("sem-sala").title, " B ");
    // Still the one request from the first rename, so the meeting without a room added none.
    EXPECT_EQ(requests("PATCH", "/api/v1/live/meetings/sala-1"), 1u);
}

// An error code does not mean that nothing was written. The title waits for the room's consent and
// stays "Velho", but the notes sent in the same call are stored anyway.
TEST_F(Editing, RefusedOrUnreachableRenameKeepsTheTitleButStoresTheNotes) {
    add("m", 1, "Velho", "sala-1");
    struct Case {
        Reply reply;
        std::string code;
    };
    const std::vector<Case> cases = {{Reply::json(422, R"({"error":"titulo_repetido"})"), "titulo_repetido"},
                                     {Reply::json(400, ""), "recusado"},
                                     {Reply::json(503, R"({"error":"x"})"), "sync_offline"},
                                     {Reply::dropped(), "sync_offline"}};
    int n = 0;
    for (const auto& c : cases) {
        // Each case writes different notes, "notas 1" and then "notas 2", so text left by the case
        // before cannot pass for this one's.
        const std::string notes = "notas " + std::to_string(++n);
        fake->script("PATCH", "/api/v1/live/meetings/{room}", {c.reply});
        EXPECT_EQ(code_of("update_meeting", R"({"id":"m","title":"Novo","notes":")" + notes + R"("})"), c.code);
        EXPECT_EQ(stored("m").title, "Velho");
        EXPECT_EQ(stored("m").notes, notes);
    }
}

// ---- enhanced notes ----

TEST_F(Editing, EnhancedNotesWithoutRoomTakeThisMachinesClock) {
    add("m", 1);
    // Without a room there is no other version to compare with, so the base of 5 does not matter.
    // The answer is the new version, read from the test's clock, which must not advance between
    // the call and the comparison.
    EXPECT_EQ(ok_json("set_enhanced_notes", R"({"id":"m","text":"A","baseAtMs":5})"), std::to_string(clock->now_ms()));
    EXPECT_EQ(stored("m").enhanced_notes, "A");
    EXPECT_EQ(stored("m").enhanced_at_ms, clock->now_ms());
    EXPECT_EQ(code_of("set_enhanced_notes", R"({"id":"nenhuma","text":"A"})"), "not_found");
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_EQ(changed(), 0u);
}

// With a room, the room's answer decides both whether the text is stored and which version it
// gets. Every failure in the table leaves the earlier text "antes" at version 3.
TEST_F(Editing, EnhancedNotesWithRoomFollowTheRoomsAnswer) {
    add("m", 1, "R", "sala-1");
    ASSERT_TRUE(store->set_enhanced_notes("m", "antes", 3));
    const auto now = std::to_string(clock->now_ms());
    struct Case {
        Reply reply;
        bool ok;
        std::string answer; // the version, or the code
        std::string text;   // stored after the call
        std::string at;     // its version
    };
    // A 200 counts only if it carries a version, so one without it or with an unreadable body is a
    // failure. A 404 or a 409 "sem_copia" is a success instead: the text is stored with this
    // machine's time as its version. The 409 "melhorada_mudou" here brings a version but no text,
    // so nothing is stored, and an empty error string is passed on as it is.
    const std::vector<Case> cases = {
        {Reply::json(200, R"({"enhancedAtMs":77})"), true, "77", "A", "77"},
        {Reply::json(200, R"({"outra":1})"), false, "sync_offline", "antes", "3"},
        {Reply::json(200, "ilegível"), false, "sync_offline", "antes", "3"},
        {Reply::json(404, ""), true, now, "A", now},
        {Reply::json(409, R"({"error":"sem_copia"})"), true, now, "A", now},
        {Reply::json(409, R"({"error":"melhorada_mudou","enhancedAtMs":5})"), false, "melhorada_mudou", "antes", "3"},
        {Reply::json(400, ""), false, "recusado", "antes", "3"},
        {Reply::json(403, R"({"error":"so_leitura"})"), false, "so_leitura", "antes", "3"},
        {Reply::json(422, R"({"error":""})"), false, "", "antes", "3"},
        {Reply::json(429, R"({"error":"devagar"})"), false, "sync_offline", "antes", "3"},
        {Reply::json(503, ""), false, "sync_offline", "antes", "3"},
        {Reply::json(401, ""), false, "sync_offline", "antes", "3"},
        {Reply::dropped(), false, "sync_offline", "antes", "3"},
    };
    for (const auto& c : cases) {
        // Puts the old text back before each case, since the successful ones leave "A" behind.
        ASSERT_TRUE(store->set_enhanced_notes("m", "antes", 3));
        fake->script("PUT", "/api/v1/live/meetings/{room}/enhanced", {c.reply});
        auto [ok, value] = invoke("set_enhanced_notes", R"({"id":"m","text":"A","baseAtMs":3})");
        EXPECT_EQ(ok, c.ok) << c.reply.status << " " << c.reply.body;
        // A success answers a number, written here as JSON to compare it, and a failure answers
        // the code as a string.
        EXPECT_EQ(ok ? json::write(value) : value.get<std::string>(), c.answer) << c.reply.status << " " << c.reply.body;
        EXPECT_EQ(stored("m").enhanced_notes, c.text) << c.reply.status << " " << c.reply.body;
        EXPECT_EQ(std::to_string(stored("m").enhanced_at_ms.value_or(-1)), c.at) << c.reply.status;
    }
    EXPECT_EQ(changed(), 0u);
    EXPECT_EQ(json::write(last_body("PUT", "/api/v1/live/meetings/sala-1/enhanced")), R"({"text":"A","baseAtMs":3})");
    (void)invoke("set_enhanced_notes", R"({"id":"m","text":"B"})");
    // A base that was left out is still sent, as an explicit null.
    EXPECT_EQ(json::write(last_body("PUT", "/api/v1/live/meetings/sala-1/enhanced")), R"({"text":"B","baseAtMs":null})");
}

// When the conflict brings the room's text, that text and its version replace the local ones. The
// caller's own text would then exist nowhere, so the failure hands it back as "rejectedText" in an
// object instead of a plain code.
TEST_F(Editing, AConflictStoresTheRoomsTextAndHandsBackTheRejectedOne) {
    add("m", 1, "R", "sala-1");
    fake->script("PUT", "/api/v1/live/meetings/{room}/enhanced",
                 {Reply::json(409, R"({"error":"melhorada_mudou","enhancedNotes":"B","enhancedAtMs":5})")});
    auto [ok, value] = invoke("set_enhanced_notes", R"({"id":"m","text":"meu texto","baseAtMs":3})");
    EXPECT_FALSE(ok);
    EXPECT_EQ(json::write(value),
              R"({"code":"melhorada_mudou","rejectedText":"meu texto","enhancedNotes":"B","enhancedAtMs":5})");
    EXPECT_EQ(stored("m").enhanced_notes, "B");
    EXPECT_EQ(stored("m").enhanced_at_ms, 5);
    // The stored text changed to one the caller did not write, so this failure does announce a
    // change.
    EXPECT_EQ(changed(), 1u);
}

TEST_F(Editing, TwoEditorsOfOneRoomAreSeparatedByTheVersion) {
    add("m", 1, "R", "sala-1");
    server->set_room("sala-1", {{"enhancedNotes", "base"}, {"enhancedAtMs", 10}});
    // The base equals the room's version 10, so the write is accepted, and the version in the
    // answer is the one stored here.
    auto [ok, first] = invoke("set_enhanced_notes", R"({"id":"m","text":"minha","baseAtMs":10})");
    ASSERT_TRUE(ok) << json::write(first);
    EXPECT_EQ(stored("m").enhanced_at_ms, first.get<std::int64_t>());
    // Another participant wrote meanwhile: an edit from the old version is refused.
    server->set_room("sala-1", {{"enhancedNotes", "dele"}, {"enhancedAtMs", 99}});
    // The base is still 10 while the room is now at 99. No reply is scripted: the fake server
    // finds the mismatch itself and sends back the other text.
    auto [ok2, conflict] = invoke("set_enhanced_notes", R"({"id":"m","text":"minha de novo","baseAtMs":10})");
    EXPECT_FALSE(ok2);
    EXPECT_EQ(conflict["code"], "melhorada_mudou");
    EXPECT_EQ(conflict["rejectedText"], "minha de novo");
    EXPECT_EQ(stored("m").enhanced_notes, "dele");
    EXPECT_EQ(stored("m").enhanced_at_ms, 99);
}

TEST_F(Editing, WritesToARoomEndWithinTheirTimeOut) {
    short_time_outs(std::chrono::milliseconds(300));
    add("m", 1, "R", "sala-1");
    fake->script("PUT", "/api/v1/live/meetings/{room}/enhanced",
                 {Reply::json(200, R"({"enhancedAtMs":1})").after(std::chrono::seconds(5))});
    fake->script("PATCH", "/api/v1/live/meetings/{room}", {Reply::json(200, "{}").after(std::chrono::seconds(5))});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(code_of("set_enhanced_notes", R"({"id":"m","text":"A"})"), "sync_offline");
    EXPECT_EQ(code_of("update_meeting", R"({"id":"m","title":"T"})"), "sync_offline");
    // Scripted a second time because the rename above used up the first delayed reply.
    fake->script("PATCH", "/api/v1/live/meetings/{room}", {Reply::json(200, "{}").after(std::chrono::seconds(5))});
    EXPECT_EQ(code_of("set_meeting_project", R"({"meetingId":"m","projectId":"p1"})"), "sync_offline");
    // Three time-outs of 300 ms take about 0.9 seconds. The bound is less than the 5 seconds of a
    // single delayed reply, so waiting out even one of them fails the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

} // namespace
} // namespace zel::test
