#include "auth/login.hpp"

#include "lib/base64.hpp"
#include "auth/browser.hpp"
#include "auth/callback_page.hpp"
#include "auth/settings.hpp"
#include "auth/sign_in_config.hpp"
#include "backend/url.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "lib/process.hpp"
#include "lib/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace zel::auth {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The actions `after_sign_in` registered in one application.
struct AfterSignIn {
    std::mutex mutex;
    std::vector<std::function<void(const lib::AppHandle&)>> actions;
};

void signed_in(const lib::AppHandle& app) {
    auto hooks = app.try_state<AfterSignIn>();
    if (!hooks) return;
    std::vector<std::function<void(const lib::AppHandle&)>> actions;
    {
        std::lock_guard lock(hooks->mutex);
        actions = hooks->actions;
    }
    for (const auto& action : actions) action(app);
}


std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("gerador aleatório indisponível");
    return out;
}

// A redirect that reached the listener and waits for its page.
struct Delivered {
    bool error = false; // the redirect carried "error"
    std::string code;
    std::string state;
    std::shared_ptr<beast::tcp_stream> stream;
    unsigned version = 11;
};

enum class StopReason : int { None, Timeout, Superseded, Failed };

constexpr auto connection_timeout = std::chrono::seconds(15);

class Listener : public std::enable_shared_from_this<Listener> {
public:
    // `state`: the only state a redirect may carry to be taken.
    Listener(asio::any_io_executor ex, std::string state)
        : strand_(asio::make_strand(ex)), acceptor_(strand_), channel_(ex, 1), state_(std::move(state)) {}

    // Binds 127.0.0.1 on a port the system chooses.
    zel::Result<unsigned short, std::string> open() {
        boost::system::error_code ec;
        tcp::resolver resolver(strand_);
        auto results = resolver.resolve("127.0.0.1", "0", ec);
        if (ec) return ec.message();
        for (const auto& entry : results) {
            acceptor_.open(entry.endpoint().protocol(), ec);
            if (ec) continue;
            lib::close_on_exec(acceptor_.native_handle());
            acceptor_.bind(entry.endpoint(), ec);
            if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
            if (!ec) break;
            acceptor_.close();
        }
        if (ec) return ec.message();
        if (!acceptor_.is_open()) return std::string("nenhum endereço de loopback");
        auto local = acceptor_.local_endpoint(ec);
        if (ec) return ec.message();
        port_ = local.port();
        return port_;
    }

    void start() {
        asio::co_spawn(strand_, [self = shared_from_this()] { return self->accept_loop(); }, asio::detached);
    }

    void stop(StopReason reason) {
        int expected = static_cast<int>(StopReason::None);
        reason_.compare_exchange_strong(expected, static_cast<int>(reason));
        asio::post(strand_, [self = shared_from_this()] {
            self->done_ = true;
            boost::system::error_code ignored;
            self->acceptor_.close(ignored);
            self->channel_.close();
        });
    }

    StopReason reason() const { return static_cast<StopReason>(reason_.load()); }

    // The next usable redirect, or none when the listener was stopped.
    asio::awaitable<std::optional<Delivered>> next() {
        auto [ec, delivered] = co_await channel_.async_receive(asio::as_tuple(asio::use_awaitable));
        if (ec) co_return std::nullopt;
        co_return std::move(delivered);
    }

    // Answers a held redirect with the page and closes its connection.
    asio::awaitable<void> answer(Delivered& d, const std::string& page) {
        co_await asio::co_spawn(strand_, write(d.stream, d.version, http::status::ok, page), asio::use_awaitable);
    }

private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) {
                if (!done_) {
                    log::warn("auth", "loopback do login parou de receber", {{"error", error_chain(ec.message())}});
                    stop(StopReason::Failed);
                }
                co_return;
            }
            lib::close_on_exec(socket.native_handle());
            asio::co_spawn(strand_, serve(std::move(socket)), asio::detached);
        }
    }

    // A redirect addressed to this listener by the browser: the Host of the redirect
    // address (or the address bound), never another name that resolves here.
    bool host_allowed(std::string_view host) const {
        auto port = std::to_string(port_);
        return host == "localhost:" + port || host == "127.0.0.1:" + port;
    }

    static asio::awaitable<void> write(std::shared_ptr<beast::tcp_stream> stream, unsigned version,
                                       http::status status, std::string body) {
        http::response<http::string_body> res{status, version};
        if (status == http::status::ok) res.set(http::field::content_type, "text/html; charset=utf-8");
        res.set(http::field::cache_control, "no-store");
        res.keep_alive(false);
        res.body() = std::move(body);
        res.prepare_payload();
        stream->expires_after(connection_timeout);
        (void)co_await http::async_write(*stream, res, asio::as_tuple(asio::use_awaitable));
        boost::system::error_code ignored;
        stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream->close();
    }

    // One connection: stray requests get 204; the first usable redirect is handed over.
    asio::awaitable<void> serve(tcp::socket socket) {
        auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> req;
            stream->expires_after(connection_timeout);
            auto [ec, n] = co_await http::async_read(*stream, buffer, req, asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            std::string_view target(req.target().data(), req.target().size());
            auto q = target.find('?');
            auto host = req[http::field::host];
            // Only the provider's redirect ends the wait: it names this listener and carries
            // the state sent. Anything else (a page of another site that guessed the port,
            // a forged "error") gets 204 and changes nothing.
            if (q != std::string_view::npos && !done_ && host_allowed(std::string_view(host.data(), host.size()))) {
                std::optional<std::string> code, state, error;
                for (auto& [k, v] : backend::form_decode(target.substr(q + 1))) {
                    if (k == "code") code = std::move(v);
                    else if (k == "state") state = std::move(v);
                    else if (k == "error") error = std::move(v);
                }
                if (state && same_state(*state) && (error || code)) {
                    Delivered d{error.has_value(), code.value_or(""), state.value_or(""), stream, req.version()};
                    if (channel_.try_send(boost::system::error_code{}, std::move(d))) {
                        done_ = true;
                        boost::system::error_code ignored;
                        acceptor_.close(ignored);
                        co_return;
                    }
                }
            }
            http::response<http::empty_body> res{http::status::no_content, req.version()};
            res.keep_alive(req.keep_alive() && !done_);
            stream->expires_after(connection_timeout);
            auto [wec, wn] = co_await http::async_write(*stream, res, asio::as_tuple(asio::use_awaitable));
            if (wec || !res.keep_alive()) {
                boost::system::error_code ignored;
                stream->socket().shutdown(tcp::socket::shutdown_both, ignored);
                co_return;
            }
        }
    }

    asio::strand<asio::any_io_executor> strand_;
    tcp::acceptor acceptor_;
    bool same_state(std::string_view state) const {
        return state.size() == state_.size() && CRYPTO_memcmp(state.data(), state_.data(), state.size()) == 0;
    }

    asio::experimental::concurrent_channel<void(boost::system::error_code, Delivered)> channel_;
    std::string state_;
    unsigned short port_ = 0;
    std::atomic<int> reason_{static_cast<int>(StopReason::None)};
    bool done_ = false; // touched only on the strand
};

// The sign-in in progress, if any: one attempt at a time in an application.
class SignInAttempt {
public:
    // `listener` becomes the attempt in progress; an abandoned one gives way to it.
    void replace(const std::shared_ptr<Listener>& listener) {
        std::lock_guard lock(mutex_);
        if (auto previous = current_.lock()) previous->stop(StopReason::Superseded);
        current_ = listener;
    }

private:
    std::mutex mutex_;
    std::weak_ptr<Listener> current_;
};

std::string join_scopes(const std::vector<std::string>& scopes) {
    std::string out;
    for (const auto& s : scopes) out += (out.empty() ? "" : " ") + s;
    return out;
}

} // namespace

std::string pkce_challenge(std::string_view verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return lib::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

PkcePair pkce_pair() {
    PkcePair p;
    p.verifier = lib::base64url_encode(random_bytes(32));
    p.challenge = pkce_challenge(p.verifier);
    p.state = lib::base64url_encode(random_bytes(16));
    return p;
}

std::string authorize_url(const AuthConfig& config, const std::string& redirect_uri, const PkcePair& pkce) {
    return config.authority + "/oauth2/v2.0/authorize?" +
           backend::form_encode({{"client_id", config.client_id},
                                 {"response_type", "code"},
                                 {"redirect_uri", redirect_uri},
                                 {"response_mode", "query"},
                                 {"scope", join_scopes(config.scopes)},
                                 {"state", pkce.state},
                                 {"code_challenge", pkce.challenge},
                                 {"code_challenge_method", "S256"}});
}

namespace {

// Steps 9-19 of sign-in, once the browser came back with a code.
asio::awaitable<AuthResult<Session>> finish(lib::AppHandle app, const AuthConfig& config, const std::string& redirect_uri,
                                            const PkcePair& pkce, const Delivered& d) {
    // 9. The state must be the one sent.
    if (d.state.size() != pkce.state.size() || d.state != pkce.state) co_return AuthErrorKind::StateMismatch;
    // 10. The code exchange.
    auto body = backend::form_encode({{"client_id", config.client_id},
                                      {"grant_type", "authorization_code"},
                                      {"code", d.code},
                                      {"redirect_uri", redirect_uri},
                                      {"code_verifier", pkce.verifier},
                                      {"scope", join_scopes(config.scopes)}});
    auto reply = co_await post_token(config.authority, std::move(body));
    // 11. No reply.
    if (!reply) {
        log::warn("auth", "troca do código: Entra inacessível", {{"error", reply.error()}});
        co_return AuthErrorKind::Network;
    }
    // 12. A refusal.
    if (reply->status < 200 || reply->status > 299) {
        auto [code, aadsts] = oauth_error(reply->body);
        log::warn("auth", "Entra recusou a troca do código",
                  {{"status", reply->status}, {"error", code}, {"aadsts", aadsts}});
        co_return AuthErrorKind::TokenExchange;
    }
    // 13. The tokens.
    auto tokens = read_tokens(reply->body);
    if (!tokens) {
        log::warn("auth", "troca do código: resposta ilegível",
                  {{"error", body_error(reply->body, tokens.error())}});
        co_return AuthErrorKind::TokenExchange;
    }
    // 14. The id token.
    if (!tokens->id_token) {
        log::warn("auth", "troca do código: Entra não devolveu id_token");
        co_return AuthErrorKind::IdToken;
    }
    // 15. Its claims.
    ZEL_CO_TRY(auto claims, decode_id_token(*tokens->id_token));
    // 16. The account.
    std::optional<std::string> email = claims.email ? claims.email : claims.preferred_username;
    if (!email) co_return AuthErrorKind::IdToken;
    std::string name = claims.name ? *claims.name : *email;
    // 17. Only the organisation's domain.
    if (!is_allowed_domain(*email)) co_return AuthErrorKind::DomainNotAllowed;
    // 18. Expiry of the access token.
    StoredSession session;
    session.access_token = tokens->access_token;
    session.refresh_token = tokens->refresh_token;
    session.id_token = tokens->id_token;
    session.expires_at_ms = expiry_ms(app.clock().now_ms(), tokens->expires_in);
    session.name = name;
    session.email = *email;
    // 19. Saved under the refresh lock, so a renewal in flight cannot overwrite it.
    {
        auto guard = co_await lock_refresh(app);
        ZEL_CO_CHECK(co_await lib::run_blocking([&app, &session] { return save_stored(app, session); }));
    }
    // 20. The signed-in user; what waited for one goes ahead.
    signed_in(app);
    co_return Session{session.name, session.email};
}

} // namespace

void after_sign_in(const lib::AppHandle& app, std::function<void(const lib::AppHandle&)> action) {
    auto hooks = app.states().ensure<AfterSignIn>();
    std::lock_guard lock(hooks->mutex);
    hooks->actions.push_back(std::move(action));
}

asio::awaitable<AuthResult<Session>> login(lib::AppHandle app) {
    // 1. The configuration.
    ZEL_CO_TRY(auto config, co_await fetch_config(backend_base_url()));
    // 2. The backend must name the tenant and the application.
    if (config.tenant_id.empty() || config.client_id.empty()) co_return AuthErrorKind::NotConfigured;
    // 5. PKCE first: the listener takes only redirects that carry its state.
    const PkcePair pkce = pkce_pair();
    // 3. The loopback listener.
    auto listener = std::make_shared<Listener>(app.runtime().executor(), pkce.state);
    auto port = listener->open();
    if (!port) {
        log::warn("auth", "não deu para abrir o loopback do login", {{"error", error_chain(port.error())}});
        co_return AuthErrorKind::Callback;
    }
    // 4. The redirect address.
    const std::string redirect_uri = "http://localhost:" + std::to_string(*port);
    // 6. The authorize address.
    const std::string url = authorize_url(config, redirect_uri, pkce);
    // An abandoned attempt gives way to this one.
    app.states().emplace<SignInAttempt>()->replace(listener);
    listener->start();
    // 7. The browser.
    if (auto ec = open_browser(app, url)) {
        log::warn("auth", "não deu para abrir o navegador", {{"kind", io_error_kind(ec)}});
        listener->stop(StopReason::Failed);
        co_return AuthErrorKind::Browser;
    }
    // 8. The redirect, within the sign-in time-out.
    app.spawn([app, weak = std::weak_ptr<Listener>(listener), timeout = login_timeout()]() -> asio::awaitable<void> {
        co_await lib::sleep_for(timeout);
        // At the application's end the wait is over at once, and so is the attempt.
        if (auto l = weak.lock()) l->stop(app.stopping() ? StopReason::Failed : StopReason::Timeout);
    });
    auto delivered = co_await listener->next();
    if (!delivered) {
        switch (listener->reason()) {
        case StopReason::Timeout: log::warn("auth", "login expirou sem resposta do navegador"); break;
        case StopReason::Superseded: log::warn("auth", "login substituído por uma nova tentativa"); break;
        default: log::warn("auth", "espera do callback do login abortou", {{"error", "listener encerrado"}}); break;
        }
        co_return AuthErrorKind::Callback;
    }
    listener->stop(StopReason::None);
    // 9-20, then the page tells the browser how it ended.
    AuthResult<Session> outcome = AuthErrorKind::Denied;
    if (!delivered->error) outcome = co_await finish(app, config, redirect_uri, pkce, *delivered);
    std::optional<AuthError> failure;
    if (!outcome) failure = outcome.error();
    const std::string page = callback_page(failure);
    co_await listener->answer(*delivered, page);
    co_return outcome;
}

} // namespace zel::auth
