#include "support.hpp"

#include <regex>

namespace zel::test {
namespace {

using fake::Reply;

class Create : public LiveFixture {
protected:
    std::pair<bool, json::Value> create(const std::string& args) { return invoke("create_meeting", args); }
    std::optional<std::string> stored_key(const std::string& id) { return store->meeting_key(id).value(); }
};

TEST_F(Create, ABareMeetingHasAFreshIdAndTheCurrentStart) {
    auto [ok, m] = create("{}");
    ASSERT_TRUE(ok) << m.dump();
    static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(std::regex_match(m["id"].get<std::string>(), uuid)) << m["id"];
    EXPECT_EQ(json::write(m), R"({"id":")" + m["id"].get<std::string>() + R"(","title":"","startedAtMs":)" +
                                  std::to_string(clock->now_ms()) +
                                  R"(,"notes":"","sharedNotes":"","enhancedNotes":"","enhancedAtMs":null,"attendees":[],)"
                                  R"("calendarEventId":null,"projectId":null,"meetingTypeId":null,"groupId":null,"presentPeople":null})");
    EXPECT_EQ(changed(), 1u);
    auto stored = store->get_meeting(m["id"].get<std::string>()).value();
    ASSERT_TRUE(stored);
    EXPECT_EQ(json::to_value(*stored), m);
    EXPECT_TRUE(store->is_queued(stored->id).value());

    auto [ok2, other] = create(R"({"nova":null})");
    ASSERT_TRUE(ok2);
    EXPECT_NE(other["id"], m["id"]);
}

TEST_F(Create, ValuesAndTheirRules) {
    auto [ok, m] = create(R"({"nova":{"title":" Planejamento ","attendees":["ana@zel.app",{"name":"Bia","email":null}],)"
                          R"("calendarEventId":"ev-1","meetingKey":"  chave-1 ","startedAtMs":0,"projectId":"proj","version":3}})");
    ASSERT_TRUE(ok) << m.dump();
    EXPECT_EQ(m["title"], " Planejamento "); // unchanged
    EXPECT_EQ(m["startedAtMs"], 0);
    EXPECT_EQ(m["calendarEventId"], "ev-1");
    EXPECT_EQ(m["projectId"], "proj");
    EXPECT_EQ(m["attendees"].dump(), R"([{"name":"ana@zel.app","email":"ana@zel.app"},{"name":"Bia","email":null}])");
    EXPECT_EQ(stored_key(m["id"].get<std::string>()), "chave-1");

    auto [ok2, blank] = create(R"({"nova":{"meetingKey":"   "}})");
    ASSERT_TRUE(ok2);
    EXPECT_EQ(stored_key(blank["id"].get<std::string>()), std::nullopt);

    // The array form, in the order title, attendees, calendarEventId, meetingKey, startedAtMs, projectId, groupId.
    auto [ok3, listed] = create(R"({"nova":["Da lista",null,null,"k",5,"p",null]})");
    ASSERT_TRUE(ok3) << listed.dump();
    EXPECT_EQ(listed["title"], "Da lista");
    EXPECT_EQ(listed["startedAtMs"], 5);
    EXPECT_EQ(listed["projectId"], "p");

    for (auto bad : {R"({"nova":{"startedAtMs":1.5}})", R"({"nova":{"startedAtMs":9223372036854775808}})",
                     R"({"nova":{"attendees":[3]}})", R"({"nova":"x"})"}) {
        auto [fine, error] = create(bad);
        EXPECT_FALSE(fine) << bad;
        EXPECT_NE(error.get<std::string>().find("nova"), std::string::npos) << error;
    }
    EXPECT_EQ(changed(), 3u);
}

TEST_F(Create, AKeyThatCannotBeWrittenDoesNotFailTheCreatedMeeting) {
    // A failing write of the key after the insert: the meeting exists and is queued, so it is
    // answered (a retry would make a second one).
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        c.run("CREATE TRIGGER sem_chave BEFORE UPDATE OF meeting_key ON meetings BEGIN SELECT RAISE(ABORT, 'x'); END");
    }));
    auto [ok, m] = create(R"({"nova":{"title":"Com chave","meetingKey":"k"}})");
    ASSERT_TRUE(ok) << m.dump();
    EXPECT_EQ(m["title"], "Com chave");
    EXPECT_EQ(changed(), 1u);
    EXPECT_EQ(store->list_meetings(std::nullopt, {}, 10).value().items.size(), 1u);
    EXPECT_TRUE(logs->has({"operação de banco falhou", "op=create_meeting"}));

    // A failing insert is the command's failure.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) {
        c.run("CREATE TRIGGER sem_reuniao BEFORE INSERT ON meetings BEGIN SELECT RAISE(ABORT, 'x'); END");
    }));
    EXPECT_EQ(code_of("create_meeting", "{}"), "storage_query");
    EXPECT_EQ(changed(), 1u);
}

TEST_F(Create, TheGroupOfThePageIsBestEffort) {
    auto uploads = [&] { return fake->count("POST", "/api/v1/meetings/sync"); };

    // Blank: no upload, no request.
    auto [ok, m] = create(R"({"nova":{"groupId":"  "}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(uploads(), 0u);
    EXPECT_EQ(m["groupId"], nullptr);

    // No network: the meeting without its group, after both warnings.
    fake->script("POST", "/api/v1/meetings/sync", {Reply::dropped()});
    fake->script("PATCH", "/api/v1/meetings/{id}", {Reply::dropped()});
    auto [ok2, lost] = create(R"({"nova":{"groupId":"g1"}})");
    ASSERT_TRUE(ok2);
    EXPECT_EQ(lost["groupId"], nullptr);
    EXPECT_GE(uploads(), 1u);
    EXPECT_TRUE(logs->has({"a reunião nova não subiu; o grupo fica para depois"}));
    EXPECT_TRUE(logs->has({"a reunião nova ficou sem o grupo da página", "error=fetch"}));

    // Accepted, once the server knows the meeting (it is uploaded again): the group here too,
    // announced again.
    fake->script("PATCH", "/api/v1/meetings/{id}", {Reply::json(404, R"({"error":"nao_encontrada"})")});
    fake->route("PATCH", "/api/v1/meetings/{id}", [](const fake::Request& r) {
        EXPECT_EQ(r.body, R"({"groupId":" g2"})");
        return Reply::json(200, "{}");
    });
    auto before = changed();
    auto uploads_before = uploads();
    auto [ok3, placed] = create(R"({"nova":{"groupId":" g2"}})");
    ASSERT_TRUE(ok3);
    EXPECT_EQ(uploads(), uploads_before + 2);
    EXPECT_EQ(placed["groupId"], " g2");
    EXPECT_EQ(store->get_meeting(placed["id"].get<std::string>()).value()->group_id, " g2");
    EXPECT_EQ(changed(), before + 2);
}

} // namespace
} // namespace zel::test
