/*
 * Checks import_meeting, which fetches a meeting from the server and answers the id of its local
 * copy, and groups::read_segment, which turns one transcript entry into a local segment. An import
 * first looks for a copy that is already stored, by live room or by id, and answers that one
 * untouched. Otherwise it stores a new meeting with its segments. The tests look into the store
 * after each call, since the command itself answers nothing but an id.
 */
#include "support.hpp"

#include "groups/groups.hpp"

#include <future>
#include <set>

namespace zel::test {
namespace {

using fake::Reply;

class Import : public WorkspaceFixture {};

TEST_F(Import, FindsAnExistingCopyByRoomOrId) {
    ASSERT_TRUE(store->insert_meeting(meeting("local-1")));
    ASSERT_TRUE(store->set_live_room("local-1", "sala-1"));
    ASSERT_TRUE(store->insert_meeting(meeting("srv-2", "Minha")));
    // The first reply finds local-1 through its room, though the ids differ. The second names no
    // room and is found by id, as a meeting marked mine.
    fake->script("GET", "/api/v1/meetings/{id}",
                 {Reply::json(200, R"({"meeting":{"liveMeetingId":"sala-1","title":"x"},"segments":[{"text":"a"}]})"),
                  Reply::json(200, R"({"meeting":{"mine":true,"title":"outro"},"segments":[{"text":"a"}]})")});
    auto [ok, id] = invoke("import_meeting", R"({"id":"srv-1"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(id, "local-1");
    auto [ok2, id2] = invoke("import_meeting", R"({"id":"srv-2"})");
    ASSERT_TRUE(ok2);
    EXPECT_EQ(id2, "srv-2");
    EXPECT_EQ(store->get_meeting("srv-2").value()->title, "Minha"); // nothing rewritten
    EXPECT_TRUE(store->list_segments("local-1").value().empty());
    EXPECT_TRUE(store->list_segments("srv-2").value().empty());
    // One notice for each import, even though neither wrote a meeting.
    EXPECT_EQ(changed(), 2u);
}

TEST_F(Import, SomeoneElsesMeetingGetsANewIdAndItsTranscript) {
    // The same id is already taken locally, but the reply says mine is false, so this row must not
    // pass for the copy.
    ASSERT_TRUE(store->insert_meeting(meeting("srv-3", "cópia antiga com o mesmo id")));
    fake->script("GET", "/api/v1/meetings/{id}", {Reply::json(200, R"({
        "meeting":{"mine":false,"title":"Planejamento","startedAtMs":1500.5,"notes":"privada",
                   "sharedNotes":"comum","liveMeetingId":"sala-3","projectId":"","groupId":"g1",
                   "attendees":[{"name":"Ana","email":"ana@zel.app"},"Bruno"]},
        "segments":[{"source":"me","atMs":1000,"text":"oi","speaker":""},{"source":"outro","atMs":1500.5},
                    "texto"]})")});
    auto [ok, id] = invoke("import_meeting", R"({"id":"srv-3"})");
    ASSERT_TRUE(ok) << id.dump();
    auto local = id.get<std::string>();
    EXPECT_NE(local, "srv-3");
    // The new id is a version 4 UUID in text form: 36 characters, with the version digit at index
    // 14, right after the second hyphen.
    ASSERT_EQ(local.size(), 36u);
    EXPECT_EQ(local[14], '4');
    auto m = store->get_meeting(local).value();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->title, "Planejamento");
    // 1500.5 is no whole number and reads as 0; it is neither rounded nor cut to 1500.
    EXPECT_EQ(m->started_at_ms, 0);
    // The private notes of someone else's meeting are left behind; only the shared ones are
    // copied.
    EXPECT_EQ(m->notes, "");
    EXPECT_EQ(m->shared_notes, "comum");
    // An empty project id is stored as no project.
    EXPECT_EQ(m->project_id, std::nullopt);
    EXPECT_EQ(m->group_id, std::optional<std::string>("g1"));
    EXPECT_EQ(m->attendees.size(), 2u);
    EXPECT_EQ(store->meeting_by_room("sala-3").value(), std::optional<std::string>(local));
    auto segments = store->list_segments(local).value();
    // The bare string "texto" still makes a segment, with default values, so no entry is lost.
    ASSERT_EQ(segments.size(), 3u);
    // A multiset, because two of the texts are empty and a set would merge them.
    std::multiset<std::string> texts;
    for (const auto& s : segments) texts.insert(s.text);
    EXPECT_EQ(texts, (std::multiset<std::string>{"", "", "oi"}));
    EXPECT_EQ(changed(), 1u);
}

TEST(ServerSegments, ReadingRule) {
    auto read = [](const char* text) { return groups::read_segment(json::parse(text).value()); };
    auto a = read(R"({"source":"me","atMs":1000,"text":"oi","speaker":"","speakerLabel":"A"})");
    EXPECT_EQ(a.source, domain::SpeakerSource::Me);
    EXPECT_EQ(a.at_ms, 1000);
    EXPECT_EQ(a.text, "oi");
    // An empty speaker stays an empty string; only an absent or null one reads as nullopt.
    EXPECT_EQ(a.speaker, std::optional<std::string>(""));
    EXPECT_EQ(a.speaker_label, std::optional<std::string>("A"));
    // Each unusable field falls back on its own. "ME" fails because case counts, 1e3 because it is
    // written as a floating number, and 9223372036854775808 because it is one above the largest
    // signed 64-bit value. An entry that is no object gets every default.
    for (const char* odd : {R"({"source":"them","atMs":1500.5})", R"({"source":"ME","atMs":1e3,"speaker":null})",
                            R"({"atMs":9223372036854775808,"text":5})", R"("texto")", "null"}) {
        auto s = read(odd);
        EXPECT_EQ(s.source, domain::SpeakerSource::Them) << odd;
        EXPECT_EQ(s.at_ms, 0) << odd;
        EXPECT_EQ(s.text, "") << odd;
        EXPECT_EQ(s.speaker, std::nullopt) << odd;
    }
}

TEST_F(Import, ReplyWithoutMeetingFails) {
    fake->script("GET", "/api/v1/meetings/{id}", {Reply::json(200, R"({"segments":[]})")});
    // A segment list alone is not enough to import, and nothing is announced.
    EXPECT_EQ(code_of("import_meeting", R"({"id":"srv-4"})"), "fetch");
    EXPECT_EQ(changed(), 0u);
}

TEST_F(Import, ConcurrentImportsMakeOneCopy) {
    const char* mine = R"({"meeting":{"mine":true,"title":"A"},"segments":[{"text":"um"}]})";
    const char* other = R"({"meeting":{"title":"B"},"segments":[{"text":"um"}]})";
    fake->route("GET", "/api/v1/meetings/{id}", [mine, other](const fake::Request& r) {
        // The delay keeps the first import waiting for its reply while the second starts, so that
        // the two overlap.
        return Reply::json(200, r.params.at("id") == "srv-a" ? mine : other).after(std::chrono::milliseconds(200));
    });
    for (std::string id : {"srv-a", "srv-b"}) {
        std::string args = R"({"id":")" + id + R"("})";
        // Both tasks hold args by reference, which is sound because get is called on both before
        // args goes out of scope.
        auto first = std::async(std::launch::async, [&] { return call(app, "import_meeting", args); });
        auto second = std::async(std::launch::async, [&] { return call(app, "import_meeting", args); });
        auto a = first.get(), b = second.get();
        ASSERT_TRUE(a.reply.ok && b.reply.ok) << json::write(a.reply.value) << json::write(b.reply.value);
        // Neither reply names a room, so the equal ids cannot come from a room match.
        EXPECT_EQ(a.reply.value, b.reply.value) << id;
        auto local = a.reply.value.get<std::string>();
        // A second import that wrote its transcript again would leave two segments.
        EXPECT_EQ(store->list_segments(local).value().size(), 1u) << id;
    }
    // Four calls for two server meetings leave two local ones.
    EXPECT_EQ(store->list_meetings(std::nullopt, {}, 100).value().items.size(), 2u);
}

} // namespace
} // namespace zel::test
