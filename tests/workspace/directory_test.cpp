#include "support.hpp"

#include "directory/directory.hpp"

namespace zel::test {
namespace {

using fake::Reply;

class Directory : public WorkspaceFixture {
protected:
    std::optional<std::string> picture(std::string email) { return run(directory::image_of(app, std::move(email))); }
    std::size_t asked() const { return fake->count("GET", "/api/v1/directory/profile"); }
};

TEST_F(Directory, PicturesAreLookedUpOnceInLowerCase) {
    fake->route("GET", "/api/v1/directory/profile", [](const fake::Request& r) {
        auto email = r.query_value("email").value_or("");
        if (email == "ana.souza@zel.app")
            return Reply::json(200, R"({"id":"u1","name":"Ana","email":"ana.souza@zel.app","image":"https://img/a"})");
        if (email == "sem.foto@zel.app")
            return Reply::json(200, R"({"id":"u2","name":"Sem","email":"sem.foto@zel.app","image":"   "})");
        return Reply::json(404, "{}");
    });
    EXPECT_EQ(picture("  Ana.Souza@ZEL.app "), std::optional<std::string>("https://img/a"));
    EXPECT_EQ(picture("ana.souza@zel.app"), std::optional<std::string>("https://img/a"));
    EXPECT_EQ(asked(), 1u);

    EXPECT_EQ(picture("sem.foto@zel.app"), std::nullopt);
    EXPECT_EQ(picture("sem.foto@zel.app"), std::nullopt);
    EXPECT_EQ(asked(), 2u); // a card without a picture is remembered

    EXPECT_EQ(picture("ninguem@zel.app"), std::nullopt);
    EXPECT_EQ(picture("ninguem@zel.app"), std::nullopt);
    EXPECT_EQ(asked(), 4u); // a refusal is not

    EXPECT_EQ(picture("carla@externo.com"), std::nullopt);
    EXPECT_EQ(asked(), 4u);
}

TEST_F(Directory, CardsReadStrictly) {
    struct Case {
        std::string body;
        bool read;
    };
    std::vector<Case> cases = {
        {R"({"id":"u","name":"n","email":"e@zel.app"})", true},
        {R"({"id":"u","name":"n","email":"e@zel.app","manager":null,"projects":[{"id":"p","title":"t"}]})", true},
        {R"({"id":"u","name":"n"})", false},
        {R"({"id":"u","name":"n","email":"e","manager":{"name":"m"}})", false},
        {R"({"id":"u","name":"n","email":"e","projects":[{"id":"p","title":"t","client":{"id":"c"}}]})", false},
        {R"({"id":"u","name":"n","email":"e","active":null})", false},
    };
    for (const auto& c : cases) {
        fake->script("GET", "/api/v1/directory/profile", {Reply::json(200, c.body)});
        auto card = run(directory::profile(app, "e@zel.app"));
        EXPECT_EQ(card.has_value(), c.read) << c.body;
        if (card) EXPECT_FALSE(card->active);
    }
    EXPECT_EQ(run(directory::profile(app, "   ")), std::nullopt);
    EXPECT_EQ(asked(), cases.size());
}

TEST_F(Directory, SlowDirectoryFailsSoftAfterFourSeconds) {
    fake->script("GET", "/api/v1/directory/profile",
                 {Reply::json(200, R"({"id":"u","name":"n","email":"lento@zel.app","image":"x"})")
                      .after(std::chrono::milliseconds(6'000))});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(picture("lento@zel.app"), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5'500));
}

} // namespace
} // namespace zel::test
