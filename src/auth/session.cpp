#include "auth/session.hpp"

#include "auth/base64url.hpp"
#include "auth/events.hpp"
#include "auth/keychain.hpp"
#include "auth/settings.hpp"
#include "auth/sign_in_config.hpp"
#include "backend/http.hpp"
#include "backend/url.hpp"
#include "config/app_config.hpp"
#include "domain/json/strict.hpp"
#include "lib/clock.hpp"
#include "lib/app_handle.hpp"
#include "lib/emit.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <charconv>
#include <deque>
#include <mutex>

namespace zel::auth {

namespace asio = boost::asio;

namespace {

std::string service() { return std::string(config::app_identifier); }

std::string piece_account(std::size_t i) { return std::string(anchor_account) + "." + std::to_string(i); }

AuthError keychain_warning(std::string_view action, const KeychainError& e) {
    log::warn("auth", "keychain falhou", {{"action", action}, {"error", error_chain(e.text)}});
    return AuthErrorKind::Keychain;
}

// Decimal digits with an optional leading "+"; no spaces.
boost::system::result<std::size_t, std::string> parse_count(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::string("texto vazio");
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc::result_out_of_range) return std::string("número grande demais");
    if (ec != std::errc() || end != text.data() + text.size()) return std::string("dígito inválido");
    return n;
}

// The in-memory copy.
std::mutex slot_mutex;
std::optional<StoredSession> slot;

void slot_set(const StoredSession& s) {
    std::lock_guard lock(slot_mutex);
    slot = s;
}
std::optional<StoredSession> slot_get() {
    std::lock_guard lock(slot_mutex);
    return slot;
}
void slot_clear() {
    std::lock_guard lock(slot_mutex);
    slot.reset();
}

// The refresh lock: FIFO hand-over to waiters.
struct RefreshLock {
    std::mutex mutex;
    bool held = false;
    std::deque<std::function<void()>> waiters;
};
RefreshLock& refresh_lock() {
    static RefreshLock* lock = new RefreshLock();
    return *lock;
}

void release_refresh() {
    auto& l = refresh_lock();
    std::function<void()> next;
    {
        std::lock_guard lock(l.mutex);
        if (l.waiters.empty()) {
            l.held = false;
            return;
        }
        next = std::move(l.waiters.front());
        l.waiters.pop_front();
    }
    next(); // the lock passes straight to the next waiter
}

template <class F>
auto blocking(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
    co_return co_await lib::run_blocking(std::move(fn));
}

} // namespace

bool is_allowed_domain(std::string_view email) {
    gchar* lowered = g_utf8_strdown(email.data(), static_cast<gssize>(email.size()));
    std::string lower = lowered ? lowered : "";
    g_free(lowered);
    auto suffix = allowed_domain();
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::int64_t now_ms() { return lib::clock().now_ms(); }

std::string stored_text(const StoredSession& session) { return json::to_text(session); }

AuthResult<std::optional<StoredSession>> load_stored() {
    auto kc = keychain_ptr();
    // 1-2. The anchor.
    auto anchor = kc->get(service(), anchor_account);
    if (!anchor) return keychain_warning("ler âncora", anchor.error());
    if (!*anchor) return std::optional<StoredSession>();
    // 3. The piece count.
    auto n = parse_count(**anchor);
    if (!n) {
        log::warn("auth", "âncora do keychain não é um número", {{"error", n.error()}});
        return AuthErrorKind::Keychain;
    }
    // 4. The pieces, joined.
    std::string text;
    for (std::size_t i = 0; i < *n; ++i) {
        auto piece = kc->get(service(), piece_account(i));
        if (!piece) return keychain_warning("ler pedaço", piece.error());
        if (!*piece) return keychain_warning("ler pedaço", KeychainError{"item " + piece_account(i) + " ausente"});
        text += **piece;
    }
    // 5. The session.
    auto session = json::from_text<StoredSession>(text);
    if (!session) {
        log::warn("auth", "sessão do keychain ilegível", {{"error", json_error_form(text, session.error())}});
        return AuthErrorKind::Keychain;
    }
    return std::optional<StoredSession>(std::move(*session));
}

// New items are written before stale ones are removed, so a failure part-way leaves the
// previous session readable instead of none at all.
AuthResult<void> save_stored(const StoredSession& session) {
    auto kc = keychain_ptr();
    // 1-2. The text, in one piece.
    std::string text = stored_text(session);
    // How many pieces the previous layout had (stale ones beyond the first go at the end).
    std::size_t previous = 0;
    auto anchor = kc->get(service(), anchor_account);
    if (!anchor) return keychain_warning("ler âncora", anchor.error());
    if (*anchor) {
        if (auto n = parse_count(**anchor)) previous = *n;
    }
    // 3. The piece, then the anchor.
    if (auto r = kc->set(service(), piece_account(0), text); !r) return keychain_warning("gravar pedaço", r.error());
    if (auto r = kc->set(service(), anchor_account, "1"); !r) return keychain_warning("gravar âncora", r.error());
    // 4. Pieces the new layout no longer names.
    for (std::size_t i = 1; i < previous; ++i) {
        if (auto r = kc->remove(service(), piece_account(i)); !r)
            log::warn("auth", "keychain falhou", {{"action", "apagar pedaço antigo"}, {"error", r.error().text}});
    }
    // 5. The in-memory copy.
    slot_set(session);
    return {};
}

AuthResult<void> delete_entry(std::string_view account) {
    auto r = keychain_ptr()->remove(service(), account);
    if (!r) return AuthErrorKind::Keychain;
    return {};
}

AuthResult<void> clear_stored() {
    slot_clear();
    auto kc = keychain_ptr();
    auto anchor = kc->get(service(), anchor_account);
    if (!anchor) return AuthErrorKind::Keychain;
    if (!*anchor) return {};
    std::size_t n = 0;
    if (auto parsed = parse_count(**anchor)) n = *parsed;
    for (std::size_t i = 0; i < n; ++i) {
        if (auto r = delete_entry(piece_account(i)); !r) return r;
    }
    return delete_entry(anchor_account);
}

AuthResult<std::optional<StoredSession>> cached_stored() {
    if (auto s = slot_get()) return std::optional<StoredSession>(std::move(*s));
    auto loaded = load_stored();
    if (!loaded) return loaded.error();
    if (*loaded) slot_set(**loaded);
    return loaded;
}

AuthResult<std::optional<Session>> current_session() {
    auto stored = cached_stored();
    if (!stored) return stored.error();
    if (!*stored) return std::optional<Session>();
    return std::optional<Session>(Session{(*stored)->name, (*stored)->email});
}

void forget_cached_session() { slot_clear(); }

boost::system::result<IdTokenClaims, std::string> read_claims(std::string_view id_token) {
    auto first = id_token.find('.');
    if (first == std::string_view::npos)
        return std::string("id_token sem payload (esperava três partes separadas por ponto)");
    auto rest = id_token.substr(first + 1);
    auto payload = rest.substr(0, rest.find('.'));
    auto bytes = base64url_decode(payload);
    if (!bytes) return std::string("payload do id_token não é base64url");
    auto claims = json::from_text<IdTokenClaims>(*bytes);
    if (!claims) return "claims do id_token ilegíveis: " + json_error_form(*bytes, claims.error());
    return std::move(*claims);
}

AuthResult<IdTokenClaims> decode_id_token(std::string_view id_token) {
    auto claims = read_claims(id_token);
    if (!claims) {
        log::warn("auth", "id_token do login ilegível", {{"reason", claims.error()}});
        return AuthErrorKind::IdToken;
    }
    return std::move(*claims);
}

bool id_fresh(const StoredSession& session) {
    if (!session.id_token) return false;
    auto claims = read_claims(*session.id_token);
    if (!claims || !claims->exp) return false;
    // exp × 1000 − now > 60 000, without overflow for absurd exp values (now is a time
    // since 1970, far from the limits, so now + 60 000 cannot overflow).
    std::int64_t exp = *claims->exp;
    if (exp > INT64_MAX / 1000) return true;
    if (exp < INT64_MIN / 1000) return false;
    return exp * 1000 > now_ms() + 60'000;
}

RefreshGuard::~RefreshGuard() {
    if (held_) release_refresh();
}

asio::awaitable<RefreshGuard> lock_refresh() {
    auto ex = co_await asio::this_coro::executor;
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [ex](auto handler) {
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            auto resume = [shared, ex] { asio::post(ex, [shared]() mutable { std::move(*shared)(); }); };
            auto& l = refresh_lock();
            {
                std::lock_guard lock(l.mutex);
                if (l.held) {
                    l.waiters.push_back(std::move(resume));
                    return;
                }
                l.held = true;
            }
            resume();
        },
        asio::use_awaitable);
    RefreshGuard guard;
    guard.held_ = true;
    co_return guard;
}

asio::awaitable<boost::system::result<TokenReply, std::string>> post_token(std::string authority,
                                                                           std::string form_body) {
    backend::HttpRequest req;
    req.method = "POST";
    req.url = authority + "/oauth2/v2.0/token";
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    req.headers.push_back({"Accept", "application/json"});
    req.body = std::move(form_body);
    req.total_timeout = std::chrono::milliseconds(provider_request_timeout_ms);
    auto reply = co_await backend::send(std::move(req));
    if (!reply) co_return http_error(reply.error());
    co_return TokenReply{reply->status, std::move(reply->body)};
}

json::Result<TokenResponse> read_tokens(std::string_view body) {
    auto tokens = json::from_text<TokenResponse>(body);
    if (!tokens) return tokens;
    if (tokens->expires_in && (*tokens->expires_in < 0 || *tokens->expires_in > max_token_lifetime_s))
        return json::invalid_value(json::Value(*tokens->expires_in), "a token lifetime of at most ten years");
    return tokens;
}

std::int64_t expiry_ms(std::int64_t now, std::optional<std::int64_t> expires_in) {
    return now + (expires_in ? *expires_in * 1000 : 3'600'000);
}

void expire_session() {
    (void)clear_stored();
    if (auto app = lib::app_handle()) lib::emit(*app, session_expired, nullptr);
}

asio::awaitable<boost::system::result<std::string, backend::TokenProblem>> SessionTokens::identity_token() {
    auto token = co_await refresh_session(backend_base_url());
    if (!token) co_return backend::TokenProblem{std::string(token.error().code()), token.error().message()};
    co_return std::move(*token);
}

void install(const lib::AppHandle& app) {
    app.manage(std::shared_ptr<backend::IdentityTokens>(std::make_shared<SessionTokens>()));
}

namespace {

asio::awaitable<AuthResult<std::string>> renew(const AuthConfig& config, const StoredSession& current) {
    // 1. The refresh grant.
    std::string scope;
    for (const auto& s : config.scopes) scope += (scope.empty() ? "" : " ") + s;
    auto body = backend::form_encode({{"client_id", config.client_id},
                                      {"grant_type", "refresh_token"},
                                      {"refresh_token", *current.refresh_token},
                                      {"scope", scope}});
    auto reply = co_await post_token(config.authority, std::move(body));
    // 2. No reply.
    if (!reply) {
        log::warn("auth", "refresh: Entra inacessível", {{"error", reply.error()}});
        co_return AuthErrorKind::Network;
    }
    // 3. A refusal.
    if (reply->status < 200 || reply->status > 299) {
        auto [code, aadsts] = oauth_error(reply->body);
        log::warn("auth", "Entra recusou o refresh", {{"status", reply->status}, {"error", code}, {"aadsts", aadsts}});
        if (code == "invalid_grant" || code == "invalid_client" || code == "unauthorized_client" ||
            code == "interaction_required") {
            co_await blocking([] { expire_session(); });
            co_return AuthErrorKind::SessionExpired;
        }
        std::string status = std::to_string(reply->status);
        co_return AuthError::refresh(aadsts.empty() ? code + " (HTTP " + status + ")"
                                                    : code + " · " + aadsts + " (HTTP " + status + ")");
    }
    // 4. The new tokens.
    auto tokens = read_tokens(reply->body);
    if (!tokens) {
        log::warn("auth", "refresh: resposta ilegível", {{"error", body_error(reply->body, tokens.error())}});
        co_return AuthError::refresh("resposta inválida do Entra");
    }
    // 5. The renewed session.
    StoredSession next;
    next.access_token = tokens->access_token;
    next.refresh_token = tokens->refresh_token ? tokens->refresh_token : current.refresh_token;
    next.id_token = tokens->id_token ? tokens->id_token : current.id_token;
    next.expires_at_ms = expiry_ms(now_ms(), tokens->expires_in);
    next.name = current.name;
    next.email = current.email;
    // 6. Saved; a keychain failure leaves the previous session in place.
    auto saved = co_await blocking([&next] { return save_stored(next); });
    if (!saved) co_return saved.error();
    // 7. The identity token.
    if (!next.id_token) co_return AuthErrorKind::IdToken;
    co_return *next.id_token;
}

} // namespace

asio::awaitable<AuthResult<std::string>> refresh_session(std::string backend_base) {
    // 1. The cached session.
    auto cached = co_await blocking([] { return cached_stored(); });
    if (!cached) co_return cached.error();
    if (!*cached) co_return AuthErrorKind::Keychain;
    // 2. Fresh: no lock, no network.
    if (id_fresh(**cached)) co_return *(*cached)->id_token;
    // 3. One renewal at a time.
    auto guard = co_await lock_refresh();
    // 4. Someone may have renewed (or removed) it while this caller waited.
    auto stored = co_await blocking([] { return load_stored(); });
    if (!stored) co_return stored.error();
    if (!*stored) co_return AuthErrorKind::SessionExpired;
    const StoredSession& current = **stored;
    if (id_fresh(current)) co_return *current.id_token;
    // 5. Nothing to renew with.
    if (!current.refresh_token) {
        log::warn("auth", "sessão sem refresh_token — exigindo login novo");
        co_await blocking([] { expire_session(); });
        co_return AuthErrorKind::SessionExpired;
    }
    // 6. The provider's address.
    auto config = co_await fetch_config(std::move(backend_base));
    if (!config) co_return config.error();
    // 7. Renew.
    co_return co_await renew(*config, current);
}

asio::awaitable<AuthResult<std::string>> refresh_session() { co_return co_await refresh_session(backend_base_url()); }

asio::awaitable<AuthResult<std::string>> refresh_session(const lib::AppHandle&) {
    co_return co_await refresh_session(backend_base_url());
}

asio::awaitable<AuthResult<std::string>> access_token() {
    auto fresh = [](const StoredSession& s) { return s.expires_at_ms - now_ms() > 60'000; };
    // 1. The cached session; none is an expired session.
    auto cached = co_await blocking([] { return cached_stored(); });
    if (!cached) co_return cached.error();
    if (!*cached) co_return AuthErrorKind::SessionExpired;
    // 2. More than a minute left: used as it is.
    if (fresh(**cached)) co_return (*cached)->access_token;
    // 3. Otherwise the renewal of the identity token, under the same lock.
    auto guard = co_await lock_refresh();
    auto stored = co_await blocking([] { return load_stored(); });
    if (!stored) co_return stored.error();
    if (!*stored) co_return AuthErrorKind::SessionExpired;
    if (fresh(**stored)) co_return (*stored)->access_token;
    if (!(*stored)->refresh_token) {
        log::warn("auth", "sessão sem refresh_token — exigindo login novo");
        co_await blocking([] { expire_session(); });
        co_return AuthErrorKind::SessionExpired;
    }
    auto config = co_await fetch_config(backend_base_url());
    if (!config) co_return config.error();
    auto renewed = co_await renew(*config, **stored);
    if (!renewed && renewed.error().kind() != AuthErrorKind::IdToken) co_return renewed.error();
    auto after = co_await blocking([] { return load_stored(); });
    if (!after) co_return after.error();
    if (!*after) co_return AuthErrorKind::SessionExpired;
    co_return (*after)->access_token;
}

asio::awaitable<AuthResult<void>> logout() {
    auto guard = co_await lock_refresh();
    co_return co_await blocking([] { return clear_stored(); });
}

} // namespace zel::auth
