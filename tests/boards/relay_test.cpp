// The boards relay: the path rule, the order of its refusals, the reply and status rules (a
// success answered as the server sent it), the request it sends and what it logs, against the
// fake backend.
#include "backend/http.hpp"
#include "domain/json/strict.hpp"
#include "boards/boards.hpp"
#include "support/reply_shapes.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(BoardPaths, AcceptedAndRefused) {
    for (const char* ok : {"/boards", "/boards?q=1", "/boards/", "/boards?", "/boards/abc/members/x%40y",
                           "/boards/notifications/read", "/boards/a.b/doc", "/boards/my-cards",
                           // what encodeURIComponent makes of an e-mail or a name
                           "/boards/b1/members/ana%2Bzel%40velmora.com", "/boards/b1/members/jos%C3%A9%40velmora.com",
                           "/boards/b1/members/%E6%9D%B1%40velmora.com", "/boards/a%2Fb", "/boards/a%3Ab", "/boards?q=a%20b"}) {
        EXPECT_TRUE(boards::valid_path(ok)) << ok;
    }
    const std::vector<std::string> refused = {
        // the shape
        "", "boards", "/board", "/boardsX", "/Boards", "/api/v1/boards", "/BOARDS/x", "//boards",
        // steps and schemes, also in the query
        "/boards/../me", "/boards/a..b", "/boards?next=..", "/boards?u=https://x.y", "/boards/://",
        // what a normalising server could turn into a step
        "/boards/%2e%2e/me", "/boards/%2E%2E/", "/boards/%2e./x", "/boards/a%2Eb", "/boards\\..\\me",
        "/boards/a\\b", "/boards/%5c..", "/boards/%5Cme",
        // what a server that decodes twice or normalises could turn into a step: an encoded
        // percent sign, a "%" that starts no escape, a NUL, malformed or overlong UTF-8, and
        // characters that stand for a dot or a backslash
        "/boards/%252e%252e/me", "/boards/%252E%252E", "/boards/%255c", "/boards/%25", "/boards/a%25b", "/boards/%u002e",
        "/boards/%U002E", "/boards/%", "/boards/%2", "/boards/%zz", "/boards/a%2", "/boards/%00", "/boards/a%00b",
        "/boards/%c0%ae%c0%ae/me", "/boards/%C0%AE", "/boards/%e0%80%ae", "/boards/%c1%9c", "/boards/%ef%bc%8e%ef%bc%8e",
        "/boards/%EF%BC%8E", "/boards/%ef%bc%bc", "/boards/%e2%80%a4%e2%80%a4", "/boards/%e2%80%a5", "/boards/%ef%b9%92",
        "/boards/%c3", "/boards/%c3a", "/boards/%80", "/boards/%ed%a0%80", "/boards/%f4%90%80%80",
        "/boards/%09", "/boards/%0d%0a", "/boards/%7f", "/boards/\xc3\xa9", "/boards/\xef\xbc\x8e",
        // blanks, controls and DEL
        "/boards/a b", "/boards/a\tb", "/boards/a\nb", "/boards/a\rb", std::string("/boards/a\0b", 11),
        "/boards/\x01", "/boards/\x1f", "/boards/\x7f", "/boards?q=a b"};
    for (const auto& bad : refused) EXPECT_FALSE(boards::valid_path(bad)) << bad;
}

class Relay : public WorkspaceFixture {
protected:
    std::pair<bool, json::Value> board_api(const std::string& method, const std::string& path,
                                           std::optional<Json> body = std::nullopt, bool with_null_body = false) {
        Json args = {{"method", method}, {"path", path}};
        if (body) args["body"] = *body;
        else if (with_null_body) args["body"] = nullptr;
        return invoke("board_api", args.dump());
    }
    // The requests that reached the backend's API (sign-in traffic aside).
    std::vector<fake::Request> api_requests() const {
        std::vector<fake::Request> out;
        for (auto& r : fake->requests())
            if (r.path.starts_with("/api/v1/boards")) out.push_back(r);
        return out;
    }
};

TEST_F(Relay, SendsThePathAsGivenWithTheIdentityTokenAndAnswersTheReply) {
    fake->route("GET", "/api/v1/boards", [](const fake::Request&) {
        return fake::Reply::json(200, R"({"boards":[{"id":"b1","kind":"kanban"}]})");
    });
    auto [ok, value] = board_api("GET", "/boards?q=a%20b&x=1");
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(json::write(value), R"({"boards":[{"id":"b1","kind":"kanban"}]})");
    auto sent = api_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(sent[0].target, "/api/v1/boards?q=a%20b&x=1");
    EXPECT_FALSE(sent[0].bearer().empty());
    EXPECT_TRUE(sent[0].body.empty());
    EXPECT_FALSE(sent[0].header("Content-Type"));

    // An e-mail encoded by the page stays encoded.
    fake->route("DELETE", "/api/v1/boards/{id}/members/{email}",
                [](const fake::Request& r) { return fake::Reply::json(200, Json{{"who", r.params.at("email")}}.dump()); });
    auto [left, who] = board_api("DELETE", "/boards/b1/members/x%40y.com");
    ASSERT_TRUE(left) << who;
    EXPECT_EQ(api_requests().back().target, "/api/v1/boards/b1/members/x%40y.com");
}

TEST_F(Relay, RefusalsComeInOrderAndSendNothing) {
    // The id token is about to expire: asking for one would refresh it first.
    store_session(30);
    struct Case {
        const char* method;
        std::string path;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"PUT", "/boards/../me", "caminho_invalido"}, // the path before the method
        {"TRACE", "/Boards", "caminho_invalido"},
        {"PUT", "/boards", "metodo_invalido"},
        {"get", "/boards", "metodo_invalido"},
        {"HEAD", "/boards", "metodo_invalido"},
        {"GET ", "/boards", "metodo_invalido"},
        {"", "/boards", "metodo_invalido"},
    };
    LogLines lines;
    for (const auto& c : cases) EXPECT_EQ(code_of("board_api", Json{{"method", c.method}, {"path", c.path}}.dump()), c.code) << c.method << " " << c.path;
    EXPECT_TRUE(api_requests().empty());
    EXPECT_EQ(token_posts(), 0u) << "a refused call asked for a token";
    EXPECT_EQ(lines.count("quadros"), 0u);
}

// A success is answered as the server sent it: members nobody here knows are kept, nothing is
// added, and a body that is no JSON (or none at all) is null.
TEST_F(Relay, SuccessesAreAnsweredAsTheServerSentThem) {
    struct Route {
        const char* method;
        const char* path;
        std::string object;
    };
    const Route routes[] = {
        {"GET", "/boards/x", R"({"ok":true,"id":"b1","boards":[],"board":{"id":"b1","extra":{"a":[1]}}})"},
        {"POST", "/boards/notifications/read", R"({"unread":0,"marcadas":3})"},
    };
    for (const auto& route : routes) {
        for (auto& shape : reply_shapes(route.object)) {
            fake->script(route.method, std::string("/api/v1") + route.path, {std::move(shape.reply)});
            auto [ok, value] = board_api(route.method, route.path, Json::object());
            EXPECT_TRUE(ok) << route.path << ": " << shape.what << " " << value;
            EXPECT_EQ(json::write(value), shape.sent.value_or("null")) << route.path << ": " << shape.what;
        }
    }
    fake->script("GET", "/api/v1/boards/x", {fake::Reply::json(201, R"({"update":"AQ=="})")});
    EXPECT_EQ(json::write(board_api("GET", "/boards/x").second), R"({"update":"AQ=="})");
}

TEST_F(Relay, StatusesAndBodies) {
    struct Case {
        fake::Reply reply;
        bool ok;
        Json expected; // the value, or the code as a string
    };
    std::vector<Case> cases;
    cases.push_back({fake::Reply::empty(200), true, nullptr});
    cases.push_back({fake::Reply::json(404, R"({"error":"nao_encontrado"})"), false, "nao_encontrado"});
    cases.push_back({fake::Reply::text(404, "<html>Not Found</html>", "text/html"), false, "http_404"});
    cases.push_back({fake::Reply::json(500, R"({"error":5})"), false, "http_500"});
    cases.push_back({fake::Reply::json(409, R"({"error":""})"), false, ""});
    cases.push_back({fake::Reply::json(403, R"({"error":"sem_acesso","detail":"x"})"), false, "sem_acesso"});
    cases.push_back({fake::Reply::json(422, R"(["error"])"), false, "http_422"});
    cases.push_back({fake::Reply::empty(502), false, "http_502"});
    // A refused token here is a status like any other: the session stays.
    cases.push_back({fake::Reply::json(401, R"({"error":"unauthorized"})"), false, "unauthorized"});
    cases.push_back({fake::Reply::empty(401), false, "http_401"});
    LogLines lines;
    for (auto& c : cases) {
        fake->script("GET", "/api/v1/boards/b1", {std::move(c.reply)});
        auto [ok, value] = board_api("GET", "/boards/b1");
        EXPECT_EQ(ok, c.ok) << c.expected;
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_EQ(events->count("auth:session-expired"), 0u);
    fake->script("GET", "/api/v1/boards/b1", {fake::Reply::json(200, "{}")});
    EXPECT_TRUE(board_api("GET", "/boards/b1").first) << "the session ended on a board's 401";
    EXPECT_EQ(lines.count({" INFO", "o servidor recusou o pedido do board", "status=500", "path=/boards/b1",
                           "codigo=http_500"}),
              1u);
    EXPECT_EQ(lines.count({" INFO", "o servidor recusou o pedido do board", "status=409"}), 1u);
}

TEST_F(Relay, BodiesAreSentOnlyWhenGivenAndNeverLogged) {
    fake->route("POST", "/api/v1/boards/b1/doc", [](const fake::Request&) { return fake::Reply::json(400, "{}"); });
    LogLines lines;
    (void)board_api("POST", "/boards/b1/doc", Json::object());
    (void)board_api("POST", "/boards/b1/doc", Json{{"update", "segredo-do-corpo"}});
    (void)board_api("POST", "/boards/b1/doc", std::nullopt, /*with_null_body=*/true);
    (void)board_api("POST", "/boards/b1/doc");
    (void)board_api("GET", "/boards/b1/doc", Json::object()); // a GET with a body stays a GET
    auto sent = api_requests();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[4].method, "GET");
    EXPECT_EQ(sent[4].body, "{}");
    EXPECT_EQ(sent[0].body, "{}");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[1].body, R"({"update":"segredo-do-corpo"})");
    for (int i : {2, 3}) {
        EXPECT_TRUE(sent[i].body.empty()) << i;
        EXPECT_FALSE(sent[i].header("Content-Type")) << i;
    }
    const auto text = lines.text();
    EXPECT_NE(text.find("o servidor recusou o pedido do board"), std::string::npos);
    EXPECT_EQ(text.find("segredo-do-corpo"), std::string::npos);
    EXPECT_EQ(text.find(sent[0].bearer()), std::string::npos);
}

TEST_F(Relay, WithoutTokenOrNetworkItIsOfflineAndLogsOnlyAtDebug) {
    LogLines lines;
    fake->script("GET", "/api/v1/boards", {fake::Reply::dropped()});
    EXPECT_EQ(code_of("board_api", R"({"method":"GET","path":"/boards"})"), "sync_offline");
    EXPECT_EQ(lines.count({"DEBUG", "o pedido do board não chegou ao servidor", "path=/boards"}), 1u);

    sign_out();
    EXPECT_EQ(code_of("board_api", R"({"method":"GET","path":"/boards"})"), "sync_offline");
    EXPECT_EQ(lines.count({"DEBUG", "sem token para falar com os boards", "error="}), 1u);
    EXPECT_EQ(lines.count(" INFO") + lines.count(" WARN") + lines.count("ERROR"), 0u) << lines.text();
}

TEST_F(Relay, AStalledServerCannotHoldTheCall) {
    const auto saved = backend::limits_of(backend::RouteClass::Api);
    backend::set_limits_for_tests(backend::RouteClass::Api, {300ms, saved.reply_bytes});
    fake->script("GET", "/api/v1/boards", {fake::Reply::json(200, "{}").after(5s)});
    EXPECT_EQ(code_of("board_api", R"({"method":"GET","path":"/boards"})"), "sync_offline");
    backend::set_limits_for_tests(backend::RouteClass::Api, saved);
}

} // namespace
} // namespace zel::test
