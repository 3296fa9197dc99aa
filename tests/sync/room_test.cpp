// Agreement with live rooms: reading, changing and writing enhanced notes to a room, and the
// local copy following the room's state.
#include "support.hpp"

#include "sync/room.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Each test starts from "m1" with a title, a project, a type and a group, so a cleared field can
// be told from one that was never set.
class Room : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        auto m = add_meeting("m1", 1'700'000'000'000, "Daily");
        ASSERT_TRUE(store->set_meeting_project("m1", std::string("proj-a")));
        ASSERT_TRUE(store->set_meeting_type("m1", std::string("tipo-a")));
        ASSERT_TRUE(store->set_meeting_group("m1", std::string("grupo-a")));
        // Drops the events raised by the set-up, so changed() counts only what the test causes.
        events->clear();
    }

    domain::Meeting local() { return store->get_meeting("m1").value().value(); }

    // Takes the state as JSON text because a key that is absent and a key that is null can be
    // written differently there. apply_state is a blocking call, hence run_blocking.
    void apply(const std::string& state) {
        auto e = json::from_text<sync::RoomState>(state).value();
        run(lib::run_blocking([&] { sync::apply_state(app, "m1", e); }));
    }
};

// The two states show what an absent field means. Without classifiedAt, a missing project is no
// statement and the local one stays, while the type that is given is taken. With classifiedAt, the
// missing fields mean "none" and are cleared. An absent title leaves the title alone in both.
TEST_F(Room, TheClassificationFollowsTheRoomOnlyWhereTheRoomSpeaksForIt) {
    // Nothing classified in the room, no project given: the local project stays.
    apply(R"({"classificationHidden":false,"meetingTypeId":"tipo-b"})");
    EXPECT_EQ(local().project_id, std::optional<std::string>("proj-a"));
    EXPECT_EQ(local().meeting_type_id, std::optional<std::string>("tipo-b"));
    EXPECT_EQ(local().title, "Daily");

    // Classified in the room with nothing set: every set field is cleared, the title stays.
    apply(R"({"classifiedAt":"2026-01-01"})");
    EXPECT_EQ(local().project_id, std::nullopt);
    EXPECT_EQ(local().meeting_type_id, std::nullopt);
    EXPECT_EQ(local().group_id, std::nullopt);
    EXPECT_EQ(local().title, "Daily");
}

// The project sent along with the hidden flag is ignored, and the local classification is cleared
// instead of kept.
TEST_F(Room, AHiddenClassificationNeverTakesAProjectFromTheRoom) {
    apply(R"({"classificationHidden":true,"projectId":"proj-b"})");
    EXPECT_TRUE(store->classification_hidden("m1").value());
    EXPECT_EQ(local().project_id, std::nullopt);
    EXPECT_EQ(local().meeting_type_id, std::nullopt);
    EXPECT_EQ(local().group_id, std::nullopt);
}

TEST_F(Room, TitlesCompareTrimmedAndEventsGoOutOnlyForChanges) {
    // Equal to the local title once trimmed, so nothing is written. The next state's title is
    // blank after trimming and counts as no title.
    apply(R"({"title":"  Daily \n"})");
    apply(R"({"title":"   "})");
    EXPECT_EQ(local().title, "Daily");
    EXPECT_EQ(changed(), 0u); // nothing changed at all: nothing sent

    apply(R"({"classificationHidden":false})"); // already false
    EXPECT_EQ(changed(), 0u);
    // Four things change here, the flag and three cleared fields, yet they go out as one event.
    apply(R"({"classificationHidden":true,"projectId":null})");
    EXPECT_EQ(changed(), 1u); // hidden flag and the forced clears

    events->clear();
    apply(R"({"title":"  Planejamento  "})");
    EXPECT_EQ(local().title, "Planejamento");
    EXPECT_EQ(changed(), 1u);
}

TEST_F(Room, OnlyTheHiddenFlagChangingSendsOneEvent) {
    // Emptied beforehand so that the clears forced by the hidden flag have nothing to change. What
    // remains is the flag alone, and it must still send an event.
    ASSERT_TRUE(store->set_meeting_project("m1", std::nullopt));
    ASSERT_TRUE(store->set_meeting_type("m1", std::nullopt));
    ASSERT_TRUE(store->set_meeting_group("m1", std::nullopt));
    events->clear();
    apply(R"({"classificationHidden":true})");
    EXPECT_EQ(changed(), 1u);
}

TEST_F(Room, ANoticeRenamesWithoutAsking) {
    fake->clear_log();
    run(lib::run_blocking([&] {
        // The title is trimmed to "Nova". Pending::nothing() stands in the three remaining places,
        // so this notice carries nothing but a title.
        sync::mirror_room(app, "m1", std::string(" Nova "), sync::Pending::nothing(), sync::Pending::nothing(),
                               sync::Pending::nothing());
        sync::mirror_room(app, "m1", std::nullopt, sync::Pending::nothing(), sync::Pending::nothing(),
                               sync::Pending::nothing());
    }));
    EXPECT_EQ(local().title, "Nova");
    EXPECT_EQ(changed(), 2u); // even a notice without a title
    // The notice itself brings the title, so the server is not asked for the room's state.
    EXPECT_TRUE(fake->requests().empty());
}

// The room's notes win only with a time strictly later than the local 100: 100 loses and 101 wins.
// Blank text or a missing time loses whatever the rest says. Text that is taken is stored
// untrimmed.
TEST_F(Room, EnhancedNotesFromTheRoomReplaceOnlyOlderOnes) {
    ASSERT_TRUE(store->set_enhanced_notes("m1", "local", 100));
    // Hides the fixture's apply() inside this test. This one calls apply_enhanced and answers
    // whether the notes were replaced.
    auto apply = [&](const std::string& state) {
        auto e = json::from_text<sync::RoomState>(state).value();
        return run(lib::run_blocking([&] { return sync::apply_enhanced(app, "m1", e); }));
    };
    EXPECT_FALSE(apply(R"({"enhancedNotes":"sala","enhancedAtMs":100})"));
    EXPECT_FALSE(apply(R"({"enhancedNotes":"  ","enhancedAtMs":500})"));
    EXPECT_FALSE(apply(R"({"enhancedNotes":"sala"})"));
    EXPECT_TRUE(apply(R"({"enhancedNotes":" sala ","enhancedAtMs":101})"));
    EXPECT_EQ(local().enhanced_notes, " sala ");
    EXPECT_EQ(local().enhanced_at_ms, std::optional<std::int64_t>(101));
    EXPECT_EQ(changed(), 1u);
}

// A 422 or 403 is the server's decision and becomes a Refusal, with the body's "error" as its text
// or "recusado" when the body gives none. A 401 or 503 becomes a Failure that names the status. A
// 200 whose body repeats a key is a Failure too, not a success with one of the two values.
TEST_F(Room, RoomChangesAndTheirRefusals) {
    struct Case {
        int status;
        std::string body;
        // An empty text here means the text is not compared, only the kind.
        sync::RoomError expected;
    };
    using T = sync::RoomError::Kind;
    const std::vector<Case> cases = {
        {422, R"({"error":"projeto_de_outro_cliente"})", {T::Refusal, "projeto_de_outro_cliente"}},
        {422, "", {T::Refusal, "recusado"}},
        {403, "<html>", {T::Refusal, "recusado"}},
        {401, "", {T::Failure, "o servidor respondeu 401 Unauthorized"}},
        {503, "", {T::Failure, "o servidor respondeu 503 Service Unavailable"}},
        {200, R"({"title":"a","title":"b"})", {T::Failure, ""}},
    };
    for (const auto& c : cases) {
        fake->once("PATCH", "/api/v1/live/meetings/{room}", fake::Reply::json(c.status, c.body));
        auto r = run(sync::change_room(app, "sala-1", Json{{"title", "x"}}));
        ASSERT_FALSE(r) << c.status;
        EXPECT_EQ(r.error().kind, c.expected.kind) << c.status;
        if (!c.expected.text.empty()) EXPECT_EQ(r.error().text, c.expected.text) << c.status;
    }
    // Accepted: the room's state after the change.
    server->set_room("sala/1", Json{{"title", "Daily"}});
    auto ok = run(sync::change_room(app, "sala/1", Json{{"projectId", "proj-b"}}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->project_id, std::optional<std::string>("proj-b"));
    // The change named only a project, but the state that comes back marks the room as classified.
    EXPECT_TRUE(ok->classified_at);
    EXPECT_EQ(fake->requests().back().target, "/api/v1/live/meetings/sala%2F1");
}

// A 409 is Changed only when its body brings the other side's notes and time; without them it is a
// plain refusal. A 404, or a 422 naming "sem_copia", means NoCopy. Other 422s and the 400 are
// Refused. A 429, a 500 and a 200 without a version are all reported as NoNetwork, even when the
// body names an error.
TEST_F(Room, EnhancedNotesWrittenToTheRoomWithTheVersionCheck) {
    using T = sync::EnhancedFailure::Kind;
    struct Case {
        int status;
        std::string body;
        // Kind, text and time. Text and time carry the other side's version in the Changed case;
        // elsewhere the time is 0.
        sync::EnhancedFailure expected;
    };
    const std::vector<Case> cases = {
        {409, R"({"error":"melhorada_mudou","enhancedNotes":"deles","enhancedAtMs":5})", {T::Changed, "deles", 5}},
        {409, R"({"error":"melhorada_mudou"})", {T::Refused, "melhorada_mudou", 0}},
        {404, "", {T::NoCopy, "", 0}},
        {404, R"({"error":"outra_coisa"})", {T::NoCopy, "", 0}}, // whatever the body names
        {422, R"({"error":"sem_copia"})", {T::NoCopy, "", 0}},
        {422, R"({"error":"grande_demais"})", {T::Refused, "grande_demais", 0}},
        {400, "x", {T::Refused, "recusado", 0}},
        {200, "{}", {T::NoNetwork, "resposta sem a versão", 0}},
        {500, "", {T::NoNetwork, "o servidor respondeu 500 Internal Server Error", 0}},
        {429, R"({"error":"devagar"})", {T::NoNetwork, "o servidor respondeu 429 Too Many Requests", 0}},
    };
    for (const auto& c : cases) {
        fake->once("PUT", "/api/v1/live/meetings/{room}/enhanced", fake::Reply::json(c.status, c.body));
        auto r = run(sync::write_enhanced(app, "sala-1", "texto", 3));
        ASSERT_FALSE(r) << c.status << c.body;
        // Compares the whole failure, so a wrong text or time fails the case as well as a wrong
        // kind.
        EXPECT_EQ(r.error(), c.expected) << c.status << c.body;
    }
    fake->once("PUT", "/api/v1/live/meetings/{room}/enhanced", fake::Reply::json(200, R"({"enhancedAtMs":7})"));
    // Without a base version the request says so with an explicit null; the key is not left out.
    // The answer is the new version's time, 7.
    auto ok = run(sync::write_enhanced(app, "sala-1", "texto", std::nullopt));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    EXPECT_EQ(fake->requests().back().body, R"({"text":"texto","baseAtMs":null})");
}

TEST_F(Room, AReReadAfterANoticeAppliesTheRoom) {
    // The re-read is given the meeting's id alone and finds the room through this link.
    ASSERT_TRUE(store->set_live_room("m1", "sala-1"));
    server->set_room("sala-1", Json{{"title", "Retro"}, {"projectId", "proj-z"}, {"enhancedNotes", "x"},
                                    {"enhancedAtMs", 9}});
    sync::reread_room(app, "m1");
    // reread_room hands back no result to wait on, so the test polls the store until the title
    // arrives.
    ASSERT_TRUE(eventually([&] { return local().title == "Retro"; }));
    EXPECT_EQ(local().project_id, std::optional<std::string>("proj-z"));
    EXPECT_EQ(local().enhanced_notes, ""); // not on this path

    // A room that cannot be read changes nothing.
    server->delete_room("sala-1");
    // Counted before the call, so a larger number later shows that the room was asked for.
    auto before = fake->requests().size();
    sync::reread_room(app, "m1");
    ASSERT_TRUE(eventually([&] { return fake->requests().size() > before; }));
    EXPECT_EQ(local().title, "Retro");
}

// A body with "title" twice is an error, not a choice between "a" and "b". A status such as 404 is
// reported by its number and name.
TEST_F(Room, ReadingARoomRefusesARepeatedKey) {
    fake->once("GET", "/api/v1/live/meetings/{room}", fake::Reply::json(200, R"({"title":"a","title":"b"})"));
    auto r = run(sync::room_state(app, "sala-1"));
    ASSERT_FALSE(r);
    fake->once("GET", "/api/v1/live/meetings/{room}", fake::Reply::json(404, "{}"));
    EXPECT_EQ(run(sync::room_state(app, "sala-1")).error(), "o servidor respondeu 404 Not Found");
}

} // namespace
} // namespace zel::test
