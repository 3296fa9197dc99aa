/*
 * Runs a loopback HTTP server, with an HTTPS twin started on demand, that answers from a table of
 * routes and scripted replies. Each connection is a coroutine on its own strand: it reads a
 * request, lets `answer` choose the reply, waits the reply's delay, and sends it whole, in timed
 * chunks, or as a LiveBody the test feeds. Handlers run on a separate pool and share the tables of
 * `Impl` under one mutex. Default routes imitate a sign-in service with codes and tokens, upgrade
 * requests for rooms go to the RoomHub, and a small curl client at the end plays the browser.
 */
#include "fake_backend.hpp"

#include "room_hub.hpp"
#include "test_identity.hpp"

#include "lib/base64.hpp"
#include "auth/session.hpp"
#include "lib/web_url.hpp"
#include "lib/clock.hpp"
#include "support/hang_limit.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <curl/curl.h>
#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

namespace zel::fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Json = nlohmann::ordered_json;

namespace {

// Sizes are compared first because `std::equal` reads as many characters of `b` as `a` has. The
// casts matter too: `tolower` is undefined for negative `char` values.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Empty segments vanish, so "/a//b/" and "/a/b" both give "a", "b", and a trailing slash makes no
// difference to matching.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < path.size()) {
        if (path[start] == '/') {
            ++start;
            continue;
        }
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        out.emplace_back(path.substr(start, end - start));
        start = end;
    }
    return out;
}

// Compares segment by segment and fills `params` on the way. A failed match may leave some
// parameters behind, so the caller passes a fresh map for each route.
bool match(const std::string& pattern, const std::string& path, std::map<std::string, std::string>& params) {
    auto p = split_path(pattern);
    auto s = split_path(path);
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == "*" && i + 1 == p.size()) return true;
        if (i >= s.size()) return false;
        if (p[i].size() > 2 && p[i].front() == '{' && p[i].back() == '}') {
            // Decoding happens after the split, so an encoded slash stays inside its parameter:
            // "a%2Fb" arrives as the single value "a/b". Literal segments are compared undecoded.
            params[p[i].substr(1, p[i].size() - 2)] = lib::percent_decode(s[i]);
        } else if (p[i] != s[i]) {
            return false;
        }
    }
    // Without a "*", leftover path segments are a mismatch: "/a/{x}" refuses "/a/b/c".
    return p.size() == s.size();
}

// The S256 transformation of PKCE: the token route applies it to the verifier and compares the
// result with the challenge kept from the authorize request. The digest is raw bytes, so its
// length is passed explicitly.
std::string sha256_b64url(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return lib::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// One entry of the routing table. `scripted` replies are used up from the front before `handler`
// is asked; `handler` is empty when the entry was made by `script` alone.
struct Route {
    std::string method;
    std::string pattern;
    Handler handler;
    std::deque<Reply> scripted;
};

// What an authorization code was issued for; the token request must repeat the redirect address
// and prove the challenge.
struct Code {
    std::string email;
    std::string redirect_uri;
    std::string challenge;
};

} // namespace

// ---- Request and Reply ----

std::optional<std::string> Request::header(std::string_view name) const {
    // Names are compared without case, and the first of several equal headers wins.
    for (const auto& h : headers)
        if (iequals(h.name, name)) return h.value;
    return std::nullopt;
}

std::optional<std::string> Request::query_value(std::string_view key) const {
    // The last occurrence wins: "a=1&a=2" gives "2". An absent key gives nullopt, which differs
    // from a key with an empty value.
    std::optional<std::string> out;
    for (const auto& [k, v] : query)
        if (k == key) out = v;
    return out;
}

backend::FormPairs Request::form() const { return backend::form_decode(body); }

// Decodes the whole body again on each call; as with the query, the last value of a repeated key
// is the one returned.
std::optional<std::string> Request::form_value(std::string_view key) const {
    std::optional<std::string> out;
    for (const auto& [k, v] : form())
        if (k == key) out = v;
    return out;
}

namespace {

// The value of `key="…"` (or key=token) in a header's parameters.
std::optional<std::string> header_param(std::string_view header, std::string_view key) {
    // Looks just behind semicolons, so the header's main value (such as "multipart/form-data") is
    // not taken for a parameter.
    std::size_t at = 0;
    while ((at = header.find(';', at)) != std::string_view::npos) {
        ++at;
        while (at < header.size() && header[at] == ' ') ++at;
        // The key must start the parameter and be followed directly by "=", so asking for "name"
        // doesn't stop at "filename=". The comparison of the key is case-sensitive.
        if (header.substr(at, key.size()) != key || header.substr(at + key.size(), 1) != "=") continue;
        auto value = header.substr(at + key.size() + 1);
        if (!value.empty() && value.front() == '"') {
            auto end = value.find('"', 1);
            // An opening quote without its partner makes the value unreadable, which is reported
            // as absent.
            if (end == std::string_view::npos) return std::nullopt;
            return std::string(value.substr(1, end - 1));
        }
        // An unquoted value runs to the next semicolon; when there is none, `substr` with npos
        // takes the rest.
        return std::string(value.substr(0, value.find(';')));
    }
    return std::nullopt;
}

} // namespace

// Splits the body into parts, or gives nullopt as soon as the framing is wrong, discarding parts
// already read. `rest` is a view that moves through `body`, and each part copies its data out, so
// the result doesn't depend on the request's lifetime.
std::optional<std::vector<FormPart>> Request::multipart() const {
    auto type = header("Content-Type");
    if (!type || type->rfind("multipart/form-data", 0) != 0) return std::nullopt;
    auto boundary = header_param(*type, "boundary");
    if (!boundary || boundary->empty()) return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    std::string_view rest(body);
    // The body has to open with the delimiter itself; text in front of the first part is not
    // accepted.
    if (rest.rfind(delimiter, 0) != 0) return std::nullopt;
    rest.remove_prefix(delimiter.size());
    std::vector<FormPart> parts;
    // At the top of each round `rest` stands right behind a delimiter: "--" means the end, a line
    // break means another part. A body of one delimiter directly followed by "--" therefore gives
    // an empty list, not nullopt.
    for (;;) {
        if (rest.rfind("--", 0) == 0) return parts; // the closing delimiter
        if (rest.rfind("\r\n", 0) != 0) return std::nullopt;
        rest.remove_prefix(2);
        auto head_end = rest.find("\r\n\r\n");
        if (head_end == std::string_view::npos) return std::nullopt;
        FormPart part;
        std::string_view head = rest.substr(0, head_end);
        while (!head.empty()) {
            auto eol = head.find("\r\n");
            auto line = head.substr(0, eol);
            // The last header line has no line break left in `head`, because the search stopped at
            // the blank line; clearing the view then ends the loop.
            head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
            auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            auto name = line.substr(0, colon);
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            if (iequals(name, "Content-Disposition")) {
                part.name = header_param(value, "name").value_or("");
                // Left as nullopt when there is no file name, which tells a plain field from an
                // uploaded file.
                part.file_name = header_param(value, "filename");
            } else if (iequals(name, "Content-Type")) {
                part.content_type = std::string(value);
            }
        }
        rest.remove_prefix(head_end + 4);
        // The line break in front of a delimiter belongs to the framing, not to the data.
        // Searching for both together keeps line breaks inside a file intact, and the removal
        // below skips 2 bytes plus the delimiter.
        auto end = rest.find("\r\n" + delimiter);
        if (end == std::string_view::npos) return std::nullopt;
        part.data = std::string(rest.substr(0, end));
        parts.push_back(std::move(part));
        rest.remove_prefix(end + 2 + delimiter.size());
    }
}

// Gives the text after the 7 characters of "Bearer ", or an empty string when the header is absent
// or uses another scheme. The scheme's spelling is matched exactly.
std::string Request::bearer() const {
    auto h = header("Authorization");
    if (!h || h->rfind("Bearer ", 0) != 0) return {};
    return h->substr(7);
}

Reply Reply::json(int status, std::string body) {
    Reply r;
    r.status = status;
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = std::move(body);
    return r;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
    Reply r;
    r.status = status;
    r.headers.push_back({"Content-Type", std::move(content_type)});
    r.body = std::move(body);
    return r;
}

Reply Reply::events(const std::vector<Json>& events, std::chrono::milliseconds gap) {
    Reply r = text(200, "", "text/event-stream");
    // Engaging the optional makes this a reply in pieces even for an empty event list, which then
    // sends a head and the closing chunk. Each gap is a wait before its event: three events at 50
    // ms leave at about 0, 50 and 100 ms.
    r.chunks.emplace();
    for (std::size_t i = 0; i < events.size(); ++i)
        r.chunks->push_back({sse(events[i]), i == 0 ? std::chrono::milliseconds(0) : gap});
    return r;
}

// The body stays shared with the test, which goes on writing to it after the reply has been handed
// over.
Reply Reply::live_body(std::shared_ptr<LiveBody> body, std::string content_type, int status) {
    Reply r = text(status, "", std::move(content_type));
    r.live = std::move(body);
    return r;
}

// `dump` without indentation escapes line breaks inside strings, so the event fits on one "data:"
// line; the blank line is what ends an event for the reader.
std::string sse(const Json& event) { return "data: " + event.dump() + "\n\n"; }

// ---- LiveBody ----

struct LiveBody::State {
    // Guards every field below. The test's threads write pieces and flags while the connection's
    // coroutine takes them, so neither side may touch a field without it.
    mutable std::mutex mutex;
    // Pieces not yet taken by the connection. Those sent before the request arrives wait here and
    // go out once the head has been written.
    std::deque<std::string> pieces;
    bool ended = false;
    bool dropped = false;
    // Set once the reply's head has been written, not when the request is received.
    bool started = false;
    // The connection noticed that the client left before the body was over.
    bool gone = false;
    // Counts pieces whose write succeeded, not bytes; empty pieces are skipped and not counted.
    std::size_t written = 0;
    std::function<void()> notify; // wakes the connection that sends this body

    // Applies a change under the lock and then wakes the connection outside it, so the callback
    // runs without the mutex held. The swap also empties `notify`: a registration wakes once, and
    // the connection registers again before its next wait.
    void act(const std::function<void()>& change) {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex);
            change();
            wake.swap(notify);
        }
        if (wake) wake();
    }
};

std::shared_ptr<LiveBody::State> LiveBody::make_state() { return std::make_shared<State>(); }

void LiveBody::send(std::string data) {
    state_->act([&] { state_->pieces.push_back(std::move(data)); });
}
// Pieces queued before the end still go out, because the connection takes pieces and flags under
// one lock and writes the pieces first.
void LiveBody::end() {
    state_->act([&] { state_->ended = true; });
}
// Also lets queued pieces leave first, but then the connection closes without the final chunk, so
// the client sees a body cut short.
void LiveBody::drop() {
    state_->act([&] { state_->dropped = true; });
}
bool LiveBody::started() const {
    std::lock_guard lock(state_->mutex);
    return state_->started;
}
// On the plain port a watching read notices the hang-up; over TLS it shows when a write fails, so
// there it takes a further piece to be seen.
bool LiveBody::client_gone() const {
    std::lock_guard lock(state_->mutex);
    return state_->gone;
}
std::size_t LiveBody::written() const {
    std::lock_guard lock(state_->mutex);
    return state_->written;
}

Reply Reply::empty(int status) {
    Reply r;
    r.status = status;
    return r;
}

// Makes the connection close without sending a byte of an answer; a delay set with `after` is
// still waited first.
Reply Reply::dropped() {
    Reply r;
    r.drop = true;
    return r;
}

// Works on a temporary, so it chains onto a factory, as in `Reply::empty(204).after(d)`. The
// result refers to that temporary and must be used or moved from within the same expression.
Reply&& Reply::after(std::chrono::milliseconds d) && {
    delay = d;
    return std::move(*this);
}

// Three parts as a JWT requires, the last one empty: the trailing dot stands before a signature
// that isn't there.
std::string unsigned_jwt(const Json& claims) {
    return lib::base64url_encode(R"({"alg":"none","typ":"JWT"})") + "." + lib::base64url_encode(claims.dump()) + ".";
}

// ---- The server ----

struct FakeBackend::Impl {
    // Read by the handlers and changed by the setters, hence under `mutex` once the threads run.
    Seed seed;
    // Declared before the acceptors, so it is destroyed after them; they refer to it.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::vector<std::thread> threads;
    // The routes' handlers run here, not on the threads that carry the sockets: a handler that
    // takes long (a board document merged by a child process) holds no room's relay.
    asio::thread_pool handlers{4};
    // The real port, read back after binding. It is written before the threads start, which lets
    // `base` read it without the lock.
    unsigned short port = 0;

    // Guards the seed, routes, log, codes, tokens, counter and clock. It is not recursive, so code
    // holding it must not call a handler or a public method that locks it.
    mutable std::mutex mutex;
    // Searched from the back, so a route added later takes precedence over an earlier one that
    // matches the same path.
    std::vector<Route> routes;
    std::vector<Request> log;
    bool logging = true;
    std::map<std::string, Code> codes;
    std::map<std::string, std::string> refresh_tokens; // token → e-mail
    std::map<std::string, std::string> id_tokens;      // token → e-mail
    // Shared by codes and tokens; each use takes the next number, which keeps them all distinct.
    std::uint64_t counter = 0;
    std::shared_ptr<const lib::Clock> clock = std::make_shared<lib::SystemClock>();
    // The hub gets a function instead of the address, since the port is not known yet when this
    // member is built.
    std::shared_ptr<detail::RoomHub> rooms = std::make_shared<detail::RoomHub>([this] { return base(); });
    // The HTTPS listener, made on first use.
    std::once_flag https_once;
    // This and the three members below are filled by `start_https`, which `https_once` runs a
    // single time.
    std::unique_ptr<tcp::acceptor> https_acceptor;
    std::unique_ptr<asio::ssl::context> tls;
    detail::TestIdentity identity;
    unsigned short https_port = 0;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    std::optional<User> user(const std::string& email) const {
        for (const auto& u : seed.users)
            if (iequals(u.email, email)) return u;
        return std::nullopt;
    }

    // Under `mutex`.
    Json issue_tokens(const std::string& email, std::int64_t lifetime_s) {
        // An address missing from the seed still gets tokens, with a derived identity: "x@y"
        // becomes the user with id "u-x@y".
        auto u = user(email).value_or(User{email, email, "u-" + email});
        auto n = ++counter;
        // Time comes from the replaceable clock, so a test can make tokens expire without waiting.
        std::int64_t now_s = clock->now_ms() / 1000;
        Json claims = {{"aud", seed.client_id},
                       {"iss", base() + "/entra/v2.0"},
                       {"sub", u.id},
                       {"iat", now_s},
                       {"exp", now_s + lifetime_s},
                       {"name", u.name},
                       {"email", u.email},
                       {"preferred_username", u.email},
                       {"nonce_n", n}};
        std::string id = unsigned_jwt(claims);
        std::string refresh = "rt-" + std::to_string(n) + "-" + u.id;
        // The token text itself is the key: a bearer is recognised by lookup here, as there is no
        // signature to verify.
        id_tokens[id] = u.email;
        refresh_tokens[refresh] = u.email;
        return Json{{"token_type", "Bearer"},
                    {"scope", "openid profile offline_access"},
                    {"expires_in", lifetime_s},
                    {"access_token", "at-" + std::to_string(n)},
                    {"refresh_token", refresh},
                    {"id_token", id}};
    }

    void install_defaults() {
        // Appends without the lock, which is fine because the constructor calls this before the
        // threads start. For the same reason these routes stand first in the table and give way to
        // routes with other patterns added later.
        auto add = [this](std::string m, std::string p, Handler h) { routes.push_back({std::move(m), std::move(p), std::move(h), {}}); };
        add("GET", "/api/v1/auth/config", [this](const Request&) {
            std::lock_guard lock(mutex);
            Json body = {{"tenant_id", seed.tenant_id},
                         {"client_id", seed.client_id},
                         {"authority", base() + "/entra"},
                         {"scopes", seed.scopes}};
            return Reply::json(200, body.dump());
        });
        add("GET", "/api/v1/me", [this](const Request& r) {
            auto token = r.bearer();
            std::lock_guard lock(mutex);
            // An id token is what this route accepts; the "at-…" access tokens are not kept in any
            // table and answer 401.
            auto it = id_tokens.find(token);
            if (it == id_tokens.end()) return Reply::json(401, R"({"error":"unauthorized"})");
            auto claims = auth::read_claims(token);
            // "exp" is in seconds and the clock in milliseconds. The moment of expiry already
            // counts as expired: exp 100 is refused at 100000 ms and accepted at 99999 ms.
            if (!claims || !claims->exp || *claims->exp * 1000 <= clock->now_ms())
                return Reply::json(401, R"({"error":"token_expirado"})");
            auto u = user(it->second).value_or(User{it->second, it->second, "u"});
            Json body = {{"id", u.id}, {"email", u.email}, {"name", u.name}, {"features", u.features}};
            return Reply::json(200, body.dump());
        });
        add("GET", "/entra/oauth2/v2.0/authorize", [this](const Request& r) {
            auto redirect = r.query_value("redirect_uri").value_or("");
            auto state = r.query_value("state").value_or("");
            std::lock_guard lock(mutex);
            // A missing parameter is a nullopt, which compares unequal to any string, so absence
            // and a wrong value are refused alike. The redirect must be a localhost address with a
            // port.
            if (r.query_value("client_id") != seed.client_id || r.query_value("response_type") != "code" ||
                r.query_value("code_challenge_method") != "S256" || redirect.rfind("http://localhost:", 0) != 0)
                return Reply::text(400, "pedido de autorização inválido");
            std::string code = "code-" + std::to_string(++counter);
            // There is no sign-in page: whoever is `login_email` at this moment is signed in at
            // once. The code keeps that address, so changing the login afterwards doesn't affect
            // codes already given out.
            codes[code] = Code{seed.login_email, redirect, r.query_value("code_challenge").value_or("")};
            Reply reply = Reply::empty(302);
            reply.headers.push_back(
                {"Location", redirect + "/?" + backend::form_encode({{"code", code}, {"state", state}})});
            return reply;
        });
        add("POST", "/entra/oauth2/v2.0/token", [this](const Request& r) {
            // The form is parsed before locking, since that needs nothing from the shared tables.
            auto grant = r.form_value("grant_type").value_or("");
            std::lock_guard lock(mutex);
            auto refuse = [](std::string error, std::string description) {
                Json body = {{"error", std::move(error)}, {"error_description", std::move(description)}};
                return Reply::json(400, body.dump());
            };
            if (r.form_value("client_id") != seed.client_id)
                return refuse("invalid_client", "AADSTS700016: Application not found.");
            if (grant == "authorization_code") {
                auto it = codes.find(r.form_value("code").value_or(""));
                if (it == codes.end()) return refuse("invalid_grant", "AADSTS70008: The code has expired or was used.");
                Code code = it->second;
                // The code is spent before the checks below, so it works once and a failed attempt
                // uses it up as well. It was copied first because erasing destroys the entry.
                codes.erase(it);
                if (r.form_value("redirect_uri") != code.redirect_uri)
                    return refuse("invalid_grant", "AADSTS50011: The redirect URI does not match.");
                // PKCE: the verifier must hash to the challenge sent with the authorize request,
                // which ties the exchange to the client that started it.
                if (sha256_b64url(r.form_value("code_verifier").value_or("")) != code.challenge)
                    return refuse("invalid_grant", "AADSTS501481: The code verifier does not match.");
                return Reply::json(200, issue_tokens(code.email, seed.token_lifetime_s).dump());
            }
            if (grant == "refresh_token") {
                // A refresh token is not removed when used: the old one goes on working beside the
                // new one that each answer carries.
                auto it = refresh_tokens.find(r.form_value("refresh_token").value_or(""));
                if (it == refresh_tokens.end())
                    return refuse("invalid_grant", "AADSTS700082: The refresh token has expired.");
                return Reply::json(200, issue_tokens(it->second, seed.token_lifetime_s).dump());
            }
            return refuse("unsupported_grant_type", "AADSTS70003: Unsupported grant type.");
        });
    }

    // The reply for a request: scripted first, then the route's handler, else 404. What answers
    // is taken here, in the order requests arrive (scripted replies go out in turn); a route's
    // handler then runs on the handlers' threads and the caller resumes on its own executor.
    asio::awaitable<std::optional<Reply>> answer(Request& req) {
        // The handler is copied out under the lock and called after it is released. The default
        // handlers take the same mutex, so calling one inside the block would deadlock.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            if (logging) log.push_back(req);
            // Goes from the newest route to the oldest, so a test can overlay a default with a
            // wider or narrower pattern.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                std::map<std::string, std::string> params;
                if (it->method != req.method || !match(it->pattern, req.path, params)) continue;
                req.params = std::move(params);
                // The request was logged before its route was known. The lock has been held since,
                // so the last entry is still this request.
                if (logging) log.back().params = req.params;
                if (!it->scripted.empty()) {
                    Reply r = std::move(it->scripted.front());
                    // Taken in order of arrival: of two simultaneous requests, each gets its own
                    // scripted reply.
                    it->scripted.pop_front();
                    co_return r;
                }
                // An entry made by `script` whose replies are used up has nothing to say, so the
                // search goes on to older routes, down to the defaults, and ends in 404 if none
                // matches.
                if (!it->handler) continue;
                handler = it->handler;
                break;
            }
        }
        if (!handler) co_return Reply::json(404, R"({"error":"rota_inexistente"})");
        // The handler gets a reference to the request, which lives in the connection's coroutine;
        // that coroutine is suspended here until the handler is done, so the reference stays
        // valid.
        co_return co_await asio::co_spawn(handlers, run_handler(std::move(handler), req), asio::use_awaitable);
    }

    // The handler and the request live in the coroutine's own frame (a lambda coroutine would
    // only point at its captures, which the spawning call does not keep).
    static asio::awaitable<std::optional<Reply>> run_handler(Handler handler, Request& req) { co_return handler(req); }

    asio::awaitable<void> pause(std::chrono::milliseconds d) {
        // Without a delay there is no timer and no suspension, so ordinary replies go out at once.
        if (d.count() <= 0) co_return;
        asio::steady_timer timer(co_await asio::this_coro::executor, d);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }

    static Request request_of(const http::request<http::string_body>& raw) {
        Request req;
        req.method = std::string(raw.method_string());
        req.target = std::string(raw.target());
        auto q = req.target.find('?');
        // The path stays percent-encoded, as routes and the log compare it, while the query is
        // decoded: "/a%20b?q=c%20d" gives the path "/a%20b" and q "c d". Without "?" the npos
        // takes the whole target.
        req.path = req.target.substr(0, q);
        if (q != std::string::npos) req.query = backend::form_decode(std::string_view(req.target).substr(q + 1));
        for (const auto& f : raw) req.headers.push_back({std::string(f.name_string()), std::string(f.value())});
        req.body = raw.body();
        return req;
    }

    // A whole reply to `raw`, kept alive when the request asks for it.
    static http::response<http::string_body> response_of(const Reply& reply, const http::request<http::string_body>& raw) {
        http::response<http::string_body> res{static_cast<http::status>(reply.status), raw.version()};
        // `set` replaces, so of two headers with the same name the last one is sent.
        for (const auto& h : reply.headers) res.set(h.name, h.value);
        res.body() = reply.body;
        res.keep_alive(raw.keep_alive());
        // Sets Content-Length from the actual body, so it comes after the body and overrides a
        // length given in the reply's headers. A false length therefore needs a reply in pieces.
        res.prepare_payload();
        return res;
    }

    // The head of a reply whose body leaves in pieces (the connection closes after it), and
    // whether the reply declares its length: then the pieces go as they are (a download that
    // stalls or ends early); otherwise the chunked encoding frames them.
    static std::pair<std::string, bool> pieces_head(const Reply& reply) {
        std::ostringstream head;
        head << "HTTP/1.1 " << reply.status << " " << http::obsolete_reason(static_cast<http::status>(reply.status))
             << "\r\n";
        bool declared = false;
        for (const auto& h : reply.headers) {
            head << h.name << ": " << h.value << "\r\n";
            if (beast::iequals(h.name, "Content-Length")) declared = true;
        }
        // A declared length and chunked encoding exclude each other, so the encoding is named just
        // when no length was given. The connection closes in both cases, which lets a body end
        // short of its declared length.
        head << (declared ? "" : "Transfer-Encoding: chunked\r\n") << "Connection: close\r\n\r\n";
        return {head.str(), declared};
    }

    // One piece of a body as it travels (see `pieces_head`).
    static std::string piece_of(const std::string& data, bool declared) {
        if (declared) return data;
        std::ostringstream piece;
        // A chunk is its size in hexadecimal, a line break, the data and another line break: 26
        // bytes travel as "1a", then the data. An empty piece would come out as "0" and a blank
        // line, the mark that ends the body, so callers skip empty pieces.
        piece << std::hex << data.size() << "\r\n" << data << "\r\n";
        return piece.str();
    }

    // HTTPS: the same routes, whole replies and bodies in pieces (no rooms).
    asio::awaitable<void> serve_tls(tcp::socket socket) {
        beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
        // Bounds the handshake, so a client that connects and says nothing can't hold the
        // coroutine for ever. The limit is lifted in the loop below, where an idle kept-alive
        // connection is normal.
        beast::get_lowest_layer(stream).expires_after(test::hang_limit(std::chrono::seconds(30)));
        auto [hec] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
        // A client that doesn't accept the test certificate ends here; nothing reaches the log.
        if (hec) co_return;
        // Lives across requests: a read may bring in bytes of the next one, which would be lost
        // with a buffer per round.
        beast::flat_buffer buffer;
        for (;;) {
            beast::get_lowest_layer(stream).expires_never();
            // A parser reads one message, so each request needs a new one. The limit of 64 MiB
            // replaces Beast's smaller default, which large uploads would exceed.
            http::request_parser<http::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            auto raw = parser.release();
            Request req = request_of(raw);
            auto reply = co_await answer(req);
            co_await pause(reply->delay);
            // Leaving the coroutine destroys the stream and with it closes the socket; the client
            // sees the connection end without a TLS farewell.
            if (reply->drop) co_return;
            if (reply->chunks || reply->live) {
                co_await serve_tls_pieces(stream, *reply);
                co_return;
            }
            auto res = response_of(*reply, raw);
            auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
            if (wec || !res.keep_alive()) {
                (void)co_await stream.async_shutdown(asio::as_tuple(asio::use_awaitable));
                co_return;
            }
        }
    }

    // A body in pieces over TLS: `chunks` as the plain port sends them (a declared length sends
    // them as they are, so a download may end early), or a LiveBody as the test writes it (no
    // watch for the client hanging up). The connection closes after the body.
    asio::awaitable<void> serve_tls_pieces(beast::ssl_stream<beast::tcp_stream>& stream, const Reply& reply) {
        using asio::as_tuple;
        using asio::use_awaitable;
        // `text` has to stay a named variable: the write refers to its bytes until it completes.
        auto [text, declared] = pieces_head(reply);
        auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(text), as_tuple(use_awaitable));
        if (wec) co_return;
        // Stays true unless the body is dropped; it decides whether the client gets a regular
        // ending.
        bool finish = true;
        if (reply.chunks) {
            for (const auto& c : *reply.chunks) {
                co_await pause(c.delay);
                if (c.data.empty()) continue;
                auto p = piece_of(c.data, declared);
                auto [cec, cn] = co_await asio::async_write(stream, asio::buffer(p), as_tuple(use_awaitable));
                if (cec) co_return;
            }
        } else {
            auto state = reply.live->state();
            auto ex = co_await asio::this_coro::executor;
            // Used as a signal, not as a clock: its time point is never reached, and cancelling it
            // ends the wait.
            auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
            // Called from the test's threads, while a timer may not be used from several threads
            // at once, so the cancel is posted to the connection's strand. The lambda shares
            // ownership of the timer, so a late wake still finds it alive.
            auto wake = [ex, timer] { asio::post(ex, [timer] { timer->cancel(); }); };
            {
                std::lock_guard lock(state->mutex);
                state->started = true;
            }
            for (;;) {
                std::deque<std::string> batch;
                bool ended = false, dropped = false;
                {
                    std::lock_guard lock(state->mutex);
                    batch.swap(state->pieces);
                    ended = state->ended;
                    dropped = state->dropped;
                    // Registered under the same lock that found nothing to do, so a piece sent
                    // right afterwards does see `notify`. Its cancel is posted to this strand and
                    // can't run until the coroutine suspends in the wait below, so the wake isn't
                    // lost.
                    if (batch.empty() && !ended && !dropped) state->notify = wake;
                }
                for (const auto& data : batch) {
                    if (data.empty()) continue;
                    auto p = piece_of(data, declared);
                    auto [cec, cn] = co_await asio::async_write(stream, asio::buffer(p), as_tuple(use_awaitable));
                    // A failed write is how this path learns that the client left. The lock is
                    // taken after the write, as it must not be held across a suspension.
                    if (cec) {
                        std::lock_guard lock(state->mutex);
                        state->gone = true;
                        state->notify = nullptr;
                        co_return;
                    }
                    std::lock_guard lock(state->mutex);
                    ++state->written;
                }
                // Tested after the batch, so pieces sent before the drop have left; and before
                // `ended`, so a drop wins when both are set.
                if (dropped) {
                    finish = false;
                    break;
                }
                if (ended) break;
                if (batch.empty()) {
                    (void)co_await timer->async_wait(as_tuple(use_awaitable));
                    timer->expires_at(asio::steady_timer::time_point::max());
                }
            }
            std::lock_guard lock(state->mutex);
            // The connection is finished with the body; later sends then have no one to wake.
            state->notify = nullptr;
        }
        // The zero-sized chunk belongs to chunked encoding; after a declared length it would be
        // stray bytes.
        if (finish && !declared) {
            std::string last = "0\r\n\r\n";
            (void)co_await asio::async_write(stream, asio::buffer(last), as_tuple(use_awaitable));
        }
        // A dropped body skips the TLS farewell, so the client can tell the cut from a regular
        // end.
        if (finish) (void)co_await stream.async_shutdown(as_tuple(use_awaitable));
        boost::system::error_code ignored;
        beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    asio::awaitable<void> accept_tls_loop() {
        for (;;) {
            auto [ec, socket] = co_await https_acceptor->async_accept(asio::make_strand(io), asio::as_tuple(asio::use_awaitable));
            // An accept error ends the loop, and with it the listener takes no more connections.
            if (ec) co_return;
            // Fetched before the call below: arguments are evaluated in no fixed order, so the
            // socket might already have been moved from when asked for its executor.
            auto ex = socket.get_executor();
            asio::co_spawn(ex, serve_tls(std::move(socket)), asio::detached);
        }
    }

    void start_https() {
        // Certificate and key have to be loaded before the accept loop starts, as each new
        // connection builds its stream from `tls`.
        identity = detail::make_test_identity();
        tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        tls->use_certificate_chain(asio::buffer(identity.certificate_pem));
        tls->use_private_key(asio::buffer(identity.key_pem), asio::ssl::context::pem);
        // Port 0 lets the system pick a free one; the number is known after the bind and read back
        // below.
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        https_acceptor = std::make_unique<tcp::acceptor>(io);
        https_acceptor->open(endpoint.protocol());
        https_acceptor->set_option(asio::socket_base::reuse_address(true));
        https_acceptor->bind(endpoint);
        https_acceptor->listen();
        https_port = https_acceptor->local_endpoint().port();
        asio::co_spawn(io, accept_tls_loop(), asio::detached);
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        // Kept outside the loop because a read may already hold the start of the next request on
        // this connection.
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> raw;
            http::request_parser<http::string_body> parser;
            parser.body_limit(64 * 1024 * 1024);
            auto [ec, n] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            raw = parser.release();
            Request req = request_of(raw);
            // Both conditions count: an upgrade on another path, or a plain request to a room's
            // path, is answered by the routes.
            if (beast::websocket::is_upgrade(raw) && detail::RoomHub::room_id(req.path)) {
                {
                    std::lock_guard lock(mutex);
                    // `answer` does the logging for the other requests, and a room's handshake
                    // doesn't pass through it.
                    log.push_back(req);
                }
                // The hub takes over the stream, so this coroutine has nothing left to serve once
                // it returns.
                co_await rooms->serve(std::move(stream), std::move(raw), std::move(req));
                co_return;
            }
            auto reply = co_await answer(req);
            // The delay comes before the drop, so a reply can stand for a server that hangs for a
            // while and then breaks off.
            co_await pause(reply->delay);
            if (reply->drop) {
                boost::system::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                co_return;
            }
            // A live body wins over `chunks` should a reply carry both.
            if (reply->live) {
                co_await serve_live(stream, *reply);
                co_return;
            }
            if (reply->chunks) {
                // The head leaves first, before the first chunk's delay, so the client has status
                // and headers while it waits for data.
                auto [text, declared] = pieces_head(*reply);
                auto [wec, wn] = co_await asio::async_write(stream.socket(), asio::buffer(text), asio::as_tuple(asio::use_awaitable));
                if (wec) co_return;
                for (const auto& c : *reply->chunks) {
                    co_await pause(c.delay);
                    if (c.data.empty()) continue;
                    auto p = piece_of(c.data, declared);
                    auto [cec, cn] = co_await asio::async_write(stream.socket(), asio::buffer(p), asio::as_tuple(asio::use_awaitable));
                    if (cec) co_return;
                }
                // With a declared length the close alone ends the body: chunks adding up to less
                // than the length look like a download that broke off.
                if (!declared) {
                    std::string last = "0\r\n\r\n";
                    (void)co_await asio::async_write(stream.socket(), asio::buffer(last), asio::as_tuple(asio::use_awaitable));
                }
                boost::system::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                co_return;
            }
            auto res = response_of(*reply, raw);
            auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
            if (wec || !res.keep_alive()) {
                boost::system::error_code ignored;
                stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                co_return;
            }
        }
    }

    // A body the test writes as it goes (LiveBody): chunks leave as the test sends them; the
    // connection closes after the last chunk, at a drop, or when the client hangs up.
    asio::awaitable<void> serve_live(beast::tcp_stream& stream, const Reply& reply) {
        // Two coroutines share this connection: this one writes the pieces, and a watcher reads to
        // notice a hang-up. They run on the same strand and meet through `state`, the timer and
        // two shared flags.
        auto state = reply.live->state();
        auto ex = co_await asio::this_coro::executor;
        auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
        // Posted to the strand because the test's threads call it and the timer must not be used
        // concurrently.
        auto wake = [ex, timer] { asio::post(ex, [timer] { timer->cancel(); }); };
        // The watcher uses this same socket by reference, so this function may not return before
        // the watcher has ended.
        auto& socket = stream.socket();
        std::ostringstream head;
        head << "HTTP/1.1 " << reply.status << " " << http::obsolete_reason(static_cast<http::status>(reply.status))
             << "\r\n";
        for (const auto& h : reply.headers) head << h.name << ": " << h.value << "\r\n";
        head << "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
        auto text = head.str();
        auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
        if (wec) co_return;
        {
            std::lock_guard lock(state->mutex);
            // Set after the head has been written, so a test that waits for `started` knows the
            // status line is on its way.
            state->started = true;
        }
        // The client's side: a read that ends when it hangs up (or when the body is over).
        auto watching = std::make_shared<bool>(true);
        // Tells the two reasons for the watcher's read to fail apart: true means this side closed
        // the socket, so it isn't the client leaving. `watching` falls to false when the watcher
        // is through.
        auto over = std::make_shared<bool>(false);
        asio::co_spawn(
            ex,
            [&socket, state, watching, over, wake]() -> asio::awaitable<void> {
                // Bytes the client still sends are read and thrown away; just the error or end of
                // the stream matters.
                char buffer[512];
                for (;;) {
                    auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
                    if (ec) break;
                }
                {
                    std::lock_guard lock(state->mutex);
                    // Checked and set under the lock that also covers setting `over`, so the two
                    // can't cross.
                    if (!*over) state->gone = true;
                }
                *watching = false;
                // Called directly and not through `notify`, because the writer may be in its last
                // wait, where `notify` is already cleared.
                wake();
            },
            asio::detached);
        bool finish = false;
        for (;;) {
            std::deque<std::string> batch;
            bool ended = false, dropped = false, gone = false;
            {
                std::lock_guard lock(state->mutex);
                // Pieces and flags are taken in one step. That keeps the order the test wrote them
                // in: whatever was sent before `end` or `drop` is in this batch or an earlier one.
                batch.swap(state->pieces);
                ended = state->ended;
                dropped = state->dropped;
                gone = state->gone;
                // Registering in the same locked block that found nothing closes the gap between
                // looking and sleeping: a later change posts a cancel, which runs on this strand
                // after the wait has begun.
                if (batch.empty() && !ended && !dropped && !gone) state->notify = wake;
            }
            for (const auto& piece : batch) {
                if (piece.empty()) continue;
                auto c = piece_of(piece, false);
                auto [cec, cn] = co_await asio::async_write(socket, asio::buffer(c), asio::as_tuple(asio::use_awaitable));
                // The watcher may not have seen the hang-up yet, so a failed write ends the loop
                // through the local flag.
                if (cec) {
                    gone = true;
                    break;
                }
                std::lock_guard lock(state->mutex);
                ++state->written;
            }
            // Both leave `finish` false, so the terminating chunk is withheld and the client can't
            // take the body for complete.
            if (gone || dropped) break;
            if (ended) {
                finish = true;
                break;
            }
            if (batch.empty()) {
                (void)co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
                timer->expires_at(asio::steady_timer::time_point::max());
            }
        }
        {
            // Must come before the socket is closed below: the close makes the watcher's read
            // fail, and without `over` that would be recorded as the client leaving.
            std::lock_guard lock(state->mutex);
            *over = true;
            state->notify = nullptr;
        }
        if (finish) {
            std::string last = "0\r\n\r\n";
            (void)co_await asio::async_write(socket, asio::buffer(last), asio::as_tuple(asio::use_awaitable));
        }
        // Errors are ignored, as the client may have closed first. The close also ends the
        // watcher's pending read, which the loop below waits for.
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        // The watcher holds the socket: it ends before the socket does.
        while (*watching) {
            (void)co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
            timer->expires_at(asio::steady_timer::time_point::max());
        }
    }

    asio::awaitable<void> accept_loop() {
        for (;;) {
            // Each connection on a strand of its own: a room socket is also written from
            // the test's threads.
            auto [ec, socket] = co_await acceptor.async_accept(asio::make_strand(io), asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            // Taken before the socket is moved into `serve`, since the order in which arguments
            // are evaluated isn't fixed.
            auto ex = socket.get_executor();
            asio::co_spawn(ex, serve(std::move(socket)), asio::detached);
        }
    }
};

// Binds and listens before returning, so `url` is valid and clients may connect at once. A port of
// 0 asks the system for a free one. A failing bind throws.
FakeBackend::FakeBackend(Seed seed, unsigned short port) : impl_(std::make_unique<Impl>()) {
    impl_->seed = std::move(seed);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    impl_->install_defaults();
    // Spawned before the threads start: `run` returns at once when there is no work, and the
    // pending accept is what keeps it going.
    asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
    // The strands keep each connection sequential although two threads carry them all.
    for (int i = 0; i < 2; ++i) impl_->threads.emplace_back([this] { impl_->io.run(); });
}

// Stops the sockets first, so no new handler is started, then waits for the running ones. All that
// happens before `impl_` is destroyed, because handlers refer to its tables and to requests held
// in suspended coroutines.
FakeBackend::~FakeBackend() {
    impl_->io.stop();
    for (auto& t : impl_->threads) t.join();
    impl_->handlers.join();
}

std::string FakeBackend::url() const { return impl_->base(); }
std::string FakeBackend::authority() const { return impl_->base() + "/entra"; }

std::string FakeBackend::https_url() const {
    // The first caller starts the listener and concurrent callers wait for it, so the port below
    // is set. A program that doesn't ask for HTTPS pays nothing for the certificate.
    std::call_once(impl_->https_once, [this] { impl_->start_https(); });
    return "https://127.0.0.1:" + std::to_string(impl_->https_port);
}

std::string FakeBackend::https_certificate_pem() const {
    // The same flag as in `https_url`, so the certificate belongs to the running listener
    // whichever method is called first.
    std::call_once(impl_->https_once, [this] { impl_->start_https(); });
    return impl_->identity.certificate_pem;
}
unsigned short FakeBackend::port() const { return impl_->port; }

// Method and pattern are compared as text. A known pair gets a new handler but keeps its place in
// the search order and its scripted replies; a new pair goes to the back, where the search starts.
void FakeBackend::route(std::string method, std::string pattern, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    for (auto& r : impl_->routes) {
        if (r.method == method && r.pattern == pattern) {
            r.handler = std::move(handler);
            return;
        }
    }
    impl_->routes.push_back({std::move(method), std::move(pattern), std::move(handler), {}});
}

// Queues replies in front of a route's own handler, which answers again when they run out.
// Repeated calls add to the queue.
void FakeBackend::script(std::string method, std::string pattern, std::vector<Reply> replies) {
    std::lock_guard lock(impl_->mutex);
    for (auto& r : impl_->routes) {
        if (r.method == method && r.pattern == pattern) {
            for (auto& reply : replies) r.scripted.push_back(std::move(reply));
            return;
        }
    }
    // No route has this exact pattern, so one without a handler is made. Being the newest, it is
    // searched first, and once empty it lets older matching routes answer.
    Route r{std::move(method), std::move(pattern), nullptr, {}};
    for (auto& reply : replies) r.scripted.push_back(std::move(reply));
    impl_->routes.push_back(std::move(r));
}

void FakeBackend::once(std::string method, std::string pattern, Reply reply) {
    std::vector<Reply> one;
    one.push_back(std::move(reply));
    script(std::move(method), std::move(pattern), std::move(one));
}

// A copy, so the caller can go through it while further requests arrive.
std::vector<Request> FakeBackend::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->log;
}

std::size_t FakeBackend::count(std::string_view method, std::string_view path) const {
    std::lock_guard lock(impl_->mutex);
    // Compares the path as it was sent, without the query and without patterns: "/a?x=1" counts
    // for "/a".
    return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(), [&](const Request& r) {
        return r.method == method && r.path == path;
    }));
}

void FakeBackend::keep_log(bool keep) {
    std::lock_guard lock(impl_->mutex);
    // Switching off keeps the entries already there; `clear_log` is what removes them.
    impl_->logging = keep;
}

void FakeBackend::clear_log() {
    std::lock_guard lock(impl_->mutex);
    impl_->log.clear();
}

void FakeBackend::set_login_email(std::string email) {
    std::lock_guard lock(impl_->mutex);
    // Applies to codes issued from now on; each code remembers the address it was made for.
    impl_->seed.login_email = std::move(email);
}

void FakeBackend::set_token_lifetime(std::int64_t seconds) {
    std::lock_guard lock(impl_->mutex);
    // Tokens already issued keep the expiry written into their claims.
    impl_->seed.token_lifetime_s = seconds;
}

// Registers the token as a sign-in would, so "/api/v1/me" accepts it. A lifetime of 0 or less
// gives a token that is already expired but still known.
std::string FakeBackend::issue_id_token(const std::string& email, std::int64_t lifetime_s) {
    std::lock_guard lock(impl_->mutex);
    return impl_->issue_tokens(email, lifetime_s)["id_token"].get<std::string>();
}

std::string FakeBackend::issue_refresh_token(const std::string& email) {
    std::lock_guard lock(impl_->mutex);
    return impl_->issue_tokens(email, impl_->seed.token_lifetime_s)["refresh_token"].get<std::string>();
}

void FakeBackend::use_clock(std::shared_ptr<const lib::Clock> clock) {
    std::lock_guard lock(impl_->mutex);
    // A null pointer brings back the system clock, so `clock` can be used without a check.
    impl_->clock = clock ? std::move(clock) : std::make_shared<lib::SystemClock>();
}

std::int64_t FakeBackend::now_ms() const {
    std::shared_ptr<const lib::Clock> clock;
    {
        std::lock_guard lock(impl_->mutex);
        // Only the pointer is taken under the lock. The copy keeps the clock alive if `use_clock`
        // replaces it meanwhile, and the clock is read without the mutex.
        clock = impl_->clock;
    }
    return clock->now_ms();
}

Seed FakeBackend::seed() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->seed;
}

std::shared_ptr<FakeRoom> FakeBackend::open_room() { return impl_->rooms->open(RoomScript{}, {}, {}); }

std::shared_ptr<FakeRoom> FakeBackend::open_room(const RoomScript& script, std::string token, std::string query) {
    return impl_->rooms->open(script, std::move(token), std::move(query));
}

std::shared_ptr<FakeRoom> FakeBackend::room(const std::string& id) const { return impl_->rooms->find(id); }

void FakeBackend::open_rooms_on_demand(const RoomScript& script) { impl_->rooms->on_demand(script); }

// Opens the room first, because the route's answer is made from its address and token. The body is
// fixed at that moment; a second call replaces the handler, so the newest room is the one handed
// out.
std::shared_ptr<FakeRoom> FakeBackend::open_dictation(const RoomScript& script, std::string token, std::string query) {
    auto socket = impl_->rooms->open(script, std::move(token), std::move(query));
    Json credential = {{"url", socket->url()}, {"token", socket->token()}};
    route("POST", "/api/v1/chat/dictation", [body = credential.dump()](const Request& req) {
        // Just the presence of a bearer is checked here, not whether it was issued or has expired.
        if (req.bearer().empty()) return Reply::json(401, R"({"error":"unauthorized"})");
        return Reply::json(200, body);
    });
    return socket;
}

// ---- The browser double ----

namespace {
// curl may deliver the body in several calls, so the data is appended. Any return value other than
// the number of bytes received makes curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}
size_t header_line(char* data, size_t size, size_t count, void* user) {
    std::string_view line(data, size * count);
    // curl calls this once per header line, line end included. "location:" has 9 characters;
    // whatever follows is trimmed and kept, and other lines are accepted unread.
    if (line.size() > 9 && iequals(line.substr(0, 9), "location:")) {
        auto v = line.substr(9);
        while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
        while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
        *static_cast<std::string*>(user) = std::string(v);
    }
    return size * count;
}
} // namespace

// Makes one request and doesn't follow redirects, since curl leaves that off by default; a 302
// comes back with its target in `location`. On a failed transfer `status` keeps its initial value,
// though part of the body may be filled.
Fetched fetch(const std::string& url, const std::vector<Header>& headers) {
    Fetched out;
    CURL* curl = curl_easy_init();
    if (!curl) return out;
    curl_slist* list = nullptr;
    // curl copies the string into the list, so the temporary may go. The list itself is not copied
    // by the handle and has to live until the transfer is over, hence its release at the end.
    for (const auto& h : headers) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its timeouts, which matters in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.location);
    if (curl_easy_perform(curl) == CURLE_OK) {
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        out.status = static_cast<int>(code);
    }
    curl_easy_cleanup(curl);
    curl_slist_free_all(list);
    return out;
}

// Plays the browser's part: asks for the authorize page, then carries the code to the redirect
// address, where the application under test listens. An answer other than a redirect is returned
// as it is, so the test sees the refusal.
Fetched follow_sign_in(const std::string& authorize_url) {
    auto first = fetch(authorize_url);
    if (first.status != 302 || first.location.empty()) return first;
    return fetch(first.location);
}

} // namespace zel::fake
