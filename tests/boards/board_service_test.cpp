// The fake backend's board service as the program reaches it through the relay: the caller's
// boards, the member and owner checks with their codes, and notices and cards per user. The
// screens' tests and the standalone program rely on these answers.
#include "fake_backend/board_routes.hpp"
#include "fake_backend/object_storage.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Sends board requests through the board_api command as the signed-in user, Ana, and checks the
// answers and refusal codes of the fake board service. Tests place boards, notices and cards
// straight into the server object, act through the relay, and then look at the reply or at the
// server's own state. The bucket and the board server are built on the fake backend that the base
// fixture sets up, so the base setup has to run first.
class BoardService : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        bucket = std::make_unique<fake::ObjectStorage>(*fake);
        boards = std::make_unique<fake::BoardServer>(*fake, *bucket);
    }
    // (failure code or "", reply) of one relayed request.
    std::pair<std::string, json::Value> api(const std::string& method, const std::string& path,
                                            Json body = nullptr) {
        // Without a body the request carries an explicit JSON null.
        Json args = {{"method", method}, {"path", path}, {"body", body}};
        auto [ok, value] = invoke("board_api", args.dump());
        // On failure the same request is made a second time to learn its code, so this suits
        // requests whose refusal changes nothing.
        return {ok ? "" : code_of("board_api", args.dump()), value};
    }
    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        const auto reply = api("GET", "/boards").second;
        for (const auto& b : reply["boards"]) ids.push_back(b["id"].get<std::string>());
        return ids;
    }

    // Declared before the board server, which is built on it, so it is destroyed after it.
    std::unique_ptr<fake::ObjectStorage> bucket;
    std::unique_ptr<fake::BoardServer> boards;
    // The caller in these tests: a board created through the relay has this address as its owner.
    const fake::BoardServer::Member ana{"ana.souza@zel.app", "Ana Souza"};
    const fake::BoardServer::Member bruno{"bruno.lima@zel.app", "Bruno Lima"};
};

TEST_F(BoardService, TheCallerSeesAndChangesOnlyTheBoardsTheyBelongTo) {
    boards->add_board({.id = "alheio", .title = "Do Bruno", .owner = bruno, .updated_at = "2025-01-01T00:00:00Z"});
    boards->add_board({.id = "comum", .title = "Comum", .owner = bruno, .others = {ana},
                       .updated_at = "2025-01-02T00:00:00Z"});
    auto [created_code, created] = api("POST", "/boards", {{"kind", "lousa"}, {"title", "Nova"}});
    ASSERT_EQ(created_code, "");
    const auto id = created["board"]["id"].get<std::string>();
    EXPECT_EQ(created["board"]["ownerEmail"], ana.email);
    EXPECT_EQ(created["board"]["members"][0]["name"], "Ana Souza");
    // "alheio" is missing because Ana is no member of it. The new board comes ahead of "comum",
    // which is dated 2025-01-02.
    EXPECT_EQ(listed(), (std::vector<std::string>{id, "comum"}));

    struct Case {
        const char* what;
        std::string method;
        std::string path;
        Json body;
        std::string code;
    };
    // Three refusals are kept apart: sem_acesso for a board the caller does not belong to,
    // nao_encontrado for one that does not exist, and so_o_dono for a member attempting what is
    // denied to members.
    const std::vector<Case> refused{
        {"read someone else's", "GET", "/boards/alheio", nullptr, "sem_acesso"},
        {"rename someone else's", "PATCH", "/boards/alheio", {{"title", "x"}}, "sem_acesso"},
        {"read a missing one", "GET", "/boards/nada", nullptr, "nao_encontrado"},
        {"delete as a member", "DELETE", "/boards/comum", nullptr, "so_o_dono"},
        {"remove the owner as a member", "DELETE", "/boards/comum/members/bruno.lima%40zel.app", nullptr, "so_o_dono"},
        {"add a bad e-mail", "POST", "/boards/comum/members", {{"email", "semarroba"}, {"name", nullptr}}, "email_invalido"},
    };
    for (const auto& c : refused) EXPECT_EQ(api(c.method, c.path, c.body).first, c.code) << c.what;
    EXPECT_EQ(boards->board("comum")->title, "Comum");

    // A member adds someone and renames; then leaves, and the board is gone from the list.
    auto [added_code, added] = api("POST", "/boards/comum/members", {{"email", "carla@externo.com"}, {"name", "Carla"}});
    ASSERT_EQ(added_code, "");
    // Bruno as owner, Ana, and now Carla, whose address lies outside the others' domain.
    EXPECT_EQ(added["board"]["members"].size(), 3u);
    EXPECT_EQ(api("PATCH", "/boards/comum", {{"title", "Comum 2"}}).second["board"]["title"], "Comum 2");
    // A member may take herself out, though removing the owner was refused above. The "@" travels
    // encoded as %40.
    EXPECT_EQ(api("DELETE", "/boards/comum/members/ana.souza%40zel.app").first, "");
    EXPECT_EQ(listed(), (std::vector<std::string>{id}));
    // The owner deletes.
    EXPECT_EQ(api("DELETE", "/boards/" + id).first, "");
    // Once deleted, the board is missing even for its former owner, so the code is nao_encontrado
    // and not sem_acesso.
    EXPECT_EQ(api("GET", "/boards/" + id).first, "nao_encontrado");
}

TEST_F(BoardService, NoticesAndCardsBelongToTheirRecipient) {
    boards->add_board({.id = "comum", .title = "Comum", .owner = bruno, .others = {ana}});
    // Added first so that it sits at index 0 of the server's list, where its unread state is
    // checked later.
    boards->add_notice({.to = bruno.email, .board_id = "comum", .card_id = "c1"});
    const auto mine = boards->add_notice({.to = ana.email, .board_id = "comum", .card_id = "c2"});
    boards->set_my_cards(ana.email, R"([{"board":{"id":"comum","title":"Comum"},"card":{"id":"c2"}}])");
    auto [code, notices] = api("GET", "/boards/notifications");
    ASSERT_EQ(code, "");
    ASSERT_EQ(notices["notifications"].size(), 1u);
    EXPECT_EQ(notices["notifications"][0]["id"], mine);
    EXPECT_EQ(notices["unread"], 1);
    // "all" reaches no further than the caller's own notices.
    EXPECT_EQ(api("POST", "/boards/notifications/read", {{"all", true}}).second["unread"], 0);
    EXPECT_FALSE(boards->notices()[0].read_at.has_value()); // Bruno's stays unread
    EXPECT_EQ(api("GET", "/boards/my-cards").second["cards"][0]["card"]["id"], "c2");

    // Sending notices: one for each member named, the caller as the actor.
    ASSERT_EQ(api("POST", "/boards/comum/notifications",
                  {{"kind", "mention"}, {"cardId", "c3"}, {"cardTitle", "Três"}, {"commentId", "k"},
                   {"snippet", "@Bruno olha"}, {"para", {bruno.email, "fora@zel.app"}}})
                  .first,
              "");
    const auto all = boards->notices();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back().to, bruno.email);
    EXPECT_EQ(all.back().actor_email, ana.email);
    EXPECT_EQ(all.back().snippet, "@Bruno olha");
}

} // namespace
} // namespace zel::test
