#pragma once
// An in-process stand-in for the backend and the sign-in provider, for tests and local runs.
//
//   zel::fake::FakeBackend fake;                       // ephemeral loopback port, seeded data
//   fake.url();                                        // "http://127.0.0.1:<port>"
//   fake.route("GET", "/api/v1/me", [](const fake::Request&) { return fake::Reply::json(500, "{}"); });
//   fake.script("POST", "/entra/oauth2/v2.0/token", {fake::Reply::json(400, R"({"error":"invalid_grant"})")});
//   fake.count("POST", "/entra/oauth2/v2.0/token");   // the request log, for assertions
//
// Routes: a table of (method, pattern) → handler. Patterns match whole segments; "{name}"
// matches one segment (its value in `Request::params`), a final "*" matches the rest. A
// later `route` for the same pattern replaces the earlier one; scripted replies (`script`,
// `once`) are served first, in order, then the route answers again.
// Replies may be delayed, dropped (the connection closes without an answer), or streamed in
// chunks with pauses between them (event streams).
//
// Built-in routes (seeded, see `Seed`): GET /api/v1/auth/config (authority = url()+"/entra"),
// GET /api/v1/me (valid id token → the user with its features; otherwise 401), and the
// provider's GET /entra/oauth2/v2.0/authorize (redirects at once to the redirect_uri with a
// code for `Seed::login_email`) and POST /entra/oauth2/v2.0/token (authorization_code with
// PKCE S256 checked; refresh_token). Id tokens are unsigned JWTs with exp from the core's clock.
//
// Live rooms: websocket upgrades on the same port reach the rooms (fake_room.hpp). Until the
// join routes hand out room addresses, a test opens a room itself and gets its address and
// token: `auto room = fake.open_room();  room->url();  room->token();`.
//
// Chat dictation: `auto socket = fake.open_dictation(script);` makes POST /api/v1/chat/dictation
// (with a bearer token; 401 without) answer {"url","token"} of a fresh fake dictation socket,
// which is a room scripted by `script` (ready late or never, messages before it); the test
// sends turns with `socket->send(…)` and ends the session with `socket->close(1000, "silencio")`
// (`close(0, "")`: a close frame without a status code) or `socket->drop()`. Every frame the
// core sends is recorded as for a room. `script("POST", "/api/v1/chat/dictation", …)` scripts
// failures of the credential itself.
#include "lib/clock.hpp"
#include "backend/url.hpp"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::fake {

class FakeRoom;
struct RoomScript;

struct Header {
    std::string name;
    std::string value;
};

// One part of a multipart form as received.
struct FormPart {
    std::string name;
    std::optional<std::string> file_name;    // the "filename" of its Content-Disposition
    std::optional<std::string> content_type; // its own Content-Type header
    std::string data;
};

struct Request {
    std::string method;
    std::string target; // path and query as sent
    std::string path;   // decoded
    backend::FormPairs query;
    std::vector<Header> headers;
    std::string body;
    std::map<std::string, std::string> params; // "{name}" segments of the matched pattern

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> query_value(std::string_view key) const; // last occurrence
    backend::FormPairs form() const;                                    // the body as a form
    std::optional<std::string> form_value(std::string_view key) const;
    // The parts of a "multipart/form-data" body in the order sent; none when the body is not
    // such a form (no boundary, or a part that does not parse).
    std::optional<std::vector<FormPart>> multipart() const;
    std::string bearer() const; // the token of "Authorization: Bearer …", or empty
};

struct Chunk {
    std::string data;
    std::chrono::milliseconds delay{0}; // before this chunk
};

// A reply body that the test writes while it is being sent (chunked transfer), so a test
// decides when each piece leaves: after its head, `send` pieces, then `end` (the last chunk)
// or `drop` (the connection closes in the middle of the body). Thread-safe.
//
//   auto body = std::make_shared<fake::LiveBody>();
//   fake.once("POST", "/api/v1/meetings/ask", fake::Reply::live_body(body));
//   … start the request …
//   body->send("data: {\"type\":\"delta\",\"text\":\"Ol\xc3");  body->send("\xa1\"}\n\n");
//   body->end();
//   body->client_gone();                 // whether the client hung up before the end
class LiveBody {
public:
    void send(std::string data);
    void end();
    void drop();

    bool started() const;     // the reply's head went out
    bool client_gone() const; // the client closed the connection before the body ended
    std::size_t written() const; // pieces written to the socket so far

    struct State;
    std::shared_ptr<State> state() const { return state_; }

private:
    std::shared_ptr<State> state_ = make_state();
    static std::shared_ptr<State> make_state();
};

// One server-sent event: "data: " + the JSON text + a blank line.
std::string sse(const nlohmann::ordered_json& event);

struct Reply {
    int status = 200;
    std::vector<Header> headers;
    std::string body;
    std::chrono::milliseconds delay{0}; // before the answer starts
    bool drop = false;                  // close the connection without answering
    std::optional<std::vector<Chunk>> chunks; // streamed body (chunked transfer; sent as is with
                                              // a "Content-Length" header among `headers`)
    std::shared_ptr<LiveBody> live;           // a body the test writes as it goes

    static Reply json(int status, std::string body);
    // A 200 event stream whose chunks are these events, `gap` apart.
    static Reply events(const std::vector<nlohmann::ordered_json>& events,
                        std::chrono::milliseconds gap = std::chrono::milliseconds(0));
    static Reply live_body(std::shared_ptr<LiveBody> body, std::string content_type = "text/event-stream",
                           int status = 200);
    static Reply text(int status, std::string body, std::string content_type = "text/plain; charset=utf-8");
    static Reply empty(int status);
    static Reply dropped();
    Reply&& after(std::chrono::milliseconds d) &&;
};

using Handler = std::function<Reply(const Request&)>;

struct User {
    std::string email;
    std::string name;
    std::string id;
    std::vector<std::string> features{"meeting", "board", "meeting.copilot"};
};

struct Seed {
    std::string tenant_id = "tenant-teste";
    std::string client_id = "cliente-zel-teste";
    std::vector<std::string> scopes{"openid", "profile", "offline_access"};
    std::string domain = "zel.app"; // the organisation's e-mail domain
    std::vector<User> users{{"ana.souza@zel.app", "Ana Souza", "u-ana"},
                            {"bruno.lima@zel.app", "Bruno Lima", "u-bruno"},
                            {"carla@externo.com", "Carla Externa", "u-carla"}};
    std::string login_email = "ana.souza@zel.app"; // who the authorize page signs in
    std::int64_t token_lifetime_s = 3600;
};

// A whole page fetched without following redirects (tests' browser double); `headers`
// are added to the request (a "Host" replaces the one of the address).
struct Fetched {
    int status = 0; // 0: no answer
    std::string location;
    std::string body;
};
Fetched fetch(const std::string& url, const std::vector<Header>& headers = {});

// Follows the authorize address to the loopback listener as a browser would: GET the
// authorize URL, then GET its redirect. Answers the callback page (or status 0).
Fetched follow_sign_in(const std::string& authorize_url);

// "<header>.<payload>." with alg "none".
std::string unsigned_jwt(const nlohmann::ordered_json& claims);

class FakeBackend {
public:
    explicit FakeBackend(Seed seed = {}, unsigned short port = 0);
    ~FakeBackend();
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;

    std::string url() const;
    std::string authority() const; // url() + "/entra"
    unsigned short port() const;

    // The same routes over HTTPS on a port of their own, started on first use, with a
    // self-signed certificate (PEM) for 127.0.0.1 and localhost: "https://127.0.0.1:<port>".
    // Whole replies only: no rooms, streamed bodies arrive in one piece.
    std::string https_url() const;
    std::string https_certificate_pem() const;

    void route(std::string method, std::string pattern, Handler handler);
    void script(std::string method, std::string pattern, std::vector<Reply> replies);
    void once(std::string method, std::string pattern, Reply reply);

    std::vector<Request> requests() const;
    // Whether requests are kept for `requests()` / `count()` (on by default; benchmarks that
    // send a great many turn it off).
    void keep_log(bool keep);
    std::size_t count(std::string_view method, std::string_view path) const;
    void clear_log();

    // Provider state.
    void set_login_email(std::string email);
    void set_token_lifetime(std::int64_t seconds);
    // A fresh id token for the user with that e-mail, valid for `lifetime_s` from now.
    std::string issue_id_token(const std::string& email, std::int64_t lifetime_s);
    // A refresh token the token endpoint accepts for that user.
    std::string issue_refresh_token(const std::string& email);
    Seed seed() const;

    // The server's time (token expiry, room times, stamps): the machine's clock unless the test
    // hands it its application's clock.
    void use_clock(std::shared_ptr<const lib::Clock> clock);
    std::int64_t now_ms() const;

    // Rooms (fake_room.hpp): a new room with its own address and token (generated when
    // empty); `query` is put in its address as given.
    std::shared_ptr<FakeRoom> open_room();
    std::shared_ptr<FakeRoom> open_room(const RoomScript& script, std::string token = {}, std::string query = {});
    std::shared_ptr<FakeRoom> room(const std::string& id) const;
    // Upgrades to a room id nobody opened open that room with `script`, taking the token
    // they bring (the standalone program).
    void open_rooms_on_demand(const RoomScript& script);
    // A fake dictation socket, handed out by the credential route from now on. `query` goes
    // into the credential's url as given.
    std::shared_ptr<FakeRoom> open_dictation(const RoomScript& script, std::string token = {}, std::string query = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zel::fake
