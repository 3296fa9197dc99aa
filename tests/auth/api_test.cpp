// The backend request convention and the plain HTTP client under it.
#include "support.hpp"

#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "lib/web_url.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

namespace zel::test {
namespace {

using backend::api::Failure;
using testing::ElementsAre;
using testing::Pair;

class ApiTest : public AuthFixture {
protected:
    void SetUp() override {
        AuthFixture::SetUp();
        session = store_session(3600);
    }
    auth::StoredSession session;
};

TEST(Url, PathSegmentsAndFormValues) {
    EXPECT_EQ(*backend::path_segment("a b/ç?#%"), "a%20b%2F%C3%A7%3F%23%25");
    EXPECT_EQ(*backend::path_segment("a.b-c_d~"), "a.b-c_d~");
    for (auto bad : {"", ".", ".."}) EXPECT_FALSE(backend::path_segment(bad)) << bad;
    EXPECT_EQ(*backend::api::join_path({"meetings", "x/y", "segments"}), "/meetings/x%2Fy/segments");
    EXPECT_FALSE(backend::api::join_path({"meetings", ".."}));
    EXPECT_EQ(backend::form_encode({{"q", "a b&c=d"}, {"e", "ã+"}}), "q=a+b%26c%3Dd&e=%C3%A3%2B");
    EXPECT_THAT(backend::form_decode("a=1&b=x+y%21&a=2&c"),
                ElementsAre(Pair("a", "1"), Pair("b", "x y!"), Pair("a", "2"), Pair("c", "")));
    // One decoder: "+" is a space only in form text; an escape that is not two hex digits stays.
    EXPECT_EQ(lib::percent_decode("a+b%41%4g%"), "a+bA%4g%");
    EXPECT_EQ(lib::percent_decode("a+b%41%4g%", true), "a bA%4g%");
}

TEST(Url, PresignedAddressesAreLoggedWithoutTheirSecrets) {
    EXPECT_EQ(backend::address_for_log("https://minio.zel.app/b/k?X-Amz-Signature=abc&X-Amz-Credential=x"),
              "https://minio.zel.app/b/k");
    EXPECT_EQ(backend::address_for_log("https://user:senha@minio.zel.app/b#frag"), "https://minio.zel.app/b");
    EXPECT_EQ(backend::address_for_log("http://127.0.0.1:9/objetos/x"), "http://127.0.0.1:9/objetos/x");

    const std::string url = "https://u:senha@minio.zel.app/b/k?X-Amz-Signature=abc";
    EXPECT_EQ(backend::scrub_address("falha em " + url + ".", url), "falha em https://minio.zel.app/b/k.");
    EXPECT_EQ(backend::scrub_address("consulta X-Amz-Signature=abc e u:senha", url), "consulta … e …");
    EXPECT_EQ(backend::scrub_address("tempo esgotado", url), "tempo esgotado");
}

TEST(Url, OnlyHttpsUnlessLoopbackHttpIsAllowed) {
    backend::set_loopback_http_allowed(false);
    bool dev_env = config::development_build() && std::getenv("ZEL_BACKEND_URL");
    EXPECT_TRUE(backend::url_allowed("https://api.zel.app/api/v1/me"));
    EXPECT_EQ(backend::url_allowed("http://127.0.0.1:8080/x"), dev_env);
    EXPECT_FALSE(backend::url_allowed("ftp://api.zel.app/x"));
    backend::set_loopback_http_allowed(true);
    EXPECT_TRUE(backend::url_allowed("http://127.0.0.1:8080/x"));
    EXPECT_FALSE(backend::url_allowed("http://api.zel.app/x"));
    EXPECT_FALSE(backend::url_allowed("http://10.0.0.1/x"));
}

// Development runs against the fake backend never reach the real calendar host with a test
// token: the calendar follows a loopback backend unless ZEL_GRAPH_URL says otherwise.
TEST(Settings, CalendarFollowsALoopbackBackendInDevelopmentBuilds) {
    if (!config::development_build()) GTEST_SKIP() << "development settings only";
    auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto backend_env = keep("ZEL_BACKEND_URL"), graph_env = keep("ZEL_GRAPH_URL");
    ::unsetenv("ZEL_GRAPH_URL");
    ::setenv("ZEL_BACKEND_URL", "http://127.0.0.1:4567", 1);
    EXPECT_EQ(auth::graph_base_url(), "http://127.0.0.1:4567/graph/v1.0");
    ::setenv("ZEL_GRAPH_URL", "https://graph.example/v1.0/", 1);
    EXPECT_EQ(auth::graph_base_url(), "https://graph.example/v1.0");
    ::unsetenv("ZEL_GRAPH_URL");
    ::setenv("ZEL_BACKEND_URL", "https://api.zel.app", 1);
    EXPECT_EQ(auth::graph_base_url(), "https://graph.microsoft.com/v1.0");
    for (auto [name, value] : {std::pair{"ZEL_BACKEND_URL", backend_env}, std::pair{"ZEL_GRAPH_URL", graph_env}}) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
}

TEST_F(ApiTest, SendsTheIdentityTokenJsonAndQuery) {
    fake->route("POST", "/api/v1/things/{id}", [](const fake::Request& r) {
        return fake::Reply::json(200, R"({"id":")" + r.params.at("id") + R"("})");
    });
    auto path = backend::api::join_path({"things", "a/b"});
    auto r = run(backend::api::request_json(app, 
        {.method = "POST", .path = *path, .query = {{"q", "x y"}}, .json_body = std::string(R"({"k":1})")}));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ((*r)["id"], "a/b");
    auto req = fake->requests().back();
    EXPECT_EQ(req.target, "/api/v1/things/a%2Fb?q=x+y");
    EXPECT_EQ(req.header("Authorization"), "Bearer " + *session.id_token);
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.body, R"({"k":1})");
}

TEST_F(ApiTest, SendsMultipartFormsInOrderWithAnyMethod) {
    fake->route("PUT", "/api/v1/docs/{id}", [](const fake::Request&) { return fake::Reply::json(200, "{}"); });
    const char raw[] = "PK\0\x01\r\n--boundary--\r\n\xFF";
    const std::string bytes(raw, sizeof raw - 1);
    backend::api::Route route{.method = "PUT", .path = "/docs/d1"};
    route.form = {{.name = "baseHash", .data = "abc"},
                  {.name = "file", .data = bytes, .file_name = "modelo.docx", .content_type = "application/x-test"},
                  {.name = "empty", .data = ""}};
    auto r = run(backend::api::request(app, std::move(route)));
    ASSERT_TRUE(r) << r.error().text();
    auto req = fake->requests().back();
    EXPECT_EQ(req.method, "PUT");
    EXPECT_EQ(req.header("Authorization"), "Bearer " + *session.id_token);
    auto parts = req.multipart();
    ASSERT_TRUE(parts) << req.header("Content-Type").value_or("no content type");
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "baseHash");
    EXPECT_EQ((*parts)[0].data, "abc");
    EXPECT_FALSE((*parts)[0].file_name);
    EXPECT_EQ((*parts)[1].file_name, "modelo.docx");
    EXPECT_EQ((*parts)[1].content_type, "application/x-test");
    EXPECT_EQ((*parts)[1].data, bytes);
    EXPECT_EQ((*parts)[2].data, "");
}

TEST_F(ApiTest, StatusRules) {
    struct Case {
        fake::Reply reply;
        Failure kind;
        int status;
        std::string code;
    };
    std::vector<Case> cases;
    cases.push_back({fake::Reply::json(401, R"({"error":"x"})"), Failure::Unauthorized, 401, ""});
    cases.push_back({fake::Reply::text(404, "Not Found"), Failure::NotFound, 404, ""});
    cases.push_back({fake::Reply::json(404, R"({"error":"nao_encontrada"})"), Failure::NotFound, 404, "nao_encontrada"});
    cases.push_back({fake::Reply::json(409, R"({"error":"nome_repetido"})"), Failure::Refused, 409, "nome_repetido"});
    cases.push_back({fake::Reply::text(500, "<html>"), Failure::Refused, 500, ""});
    cases.push_back({fake::Reply::dropped(), Failure::Network, 0, ""});
    for (auto& c : cases) {
        fake->once("GET", "/api/v1/x", c.reply);
        auto r = run(backend::api::request(app, {.path = "/x"}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, c.kind) << c.status;
        EXPECT_EQ(r.error().status, c.status);
        EXPECT_EQ(r.error().server_code, c.code);
    }
    // A 401 leaves the stored session alone.
    auto kept = auth::load_stored(app);
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, session);
    EXPECT_EQ(events->count("auth:session-expired"), 0u);
}

// A 404 means what its route class says; a feature's table then names the code, the
// statuses it singles out before the server's own code, and the status when there is none.
TEST(Problems, RouteClassesAndCodeTables) {
    using backend::api::RouteKind;
    using K = backend::api::Problem::Kind;
    static constexpr backend::api::StatusCode statuses[] = {{503, {"unavailable"}}};
    constexpr backend::api::ProblemCodes with_server_codes{
        .area = "test",
        .no_token = {"signed_out"},
        .unauthorized = {"unauthorized"},
        .unreachable = {"network"},
        .outdated = {"outdated"},
        .unreadable = {"unreadable"},
        .refused = {"refused"},
        .statuses = statuses,
    };
    auto without_server_codes = with_server_codes;
    without_server_codes.server_codes = false;
    auto status_only = with_server_codes;
    status_only.refused = {""};

    struct Case {
        Failure failure;
        int status;
        std::string server_code;
        RouteKind route;
        K kind;
        std::string code, plain_code, status_code;
    };
    const std::vector<Case> cases = {
        {Failure::NotFound, 404, "", RouteKind::Either, K::Outdated, "outdated", "outdated", "outdated"},
        {Failure::NotFound, 404, "gone", RouteKind::Either, K::Refused, "gone", "refused", "gone"},
        {Failure::NotFound, 404, "gone", RouteKind::Collection, K::Outdated, "outdated", "outdated", "outdated"},
        {Failure::NotFound, 404, "", RouteKind::Item, K::Refused, "refused", "refused", "404"},
        {Failure::Refused, 409, "taken", RouteKind::Either, K::Refused, "taken", "refused", "taken"},
        {Failure::Refused, 503, "busy", RouteKind::Item, K::Refused, "unavailable", "unavailable", "unavailable"},
        {Failure::Refused, 500, "", RouteKind::Either, K::Refused, "refused", "refused", "500"},
        {Failure::Unauthorized, 401, "", RouteKind::Item, K::Unauthorized, "unauthorized", "unauthorized", "unauthorized"},
        {Failure::NoToken, 0, "", RouteKind::Item, K::Unauthorized, "signed_out", "signed_out", "signed_out"},
        {Failure::Network, 0, "", RouteKind::Either, K::Unreachable, "network", "network", "network"},
        {Failure::BadBody, 200, "", RouteKind::Either, K::Unreadable, "unreadable", "unreadable", "unreadable"},
    };
    for (const auto& c : cases) {
        backend::api::ApiError e;
        e.kind = c.failure;
        e.status = c.status;
        e.server_code = c.server_code;
        e.route_kind = c.route;
        const auto p = backend::api::classify(e);
        SCOPED_TRACE(std::to_string(c.status) + " " + c.server_code + " " + std::to_string(int(c.route)));
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(backend::api::answer(p, with_server_codes), c.code);
        EXPECT_EQ(backend::api::answer(p, without_server_codes), c.plain_code);
        EXPECT_EQ(backend::api::answer(p, status_only), c.status_code);
    }

    // A reply read whole by the feature is classified the same way.
    backend::HttpResponse reply;
    reply.status = 404;
    reply.body = R"({"error":"gone"})";
    EXPECT_EQ(backend::api::classify(reply, RouteKind::Collection).kind, K::Outdated);
    EXPECT_EQ(backend::api::classify(reply, RouteKind::Either).server_code, "gone");
    reply.status = 401;
    EXPECT_EQ(backend::api::classify(reply, RouteKind::Item).kind, K::Unauthorized);
}

TEST_F(ApiTest, EmptySuccessIsSuccessUnlessTheBodyIsRead) {
    fake->route("DELETE", "/api/v1/x", [](const fake::Request&) { return fake::Reply::empty(204); });
    EXPECT_TRUE(run(backend::api::request(app, {.method = "DELETE", .path = "/x"})));
    fake->route("GET", "/api/v1/y", [](const fake::Request&) { return fake::Reply::empty(200); });
    auto r = run(backend::api::request_json(app, {.path = "/y"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Failure::BadBody);
}

TEST_F(ApiTest, NoTokenSendsNothing) {
    keys->fail(auth::MemoryKeychain::Op::Get);
    auth::forget_cached_session(app);
    fake->clear_log();
    auto r = run(backend::api::request(app, {.path = "/me"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Failure::NoToken);
    EXPECT_EQ(r.error().auth->code, "keychain");
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(ApiTest, StalledPeersEndInATimeout) {
    fake->once("GET", "/api/v1/slow", fake::Reply::json(200, "{}").after(std::chrono::milliseconds(3000)));
    auto r = run(backend::api::request(app, {.path = "/slow", .idle_timeout = std::chrono::milliseconds(1000)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Failure::Network);

    fake::Reply stalled = fake::Reply::text(200, "", "text/event-stream");
    stalled.chunks = std::vector<fake::Chunk>{{"data: 1\n\n", {}}, {"data: 2\n\n", std::chrono::milliseconds(3000)}};
    fake->once("GET", "/api/v1/stream", stalled);
    std::string got;
    auto s = run(backend::api::stream(app, {.path = "/stream", .idle_timeout = std::chrono::milliseconds(1000)},
                                   [&](std::string_view c) { got += c; return true; }));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, Failure::Network);
    EXPECT_EQ(got, "data: 1\n\n");
}

// Tighter limits for one route class while a test runs.
class ClassLimits {
public:
    ClassLimits(backend::RouteClass c, backend::Limits limits) : class_(c), saved_(backend::limits_of(c)) {
        backend::set_limits_for_tests(c, limits);
    }
    ~ClassLimits() { backend::set_limits_for_tests(class_, saved_); }

private:
    backend::RouteClass class_;
    backend::Limits saved_;
};

// One byte every 100 ms: never idle long enough for the idle time-out.
fake::Reply dripping(int bytes) {
    fake::Reply r = fake::Reply::text(200, "", "application/json");
    r.chunks = std::vector<fake::Chunk>(static_cast<std::size_t>(bytes), fake::Chunk{" ", std::chrono::milliseconds(100)});
    return r;
}

std::string gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST_F(ApiTest, EveryRouteClassHasATotalTimeLimit) {
    for (auto c : {backend::RouteClass::Api, backend::RouteClass::Stream, backend::RouteClass::Transfer}) {
        EXPECT_GT(backend::limits_of(c).total.count(), 0);
        EXPECT_GT(backend::limits_of(c).reply_bytes, 0u);
    }
    ClassLimits api(backend::RouteClass::Api, {std::chrono::milliseconds(500), 1 << 20});
    ClassLimits stream(backend::RouteClass::Stream, {std::chrono::milliseconds(500), 1 << 20});
    fake->route("GET", "/api/v1/drip", [](const fake::Request&) { return dripping(100); });
    auto started = std::chrono::steady_clock::now();
    auto r = run(backend::api::request_json(app, {.path = "/drip"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Failure::Network);
    EXPECT_THAT(r.error().detail, testing::StartsWith("tempo esgotado"));
    auto s = run(backend::api::stream(app, {.path = "/drip"}, [](std::string_view) { return true; }));
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, Failure::Network);
    // Two requests of ten seconds each, ended at half a second.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(ApiTest, RepliesOverTheSizeCapFailCleanly) {
    ClassLimits api(backend::RouteClass::Api, {std::chrono::seconds(60), 1 << 20});
    const std::string big = "\"" + std::string(2 << 20, 'a') + "\"";
    fake::Reply declared = fake::Reply::json(200, big);              // with Content-Length
    fake::Reply chunked = fake::Reply::text(200, "", "application/json"); // length unknown
    chunked.chunks = std::vector<fake::Chunk>(64, fake::Chunk{std::string(64 << 10, ' '), {}});
    fake::Reply bomb = fake::Reply::text(200, gzip(big), "application/json"); // ~2 KiB that inflates to 2 MiB
    bomb.headers.push_back({"Content-Encoding", "gzip"});
    ASSERT_LT(bomb.body.size(), 64u << 10);
    for (auto* reply : {&declared, &chunked, &bomb}) {
        fake->once("GET", "/api/v1/big", *reply);
        auto r = run(backend::api::request_json(app, {.path = "/big"}));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Failure::Network);
        EXPECT_THAT(r.error().detail, testing::StartsWith("resposta grande demais")) << r.error().detail;
    }
    // Under the cap, compressed or not, the reply reads.
    fake::Reply small = fake::Reply::text(200, gzip(R"({"ok":true})"), "application/json");
    small.headers.push_back({"Content-Encoding", "gzip"});
    fake->once("GET", "/api/v1/big", small);
    auto ok = run(backend::api::request_json(app, {.path = "/big"}));
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ((*ok)["ok"], true);
}

TEST_F(ApiTest, StreamsDeliverLinesAsTheyArrive) {
    fake::Reply streamed = fake::Reply::text(200, "", "text/event-stream");
    streamed.chunks = std::vector<fake::Chunk>{
        {"data: um\n", {}}, {"\ndata: do", std::chrono::milliseconds(20)}, {"is\r\n\r\n", std::chrono::milliseconds(20)}};
    fake->once("GET", "/api/v1/stream", streamed);
    std::vector<std::string> lines;
    backend::LineSplitter split;
    auto r = run(backend::api::stream(app, {.path = "/stream"}, [&](std::string_view c) {
        split.feed(c, [&](std::string_view line) { lines.emplace_back(line); });
        return true;
    }));
    ASSERT_TRUE(r);
    EXPECT_THAT(lines, ElementsAre("data: um", "", "data: dois", ""));

    // A refused stream is read whole and judged like any reply.
    fake->once("GET", "/api/v1/stream", fake::Reply::json(429, R"({"error":"limite"})"));
    auto refused = run(backend::api::stream(app, {.path = "/stream"}, [](std::string_view) { return true; }));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().server_code, "limite");
}

TEST(AuthErrorTexts, OAuthErrorBodies) {
    struct Case {
        std::string body, code, aadsts;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"error":"invalid_grant","error_description":"AADSTS70008: The code expired."})", "invalid_grant", "AADSTS70008"},
             {R"({"error":"x","error_description":"AADS AADSTS5000:: y AADSTS7"})", "x", "AADSTS5000"},
             {R"({"error_description":"AADST1 AADSTS"})", "erro_desconhecido", "AADSTS"},
             {R"({"error":"y","error_description":"no code here"})", "y", ""},
             {"<html>", "erro_desconhecido", ""},
             {"", "erro_desconhecido", ""}}) {
        auto [code, aadsts] = auth::oauth_error(c.body);
        EXPECT_EQ(code, c.code) << c.body;
        EXPECT_EQ(aadsts, c.aadsts) << c.body;
    }
}

// The log line places the fault from the reader's own refusal: the body is parsed once,
// with the depth limit, never again just to describe it.
TEST(AuthErrorTexts, BodyErrorsNameTheirPlace) {
    auto form = [](const std::string& text) {
        auto read = json::from_text<auth::TokenResponse>(text);
        return read ? std::string("lido") : auth::body_error(text, read.error());
    };
    EXPECT_EQ(form("{\n\"a\": 1,\n\"b\"   x\n}"), "corpo inválido: Syntax (linha 3, coluna 7)");
    EXPECT_EQ(form("{\"a\": "), "corpo inválido: Eof (linha 1, coluna 6)");
    EXPECT_EQ(form("{\"a\": 1}\n"), "corpo inválido: Data (linha 2, coluna 0)");
    // Nested far past the reader's limit: refused by the one bounded parse.
    std::string deep(100'000, '[');
    EXPECT_EQ(form(deep + "1"), "corpo inválido: Syntax (linha 1, coluna 100001)");
}

TEST(AuthErrorTexts, CodesAndMessages) {
    auth::set_allowed_domain("zel.app");
    EXPECT_EQ(auth::AuthError::refresh("motivo").message(), "falha ao renovar a sessão: motivo");
    EXPECT_EQ(auth::AuthError::refresh("motivo").code(), "refresh");
    EXPECT_EQ(auth::AuthError(auth::AuthErrorKind::DomainNotAllowed).message(),
              "conta fora do domínio permitido (@zel.app)");
    EXPECT_EQ(auth::AuthError(auth::AuthErrorKind::SessionExpired).code(), "session_expired");
}

} // namespace
} // namespace zel::test
