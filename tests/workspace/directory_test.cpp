/*
 * Checks the people directory against a fake backend, first through the C++ functions
 * directory::image_of and directory::profile, then through the dispatcher commands
 * search_directory and person_profile. Each test sets the backend's reply, makes the call and
 * compares the answer. Most failures surface as an empty answer, so the tests also count requests,
 * which tells an answer from memory or an early refusal from a real lookup. The request counts
 * grow over a whole test, so the order of the calls within it matters.
 */
#include "support.hpp"

#include "directory/directory.hpp"
#include "fake_backend/workspace_routes.hpp"

#include <map>

namespace zel::test {
namespace {

using fake::Reply;

class Directory : public WorkspaceFixture {
protected:
    std::optional<std::string> picture(std::string email) { return run(directory::image_of(app, std::move(email))); }
    // Requests that reached the backend so far in this test. If it stands still between two calls
    // of picture, the second call was answered without asking.
    std::size_t asked() const { return fake->count("GET", "/api/v1/directory/profile"); }
};

TEST_F(Directory, PicturesAreLookedUpOnceInLowerCase) {
    // The address is compared exactly and in lower case, so a lookup that sent its argument
    // untouched would get the 404.
    fake->route("GET", "/api/v1/directory/profile", [](const fake::Request& r) {
        auto email = r.query_value("email").value_or("");
        if (email == "ana.souza@zel.app")
            return Reply::json(200, R"({"id":"u1","name":"Ana","email":"ana.souza@zel.app","image":"https://img/a"})");
        // An image made only of spaces counts as no picture.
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

    // Each of these two calls asks again, taking the count from 2 to 4, so a person added later
    // can still be found.
    EXPECT_EQ(picture("ninguem@zel.app"), std::nullopt);
    EXPECT_EQ(picture("ninguem@zel.app"), std::nullopt);
    EXPECT_EQ(asked(), 4u); // a refusal is not

    // An address outside zel.app is not asked about. The route would answer 404 and give the same
    // nullopt, so only the unchanged count proves it.
    EXPECT_EQ(picture("carla@externo.com"), std::nullopt);
    EXPECT_EQ(asked(), 4u);
}

TEST_F(Directory, CardsReadStrictly) {
    struct Case {
        std::string body;
        bool read;
    };
    // id, name and email are required. manager may be absent or null and projects may be absent,
    // but a nested object that is present must be complete: a manager with only a name, or a
    // client with only an id, spoils the whole card. active may be left out, yet an explicit null
    // is refused.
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
        // Neither accepted body mentions active, so this pins its default to false.
        if (card) EXPECT_FALSE(card->active);
    }
    // A blank address is refused without a request. The six cases used the same address and still
    // made six requests, so profile remembers nothing between them.
    EXPECT_EQ(run(directory::profile(app, "   ")), std::nullopt);
    EXPECT_EQ(asked(), cases.size());
}

TEST_F(Directory, SlowDirectoryFailsSoftAfterFourSeconds) {
    fake->script("GET", "/api/v1/directory/profile",
                 {Reply::json(200, R"({"id":"u","name":"n","email":"lento@zel.app","image":"x"})")
                      .after(std::chrono::milliseconds(6'000))});
    auto started = std::chrono::steady_clock::now();
    // The late reply holds a usable picture, so nullopt shows that the lookup gave up instead of
    // waiting for it.
    EXPECT_EQ(picture("lento@zel.app"), std::nullopt);
    // The bound lies between the four second limit and the six second reply, with 1.5 seconds to
    // spare for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5'500));
}


// search_directory and person_profile through the dispatcher, against the seeded directory.
class DirectorySearch : public WorkspaceFixture {
protected:
    void SetUp() override {
        // The base goes first, because the seeded routes are installed on its fake backend.
        WorkspaceFixture::SetUp();
        fake::install_workspace_routes(*fake);
    }
    // The answer of search_directory for `query` (always a success).
    json::Value search(std::string query) {
        lib::Json args{{"query", std::move(query)}};
        auto [ok, value] = invoke("search_directory", json::write(args));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns one.
        EXPECT_TRUE(ok) << json::write(value);
        return value;
    }
    std::size_t searches() const { return fake->count("GET", "/api/v1/directory"); }
};

TEST_F(DirectorySearch, ShortQueriesAskNothing) {
    // Length is taken after trimming and in characters. "é" is two bytes in UTF-8 but one
    // character, and the no-break and ideographic spaces around x are trimmed like plain ones.
    for (std::string query : {"", "a", "  b  ", "é", " \u00A0x\u3000"}) {
        lib::Json args{{"query", query}};
        auto [ok, value] = invoke("search_directory", json::write(args));
        EXPECT_TRUE(ok);
        EXPECT_EQ(value, lib::Json::array()) << query;
    }
    EXPECT_EQ(searches(), 0u);
    // Two characters are enough, however many bytes they take.
    EXPECT_EQ(search("çõ"), lib::Json::array());
    EXPECT_EQ(searches(), 1u);
}

TEST_F(DirectorySearch, SendsTheTrimmedTextAndAnswersTheHitsAsTheyCame) {
    auto hits = search("  dani  ");
    ASSERT_EQ(searches(), 1u);
    EXPECT_EQ(fake->requests().back().query_value("q"), std::optional<std::string>("dani"));
    EXPECT_EQ(json::write(hits),
              R"([{"id":"u-daniela","name":"Daniela Rocha","email":"daniela.rocha@zel.app","jobTitle":"Designer"}])");

    // A hit without a job title comes back with null; the backend's order and duplicates stay.
    fake->script("GET", "/api/v1/directory",
                 {fake::Reply::json(200, R"({"people":[{"id":"2","name":"Bia","email":"b@zel.app","extra":1},
                                                       {"id":"1","name":"Ana","email":"a@zel.app","jobTitle":"CTO"},
                                                       {"id":"2","name":"Bia","email":"b@zel.app"}]})")});
    // The unknown member extra is dropped, unlike in the meeting and group answers, which pass
    // through whole.
    EXPECT_EQ(json::write(search("zel")), R"([{"id":"2","name":"Bia","email":"b@zel.app","jobTitle":null},)"
                                          R"({"id":"1","name":"Ana","email":"a@zel.app","jobTitle":"CTO"},)"
                                          R"({"id":"2","name":"Bia","email":"b@zel.app","jobTitle":null}])");
}

TEST_F(DirectorySearch, EveryFailureIsAnEmptyList) {
    struct Case {
        fake::Reply reply;
        std::string logged; // the debug line left behind
    };
    std::vector<Case> cases;
    cases.push_back({fake::Reply::json(500, R"({"error":"falhou"})"), "o servidor não devolveu sugestões"});
    cases.push_back({fake::Reply::json(404, "{}"), "o servidor não devolveu sugestões"});
    // One hit without an email makes the whole list unreadable; no partial list is answered.
    cases.push_back({fake::Reply::json(200, R"({"people":[{"id":"1","name":"Ana"}]})"),
                     "sugestões vieram num formato inesperado"});
    cases.push_back({fake::Reply::json(200, R"({"people":{}})"), "sugestões vieram num formato inesperado"});
    cases.push_back({fake::Reply::json(200, R"({"pessoas":[]})"), "sugestões vieram num formato inesperado"});
    cases.push_back({fake::Reply::text(200, "<html>"), "sugestões vieram num formato inesperado"});
    cases.push_back({fake::Reply::dropped(), "busca de pessoas falhou — seguindo com texto livre"});
    // Must exist before the first search, since its constructor points the log at a fresh
    // directory.
    LogLines lines;
    // The log keeps growing over the cases, so each message has its own running total. The
    // unexpected format line, for one, is shared by four cases and must go from 1 to 4.
    std::map<std::string, std::size_t> expected;
    for (auto& c : cases) {
        fake->script("GET", "/api/v1/directory", {std::move(c.reply)});
        EXPECT_EQ(search("ana"), lib::Json::array()) << c.logged;
        ++expected[c.logged];
        EXPECT_EQ(lines.count(c.logged), expected[c.logged]) << c.logged;
    }
    // Only debug lines: a failed search is no news.
    EXPECT_EQ(lines.count("WARN"), 0u);
}

TEST_F(DirectorySearch, SignedOutAsksNothing) {
    sign_out();
    // sign_out drops both the stored session and the cached one, and the missing session shows up
    // as an empty list, not as an error.
    EXPECT_EQ(search("ana"), lib::Json::array());
    EXPECT_EQ(searches(), 0u);
}

TEST_F(DirectorySearch, SlowDirectoryAnswersEmptyAfterFourSeconds) {
    fake->script("GET", "/api/v1/directory",
                 {fake::Reply::json(200, R"({"people":[{"id":"1","name":"Ana","email":"a@zel.app"}]})")
                      .after(std::chrono::milliseconds(8'000))});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(search("ana"), lib::Json::array());
    auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the search really waited for its limit and did not fail at once;
    // the upper one that it did not wait for the eight second reply.
    EXPECT_GE(took, std::chrono::milliseconds(3'900));
    EXPECT_LT(took, std::chrono::milliseconds(6'000));
}

TEST_F(DirectorySearch, PersonProfileAnswersTheCardOrNull) {
    auto [ok, card] = invoke("person_profile", R"({"email":"  daniela.rocha@zel.app "})");
    ASSERT_TRUE(ok);
    // Members without a value are still written, as null or as an empty list, so the keys are
    // there for the reader of the card.
    EXPECT_EQ(json::write(card), R"({"id":"u-daniela","name":"Daniela Rocha","email":"daniela.rocha@zel.app",)"
                                 R"("image":null,"active":true,"jobTitle":"Designer","sector":"Produto",)"
                                 R"("manager":null,"projects":[]})");
    EXPECT_EQ(fake->requests().back().query_value("email"), std::optional<std::string>("daniela.rocha@zel.app"));

    // An unknown person and a blank address look the same to the caller: success with null.
    for (std::string email : {"ninguem@zel.app", "   ", ""}) {
        lib::Json args{{"email", email}};
        auto [found, value] = invoke("person_profile", json::write(args));
        EXPECT_TRUE(found);
        EXPECT_TRUE(value.is_null()) << email;
    }
    // One request for Daniela and one for ninguem.
    EXPECT_EQ(fake->count("GET", "/api/v1/directory/profile"), 2u); // blank addresses ask nothing
}

} // namespace
} // namespace zel::test
