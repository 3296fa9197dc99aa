/*
 * Runs the group and meeting list commands through the dispatcher and checks the value or error
 * code that comes back, the groups and meetings left in the local store, and the number of
 * meetings:changed notices. A change goes to the server first, and a refusal leaves the store as
 * it was. After a successful change to a mirrored group, the list it belongs to is read again and
 * replaces the local mirror. Groups not mirrored here are changed on the server without that
 * second read. Tests fill the mirror straight through the store, so whatever differs afterwards is
 * the command's doing.
 */
#include "support.hpp"

#include "groups/groups.hpp"
#include "support/reply_shapes.hpp"

#include "domain/json/strict.hpp"

namespace zel::test {
namespace {

using fake::Reply;

class Groups : public WorkspaceFixture {
protected:
    // Replaces the stored groups of one project, or the general groups when project is nullopt,
    // with groups named after their ids. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    void mirror(const std::optional<std::string>& project, std::vector<std::string> ids) {
        std::vector<domain::MeetingGroup> groups;
        for (auto& id : ids) groups.push_back(domain::MeetingGroup{id, "Grupo " + id, {}, {}, {}});
        ASSERT_TRUE(store->replace_groups(project, groups));
    }
};

TEST_F(Groups, StatusRules) {
    struct Case {
        Reply reply;
        bool ok;
        std::string expected; // the code, or the answer's JSON text
    };
    // A 401 is "unauthorized" whatever its body says. Another refusal gives the server's error
    // when that is a non-empty string; without one a 404 means "outdated" and the rest "fetch". A
    // success must carry JSON, so an empty 200 or a 204 is "fetch", while a literal null is a
    // valid answer, and an error member in a 200 is plain data.
    std::vector<Case> cases = {
        {Reply::json(404, R"({"error":"nao_encontrada"})"), false, "nao_encontrada"},
        {Reply::json(404, ""), false, "outdated"},
        {Reply::text(404, "<html>"), false, "outdated"},
        {Reply::json(404, R"({"error":""})"), false, "outdated"},
        {Reply::json(404, R"({"error":null})"), false, "outdated"},
        {Reply::json(500, ""), false, "fetch"},
        {Reply::json(409, R"({"detail":"x","error":"nome_repetido"})"), false, "nome_repetido"},
        {Reply::json(401, R"({"error":"sem_acesso"})"), false, "unauthorized"},
        {Reply::empty(204), false, "fetch"},
        {Reply::json(200, ""), false, "fetch"},
        {Reply::json(200, "null"), true, "null"},
        {Reply::json(200, R"({"error":"x"})"), true, R"({"error":"x"})"},
    };
    for (auto& c : cases) {
        // The reply is copied, not moved, because the failure messages below still read it.
        fake->script("GET", "/api/v1/meetings/{id}", {c.reply});
        auto [ok, value] = invoke("fetch_meeting", R"({"id":"r1"})");
        EXPECT_EQ(ok, c.ok) << c.reply.status << " " << c.reply.body;
        // A failed command answers a JSON string, compared as the bare code; a success is compared
        // as written JSON, where a string would keep its quotes.
        EXPECT_EQ(ok ? json::write(value) : value.get<std::string>(), c.expected) << c.reply.status << " " << c.reply.body;
    }
}

TEST_F(Groups, ServerListsMarkTheirLocalCopies) {
    // Two local meetings will share the room sala-1. This one starts at 1 and local-b at
    // 1'700'000'000'000, so the start time has to decide between them.
    auto older = meeting("local-a");
    older.started_at_ms = 1;
    ASSERT_TRUE(store->insert_meeting(older));
    ASSERT_TRUE(store->insert_meeting(meeting("local-b")));
    // These two are stored under the server's own ids, for the entries that can only be matched by
    // id.
    ASSERT_TRUE(store->insert_meeting(meeting("s2")));
    ASSERT_TRUE(store->insert_meeting(meeting("s1")));
    ASSERT_TRUE(store->set_live_room("local-b", "sala-1"));
    ASSERT_TRUE(store->set_live_room("local-a", "sala-1"));
    fake->route("GET", "/api/v1/projects/{id}/meetings", [](const fake::Request& r) {
        // The slash in the project id has to travel escaped. Sent bare, it would split the id into
        // two path segments and miss this route.
        EXPECT_EQ(r.params.at("id"), "p/1");
        return Reply::json(200, R"({"meetings":[
            {"id":"s1","liveMeetingId":"sala-1","title":"t"},
            {"id":"s2","liveMeetingId":"sala-sem-copia"},
            {"id":"s3","localId":"do-servidor"},
            {"liveMeetingId":null,"id":"s1"},
            "texto", 7]})");
    });
    auto [ok, list] = invoke("project_meetings", R"({"projectId":"p/1"})");
    ASSERT_TRUE(ok) << list.dump();
    // The first s1 entry matches both the room sala-1 and the local meeting s1, and the room wins.
    // s2 names a room with no local copy and falls back to its id, as does the last entry, whose
    // room is null. s3 has neither, so its localId is null.
    EXPECT_EQ(json::write(list), R"({"meetings":[)"
                                 R"({"id":"s1","liveMeetingId":"sala-1","title":"t","localId":"local-a"},)" // the room first, earliest started
                                 R"({"id":"s2","liveMeetingId":"sala-sem-copia","localId":"s2"},)"
                                 R"({"id":"s3","localId":null},)" // the server's own key is overwritten
                                 R"({"liveMeetingId":null,"id":"s1","localId":"s1"},)"
                                 R"("texto",7]})"); // entries that are no meeting stay as they are
    // Reading and marking a list changes no meeting, so no notice goes out.
    EXPECT_EQ(changed(), 0u);
}

// The lists, the group reads and the group changes answer the server's value as it came (the
// meeting lists with their local marks), whatever its shape; a body that is no JSON is "fetch".
TEST_F(Groups, AnswersAreHandedOverAsTheServerSentThem) {
    // With g1 mirrored under p1, the update, member and delete commands below also go through
    // their re-mirror step.
    mirror("p1", {"g1"});
    struct Command {
        const char* name;
        const char* args;
        const char* method;
        const char* path;
        std::string object; // the command's own object, with members it does not know
        std::string sent;   // that object as the page receives it
    };
    // The first row differs between object and sent because its meeting gains a localId, even with
    // an error member beside the list. A meetings value of null has nothing to mark and passes
    // unchanged.
    const Command commands[] = {
        {"unfiled_meetings", "{}", "GET", "/api/v1/meetings/unfiled", R"({"error":"x","meetings":[{"id":"s9","extra":1}]})",
         R"({"error":"x","meetings":[{"id":"s9","extra":1,"localId":null}]})"},
        {"unfiled_meetings", "{}", "GET", "/api/v1/meetings/unfiled", R"({"meetings":null,"x":1})",
         R"({"meetings":null,"x":1})"},
        {"group_meetings", R"({"id":"g1"})", "GET", "/api/v1/groups/g1/meetings", R"({"meetings":null})",
         R"({"meetings":null})"},
        {"project_meetings", R"({"projectId":"p1"})", "GET", "/api/v1/projects/p1/meetings",
         R"({"meetings":[],"total":0})", R"({"meetings":[],"total":0})"},
        {"sync_groups", R"({"projectId":null})", "GET", "/api/v1/groups", R"({"groups":[{"id":"g7","name":"Sete"}],"next":null})",
         R"({"groups":[{"id":"g7","name":"Sete"}],"next":null})"},
        {"create_group", R"({"projectId":null,"input":{"name":"Novo"}})", "POST", "/api/v1/groups",
         R"({"group":{"id":"g9","name":"Novo"},"created":true})", R"({"group":{"id":"g9","name":"Novo"},"created":true})"},
        {"update_group", R"({"id":"g1","input":{"name":"Um"}})", "PATCH", "/api/v1/groups/g1",
         R"({"group":{"id":"g1"},"changed":["name"]})", R"({"group":{"id":"g1"},"changed":["name"]})"},
        {"add_group_members", R"({"id":"g1","emails":["a@zel.app"]})", "POST", "/api/v1/groups/g1/members",
         R"({"members":["a@zel.app"],"invited":1})", R"({"members":["a@zel.app"],"invited":1})"},
        {"remove_group_member", R"({"id":"g1","email":"a@zel.app"})", "DELETE", "/api/v1/groups/g1/members",
         R"({"removed":"a@zel.app"})", R"({"removed":"a@zel.app"})"},
        {"delete_group", R"({"id":"g1"})", "DELETE", "/api/v1/groups/g1", R"({"deleted":true})", R"({"deleted":true})"},
        {"fetch_meeting", R"({"id":"s1"})", "GET", "/api/v1/meetings/s1", R"({"meeting":{"id":"s1"},"segments":[],"x":1})",
         R"({"meeting":{"id":"s1"},"segments":[],"x":1})"},
    };
    // Answers the re-reads that follow changes to g1. The list still holds g1 after delete_group
    // too, so the group is mirrored again for the next shape.
    fake->route("GET", "/api/v1/projects/p1/groups",
                [](const fake::Request&) { return Reply::json(200, R"({"groups":[{"id":"g1","name":"Um"}]})"); });
    for (const auto& c : commands) {
        for (auto& shape : reply_shapes(c.object)) {
            fake->script(c.method, c.path, {std::move(shape.reply)});
            auto [ok, value] = invoke(c.name, c.args);
            // Three outcomes: a shape without a sent value is no JSON and must give "fetch"; the
            // command's own object must come back as c.sent, local marks included; any other JSON
            // must come back exactly as it was sent.
            const std::string expected = !shape.sent ? "fetch" : *shape.sent == c.object ? c.sent : *shape.sent;
            EXPECT_EQ(ok, shape.sent.has_value()) << c.name << ": " << shape.what;
            EXPECT_EQ(ok ? json::write(value) : value.get<std::string>(), expected) << c.name << ": " << shape.what;
        }
    }
}

TEST_F(Groups, SyncMirrorsOnlyTheListedProject) {
    // The general list and p1 are here only to show that syncing p2 leaves them alone.
    mirror(std::nullopt, {"g-geral"});
    mirror("p1", {"g-p1"});
    fake->script("GET", "/api/v1/projects/p2/groups",
                 {Reply::json(200, R"({"groups":[{"id":"g2","name":"Zeta","members":["a@zel.app"]},{"id":"g3","name":"alfa"}]})")});
    auto [ok, reply] = invoke("sync_groups", R"({"projectId":"p2"})");
    ASSERT_TRUE(ok);
    // The answer keeps the members the server sent, although the views read back from the mirror
    // below have no such key.
    EXPECT_EQ(reply["groups"][0]["members"][0], "a@zel.app");
    auto [ok2, listed] = invoke("list_groups", R"({"projectId":"p2"})");
    ASSERT_TRUE(ok2);
    // Ordered by name without regard to case. By bytes "Zeta" would come first, as Z is 90 and a
    // is 97, and so it would by id or in the server's order.
    EXPECT_EQ(json::write(listed),
              R"([{"id":"g3","name":"alfa","icon":null,"color":null,"context":null},)"
              R"({"id":"g2","name":"Zeta","icon":null,"color":null,"context":null}])");
    EXPECT_EQ(store->list_groups(std::nullopt).value().size(), 1u);
    EXPECT_EQ(store->list_groups(std::string("p1")).value().size(), 1u);

    // General groups: "/groups"; a bad list, a missing key or a null reply leaves the mirror
    // alone (a bad list with a warning), and the server's value is answered all the same.
    fake->script("GET", "/api/v1/groups",
                 {Reply::json(200, R"({"groups":null})"), Reply::json(200, R"({"outra":1})"), Reply::json(200, "null"),
                  Reply::json(200, R"({"groups":[{"id":"g5"}]})"), Reply::json(200, R"({"groups":[]})")});
    LogLines lines;
    // The scripted replies are used in order, one for each call: the loop takes the first four and
    // the call after it gets the fifth, an empty list.
    for (const char* sent : {R"({"groups":null})", R"({"outra":1})", "null", R"({"groups":[{"id":"g5"}]})"}) {
        auto [answered, value] = invoke("sync_groups", R"({"projectId":null})");
        EXPECT_TRUE(answered) << sent;
        EXPECT_EQ(json::write(value), sent);
    }
    // The two warnings belong to the null list and to the group without a name. The reply without
    // the key and the null reply are passed over silently.
    EXPECT_EQ(lines.count("grupos vieram num formato que o espelho não entende"), 2u);
    EXPECT_EQ(store->list_groups(std::nullopt).value().size(), 1u);
    // Leaving projectId out means the general groups, just like null. An empty list is a valid
    // one, so it clears the mirror where the bad replies did not.
    EXPECT_TRUE(invoke("sync_groups", "{}").first);
    EXPECT_TRUE(store->list_groups(std::nullopt).value().empty());
    EXPECT_EQ(store->list_groups(std::string("p1")).value().size(), 1u);
}

TEST_F(Groups, GetGroupAnswersTheViewOrNull) {
    ASSERT_TRUE(store->replace_groups(std::string("p1"), {domain::MeetingGroup{"g1", "Um", "users", "sky", {}}}));
    auto [ok, view] = invoke("get_group", R"({"id":"g1"})");
    ASSERT_TRUE(ok);
    // The view puts the project beside the group's own fields and writes the unset context as
    // null.
    EXPECT_EQ(json::write(view), R"({"id":"g1","name":"Um","icon":"users","color":"sky","context":null,"projectId":"p1"})");
    // An unknown id is a success with null, not an error.
    auto [ok2, none] = invoke("get_group", R"({"id":"nenhum"})");
    ASSERT_TRUE(ok2);
    EXPECT_TRUE(none.is_null());
}

TEST_F(Groups, CreateGeneralGroupPostsThenRemirrors) {
    fake->route("POST", "/api/v1/groups", [](const fake::Request& r) {
        // Only the input object is sent, with its keys in the order given; projectId chooses the
        // path and stays out of the body.
        EXPECT_EQ(r.body, R"({"name":"Novo","icon":"users","color":"sky"})");
        return Reply::json(201, R"({"group":{"id":"g9","name":"Novo"}})");
    });
    fake->route("GET", "/api/v1/groups", [](const fake::Request&) {
        return Reply::json(200, R"({"groups":[{"id":"g9","name":"Novo"}]})");
    });
    auto [ok, reply] = invoke("create_group", R"({"projectId":null,"input":{"name":"Novo","icon":"users","color":"sky"}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(reply["group"]["id"], "g9");
    EXPECT_EQ(store->list_groups(std::nullopt).value().size(), 1u);
    // Creating and re-mirroring together send one notice.
    EXPECT_EQ(changed(), 1u);
}

TEST_F(Groups, UpdateSendsTheChangeThenRemirrorsOnlyAMirroredGroup) {
    mirror("p1", {"g1"});
    // Gathers the id and body of each PATCH that reaches the route, to be compared at the end with
    // what was asked for.
    std::vector<std::string> patched;
    fake->route("PATCH", "/api/v1/groups/{id}", [&](const fake::Request& r) {
        patched.push_back(r.params.at("id") + " " + r.body);
        return Reply::json(200, R"({"group":{"id":")" + r.params.at("id") + R"(","name":"Renomeado"}})");
    });
    fake->route("GET", "/api/v1/projects/p1/groups", [](const fake::Request&) {
        return Reply::json(200, R"({"groups":[{"id":"g1","name":"Renomeado","color":"rose"}]})");
    });

    auto [ok, reply] = invoke("update_group", R"({"id":"g1","input":{"name":"Renomeado","color":"rose"}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(reply["group"]["name"], "Renomeado");
    // The PATCH answer has no color, so storing that answer would not be enough; the re-read list
    // has it.
    EXPECT_EQ(store->group("g1").value()->group.color, std::optional<std::string>("rose"));
    EXPECT_EQ(changed(), 1u);

    // Not mirrored here: the change goes out, nothing is re-read.
    EXPECT_TRUE(invoke("update_group", R"({"id":"outro","input":{"name":"X"}})").first);
    // Still the one read made for g1.
    EXPECT_EQ(fake->count("GET", "/api/v1/projects/p1/groups"), 1u);
    EXPECT_EQ(changed(), 1u);
    // The second entry shows that a group unknown to this machine is sent to the server all the
    // same.
    EXPECT_EQ(patched, (std::vector<std::string>{R"(g1 {"name":"Renomeado","color":"rose"})", R"(outro {"name":"X"})"}));

    // A refusal is answered with the server's code; the argument key is "input".
    fake->script("PATCH", "/api/v1/groups/{id}", {Reply::json(409, R"({"error":"nome_em_uso"})")});
    // The scripted 409 comes ahead of the PATCH route set above, for one request only.
    EXPECT_EQ(code_of("update_group", R"({"id":"g1","input":{"name":"Dois"}})"), "nome_em_uso");
    EXPECT_EQ(code_of("update_group", R"({"id":"g1","patch":{"name":"Dois"}})"),
              "invalid args `input` for command `update_group`: command update_group missing required key input");
}

TEST_F(Groups, DeleteDetachesLocalMeetings) {
    // m1 belongs to a group this machine has never mirrored and m2 to g1, which is mirrored below.
    // Detaching must work from the meeting's group id alone, without needing the group in the
    // mirror.
    auto m = meeting("m1");
    m.group_id = "g-solto";
    ASSERT_TRUE(store->insert_meeting(m));
    m = meeting("m2");
    m.group_id = "g1";
    ASSERT_TRUE(store->insert_meeting(m));
    mirror("p1", {"g1"});

    // A refusal changes nothing.
    fake->script("DELETE", "/api/v1/groups/{id}", {Reply::json(403, R"({"error":"fora_do_grupo"})")});
    EXPECT_EQ(code_of("delete_group", R"({"id":"g1"})"), "fora_do_grupo");
    // Meetings are detached only once the server has agreed, so m2 keeps its group here.
    EXPECT_EQ(store->get_meeting("m2").value()->group_id, std::optional<std::string>("g1"));

    // A group this machine never mirrored: its meetings are detached and the lists told.
    fake->route("DELETE", "/api/v1/groups/{id}", [](const fake::Request&) { return Reply::json(200, "{}"); });
    EXPECT_TRUE(invoke("delete_group", R"({"id":"g-solto"})").first);
    EXPECT_EQ(store->get_meeting("m1").value()->group_id, std::nullopt);
    EXPECT_EQ(changed(), 1u);
    // With no mirrored group there is no project to read again.
    EXPECT_EQ(fake->count("GET", "/api/v1/projects/p1/groups"), 0u);

    // A mirrored group: detached, then its project re-mirrored; a failed re-mirror still
    // answers the change and sends one notice.
    fake->script("GET", "/api/v1/projects/p1/groups", {Reply::dropped()});
    EXPECT_TRUE(invoke("delete_group", R"({"id":"g1"})").first);
    EXPECT_EQ(store->get_meeting("m2").value()->group_id, std::nullopt);
    EXPECT_EQ(fake->count("GET", "/api/v1/projects/p1/groups"), 1u);
    // One notice for g-solto and one for g1. The failed re-read neither holds back the second nor
    // adds a third.
    EXPECT_EQ(changed(), 2u);
}

TEST_F(Groups, MembersChangeAndRemirrorOnlyMirroredGroups) {
    mirror("p1", {"g1"});
    fake->route("GET", "/api/v1/projects/p1/groups",
                [](const fake::Request&) { return Reply::json(200, R"({"groups":[{"id":"g1","name":"Um"}]})"); });
    fake->route("DELETE", "/api/v1/groups/{id}/members", [](const fake::Request& r) {
        // The plus sign must be sent percent-encoded, because a bare + in a query is commonly read
        // as a space. The address travels in the query, hence the empty body.
        EXPECT_EQ(r.query_value("email"), std::optional<std::string>("ana+teste@zel.app"));
        EXPECT_TRUE(r.body.empty());
        return Reply::json(200, R"({"members":[]})");
    });
    fake->route("POST", "/api/v1/groups/{id}/members", [](const fake::Request& r) {
        EXPECT_EQ(r.body, R"({"emails":["bruno.lima@zel.app"]})");
        return Reply::json(200, R"({"members":["bruno.lima@zel.app"]})");
    });
    auto [ok, reply] = invoke("remove_group_member", R"({"id":"g1","email":"ana+teste@zel.app"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::write(reply), R"({"members":[]})");
    // One notice for a removal that also re-mirrors p1.
    EXPECT_EQ(changed(), 1u);
    EXPECT_TRUE(invoke("add_group_members", R"({"id":"fora","emails":["bruno.lima@zel.app"]})").first);
    EXPECT_EQ(changed(), 1u); // not mirrored: no re-mirror, no notice
    EXPECT_EQ(fake->count("GET", "/api/v1/projects/p1/groups"), 1u);
}

TEST_F(Groups, IdsThatCannotBeAPathSegmentAreRefused) {
    // Unlike "p/1" above, these cannot be saved by escaping: ".." is a step to the parent path and
    // an empty id leaves no segment at all, so the address would point at something else.
    EXPECT_EQ(code_of("group_meetings", R"({"id":".."})"), "invalid");
    EXPECT_EQ(code_of("delete_group", R"({"id":""})"), "invalid");
    // Both are refused before anything is sent.
    EXPECT_TRUE(fake->requests().empty());
}

} // namespace
} // namespace zel::test
