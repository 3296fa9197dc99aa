/*
 * Checks the command that copies the backend's clients, projects and people into the local store.
 * A good reply replaces the whole mirror, announces one change and answers the counts. Any tested
 * failure, whether in the status, the JSON or the store's own rules, gives an error code and
 * leaves the earlier mirror as it was.
 */
#include "support.hpp"

namespace zel::test {
namespace {

using fake::Reply;

class WorkspaceMirror : public WorkspaceFixture {};

TEST_F(WorkspaceMirror, SyncConvertsMembersAndContactsAndAnswersTheCounts) {
    fake->route("GET", "/api/v1/workspace", [](const fake::Request& r) {
        EXPECT_FALSE(r.bearer().empty());
        return Reply::json(200, R"({
          "configured": true, "extra": 1,
          "clients": [{"id":"c1","name":"Acme","active":true},{"id":"c2","name":"Beta","active":false}],
          "projects": [{"id":"p1","clientId":"c1","title":"Portal","done":false,
            "client": "ignorado",
            "people": [{"id":"x","side":"internal","name":"Descartada","active":true}],
            "members": [{"userId":"u1","name":"   ","email":"ana@zel.app"},
                        {"userId":"u2"},
                        {"userId":"u3","name":" Bia ","active":false}],
            "contacts": [{"contactId":"k1","name":"Carlos","jobTitle":"CTO","active":false}]}]})");
    });
    auto [ok, result] = invoke("sync_workspace");
    ASSERT_TRUE(ok) << result.dump();
    // Inactive clients count too: c1 and c2 make two.
    EXPECT_EQ(json::write(result), R"({"clients":2,"projects":1,"configured":true})");
    EXPECT_EQ(changed(), 1u);

    auto projects = store->list_projects().value();
    ASSERT_EQ(projects.size(), 1u);
    const auto& people = projects[0].people;
    // Three members and one contact make four. The entry x under "people" is not among them, and
    // the unknown keys "extra" and "client" do no harm.
    ASSERT_EQ(people.size(), 4u);
    // Returns a copy. A missing id is recorded as a failure and answered with an empty person, so
    // the remaining checks can still run.
    auto find = [&](const std::string& id) {
        for (const auto& p : people)
            if (p.id == id) return p;
        ADD_FAILURE() << id;
        return domain::Person{};
    };
    // A name of spaces only gives way to the e-mail; u2 has neither and gets an empty name. An
    // absent "active" counts as true, and " Bia " keeps its spaces.
    EXPECT_EQ(find("u1").name, "ana@zel.app");
    EXPECT_TRUE(find("u1").active);
    EXPECT_EQ(find("u2").name, "");
    EXPECT_EQ(find("u3").name, " Bia ");
    EXPECT_FALSE(find("u3").active);
    EXPECT_EQ(find("k1").side, domain::Side::Client);
    EXPECT_EQ(find("k1").job_title, std::optional<std::string>("CTO"));
    EXPECT_FALSE(find("k1").active);
}

TEST_F(WorkspaceMirror, EmptyReplyEmptiesTheMirror) {
    fake->script("GET", "/api/v1/workspace",
                 {Reply::json(200, R"({"clients":[{"id":"c1","name":"Acme","active":true}]})"), Reply::json(200, "{}")});
    ASSERT_TRUE(invoke("sync_workspace").first);
    // The "{}" reply is valid here: absent lists count as empty and an absent "configured" as
    // false, so this is a success that clears the mirror.
    auto [ok, result] = invoke("sync_workspace");
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::write(result), R"({"clients":0,"projects":0,"configured":false})");
    EXPECT_TRUE(store->list_projects().value().empty());
}

TEST_F(WorkspaceMirror, FailuresKeepThePreviousMirror) {
    const char* good = R"({"clients":[{"id":"c1","name":"Acme","active":true}],
        "projects":[{"id":"p1","clientId":"c1","title":"Portal","done":false}]})";
    struct Case {
        Reply reply;
        std::string code;
    };
    // An absent "configured" is accepted, but a null one is an error. The repeated client is
    // well-formed JSON that fails only when it is stored, hence "storage_query" and not "fetch".
    std::vector<Case> cases = {
        {Reply::json(200, R"({"projects":[{"id":"p","clientId":"c","title":"t","done":false,
            "people":[{"id":"x","name":"n","active":true}]}]})"), "fetch"},          // person without side
        {Reply::json(200, R"({"projects":[{"id":"p","clientId":"c","title":"t","done":false,
            "contacts":[{"contactId":"k"}]}]})"), "fetch"},                          // contact without name
        {Reply::json(200, R"({"configured":null})"), "fetch"},
        {Reply::json(200, "não é json"), "fetch"},
        {Reply::json(200, R"({"clients":[{"id":"c","name":"a","active":true},{"id":"c","name":"b","active":true}]})"),
         "storage_query"},                                                           // same client twice
        {Reply::json(401, R"({"error":"x"})"), "unauthorized"},
        {Reply::json(404, "{}"), "outdated"},
        {Reply::json(500, "{}"), "fetch"},
    };
    for (auto& c : cases) {
        // Each case starts from a fresh good mirror, so it does not depend on the cases before it.
        fake->script("GET", "/api/v1/workspace", {Reply::json(200, good)});
        ASSERT_TRUE(invoke("sync_workspace").first);
        // Drops the good sync's change, so the zero below speaks only for the failed one.
        events->clear();
        fake->script("GET", "/api/v1/workspace", {c.reply});
        EXPECT_EQ(code_of("sync_workspace"), c.code) << c.reply.body;
        EXPECT_EQ(changed(), 0u);
        // The reply with the repeated client holds no projects, so one project left shows that the
        // failed write did not clear the old mirror.
        EXPECT_EQ(store->list_projects().value().size(), 1u) << c.reply.body;
    }
}

TEST_F(WorkspaceMirror, NoSessionSendsNothing) {
    sign_out();
    EXPECT_EQ(code_of("sync_workspace"), "unauthorized");
    // The missing session is noticed before any request is made.
    EXPECT_EQ(fake->count("GET", "/api/v1/workspace"), 0u);
}

} // namespace
} // namespace zel::test
