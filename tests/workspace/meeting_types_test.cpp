/*
 * Runs the meeting-type commands through the dispatcher against a scripted backend, then checks
 * the answer or error code, the local store and the requests that went out. A sync fetches the
 * backend's list and replaces the local mirror. Create and delete send their own request first and
 * fetch the list only after it succeeds. Setting a meeting's type stays local unless the meeting
 * has a live room, in which case the backend must accept the change before the store takes it.
 * Scripted replies are used up in order, so the order of calls in a test matters.
 */
#include "support.hpp"

namespace zel::test {
namespace {

using fake::Reply;

class MeetingTypes : public WorkspaceFixture {
protected:
    // The id and name are pasted in without escaping, so they must hold no quotes or backslashes.
    static std::string type_json(std::string id, std::string name, int sort) {
        return R"({"id":")" + id + R"(","name":")" + name + R"(","sort":)" + std::to_string(sort) + "}";
    }
    // The order b, a, c is neither sorted by id nor by sort value, and b and c share sort 2, so a
    // test can tell the backend's order from the mirror's.
    std::string list_reply() const {
        return R"({"types":[)" + type_json("b", "Beta", 2) + "," + type_json("a", "Alfa", 1) + "," + type_json("c", "Aaa", 2) + "]}";
    }
    // Keeps the list's order, so comparing the result checks the order as well as the content.
    std::vector<std::string> ids(const json::Value& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t["id"].get<std::string>());
        return out;
    }
};

TEST_F(MeetingTypes, SyncAnswersTheBackendOrderAndListSortsTheMirror) {
    fake->script("GET", "/api/v1/meeting-types", {Reply::json(200, list_reply())});
    auto [ok, synced] = invoke("sync_meeting_types");
    ASSERT_TRUE(ok) << synced.dump();
    EXPECT_EQ(ids(synced), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(changed(), 1u);
    auto [ok2, listed] = invoke("list_meeting_types");
    ASSERT_TRUE(ok2);
    // Type a comes first with sort 1; b and c tie at 2, and the name decides: "Aaa" goes before
    // "Beta", although the backend sent b first.
    EXPECT_EQ(ids(listed), (std::vector<std::string>{"a", "c", "b"}));
}

TEST_F(MeetingTypes, ReplyWithoutTypesKeepsTheMirror) {
    // The first reply fills the mirror. The next three all have status 200 but no usable list: the
    // key is absent, null, or the body is not JSON.
    fake->script("GET", "/api/v1/meeting-types", {Reply::json(200, list_reply()), Reply::json(200, "{}"),
                                                  Reply::json(200, R"({"types":null})"), Reply::json(200, "x")});
    ASSERT_TRUE(invoke("sync_meeting_types").first);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(code_of("sync_meeting_types"), "fetch");
    EXPECT_EQ(store->list_meeting_types().value().size(), 3u);
    // The one change comes from the first sync; the three failed ones announce nothing.
    EXPECT_EQ(changed(), 1u);
}

TEST_F(MeetingTypes, StatusRules) {
    struct Case {
        std::string command, args, method, path;
        Reply reply;
        std::string code;
    };
    // A 404 on the collection means "outdated", while on a single type it gives the body's error
    // code, or "fetch" when the body has none. A 500 also passes on the body's code unless it is
    // empty. A 401 gives "unauthorized" whatever its body says. The delete fails despite its 204,
    // because that reply has no body to read.
    std::vector<Case> cases = {
        {"sync_meeting_types", "{}", "GET", "/api/v1/meeting-types", Reply::json(404, "{}"), "outdated"},
        {"create_meeting_type", R"({"input":{"name":"n"}})", "POST", "/api/v1/meeting-types", Reply::json(404, ""),
         "outdated"},
        {"update_meeting_type", R"({"id":"t1","input":{}})", "PATCH", "/api/v1/meeting-types/t1",
         Reply::json(404, R"({"error":"nao_encontrado"})"), "nao_encontrado"},
        {"update_meeting_type", R"({"id":"t1","input":{}})", "PATCH", "/api/v1/meeting-types/t1", Reply::json(404, ""),
         "fetch"},
        {"create_meeting_type", R"({"input":{}})", "POST", "/api/v1/meeting-types", Reply::json(500, R"({"error":"ciclo"})"),
         "ciclo"},
        {"create_meeting_type", R"({"input":{}})", "POST", "/api/v1/meeting-types", Reply::json(500, R"({"error":""})"),
         "fetch"},
        {"create_meeting_type", R"({"input":{}})", "POST", "/api/v1/meeting-types", Reply::json(401, R"({"error":"x"})"),
         "unauthorized"},
        {"delete_meeting_type", R"({"id":"t1"})", "DELETE", "/api/v1/meeting-types/t1", Reply::empty(204), "fetch"},
    };
    for (auto& c : cases) {
        // Starts the request log afresh, so the count below covers this case alone.
        fake->clear_log();
        fake->script(c.method, c.path, {c.reply});
        EXPECT_EQ(code_of(c.command, c.args), c.code) << c.command << " " << c.reply.status << " " << c.reply.body;
        // The GET case counts its own request. A failed write must count none, since the list is
        // fetched only after a success.
        EXPECT_EQ(fake->count("GET", "/api/v1/meeting-types"), c.method == "GET" ? 1u : 0u) << "no mirror after a failure";
    }
}

TEST_F(MeetingTypes, CreateSendsTheInputThenMirrors) {
    fake->route("POST", "/api/v1/meeting-types", [](const fake::Request& r) {
        // Compares the body as text: the input is sent without its "input" wrapper, in the same
        // key order, and the null parentId must be sent, not dropped.
        EXPECT_EQ(r.body, R"({"name":"Nova","parentId":null})");
        return Reply::json(201, R"({"ok":true})");
    });
    // The POST answers only {"ok":true}, so the three types in the command's result can come only
    // from this GET.
    fake->route("GET", "/api/v1/meeting-types", [this](const fake::Request&) { return Reply::json(200, list_reply()); });
    auto [ok, list] = invoke("create_meeting_type", R"({"input":{"name":"Nova","parentId":null}})");
    ASSERT_TRUE(ok) << list.dump();
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(changed(), 1u);
}

TEST_F(MeetingTypes, DeleteIsRefusedLocallyWhileAMeetingUsesTheType) {
    auto m = meeting("m1");
    m.meeting_type_id = "t1";
    ASSERT_TRUE(store->insert_meeting(m));
    EXPECT_EQ(code_of("delete_meeting_type", R"({"id":"t1"})"), "tipo_em_uso");
    // The use is found in the local store, so the refusal comes before any request leaves.
    EXPECT_EQ(fake->requests().size(), 0u);

    // No meeting uses t2, so this delete does reach the backend, and the list is fetched once
    // after it.
    fake->route("DELETE", "/api/v1/meeting-types/t2", [](const fake::Request&) { return Reply::json(200, "{}"); });
    fake->route("GET", "/api/v1/meeting-types", [this](const fake::Request&) { return Reply::json(200, list_reply()); });
    auto [ok, list] = invoke("delete_meeting_type", R"({"id":"t2"})");
    EXPECT_TRUE(ok) << list.dump();
    EXPECT_EQ(fake->count("GET", "/api/v1/meeting-types"), 1u);
}

TEST_F(MeetingTypes, SetMeetingTypeLocally) {
    auto m = meeting("m1");
    m.meeting_type_id = "t1";
    ASSERT_TRUE(store->insert_meeting(m));
    // A null typeId clears the type. The meeting has no live room, so the store alone changes and
    // no request is made.
    auto [ok, result] = invoke("set_meeting_type", R"({"meetingId":"m1","typeId":null})");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(result.is_null());
    EXPECT_EQ(store->get_meeting("m1").value()->meeting_type_id, std::nullopt);
    EXPECT_EQ(changed(), 1u);
    EXPECT_EQ(code_of("set_meeting_type", R"({"meetingId":"nenhuma","typeId":"t1"})"), "not_found");
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(MeetingTypes, SetMeetingTypeGoesThroughTheLiveRoom) {
    ASSERT_TRUE(store->insert_meeting(meeting("m1")));
    // Having a live room is what sends the same command to the backend.
    ASSERT_TRUE(store->set_live_room("m1", "sala 1"));
    // One reply for each of the four calls below: a refusal with a code, a refusal without one
    // (which becomes "recusado"), an unavailable server, and an acceptance.
    fake->script("PATCH", "/api/v1/live/meetings/{room}",
                 {Reply::json(409, R"({"error":"sem_permissao"})"), Reply::json(409, "{}"), Reply::json(503, "{}"),
                  Reply::json(200, R"({"meetingTypeId":"t9","classifiedAt":"2026-01-10T12:00:00Z"})")});
    const std::string args = R"({"meetingId":"m1","typeId":"t9"})";
    EXPECT_EQ(code_of("set_meeting_type", args), "sem_permissao");
    EXPECT_EQ(code_of("set_meeting_type", args), "recusado");
    EXPECT_EQ(code_of("set_meeting_type", args), "sync_offline");
    // After three failures the meeting still has no type: the store is not written ahead of the
    // backend's consent.
    EXPECT_EQ(store->get_meeting("m1").value()->meeting_type_id, std::nullopt);
    EXPECT_EQ(code_of("set_meeting_type", args), "");
    EXPECT_EQ(store->get_meeting("m1").value()->meeting_type_id, std::optional<std::string>("t9"));
    auto sent = fake->requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back().target, "/api/v1/live/meetings/sala%201"); // one segment
    EXPECT_EQ(sent.back().body, R"({"meetingTypeId":"t9"})");
    // Four calls but one change, that of the accepted one.
    EXPECT_EQ(changed(), 1u);
}

TEST_F(MeetingTypes, NoSessionSendsNothing) {
    sign_out();
    EXPECT_EQ(code_of("sync_meeting_types"), "unauthorized");
    EXPECT_EQ(code_of("create_meeting_type", R"({"input":{}})"), "unauthorized");
    // The counts are unsigned, so a sum of zero means that both are zero.
    EXPECT_EQ(fake->count("GET", "/api/v1/meeting-types") + fake->count("POST", "/api/v1/meeting-types"), 0u);
}

} // namespace
} // namespace zel::test
