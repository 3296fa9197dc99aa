/*
 * Keeps one signed-in session in the keychain and in a cached copy, and renews its tokens at the
 * sign-in provider. A token request first looks at the cached copy. If that is stale, the request
 * takes the refresh lock, reads the keychain again in case another caller has already renewed it,
 * and only then posts a refresh grant and saves the result. `SessionState` holds what callers
 * share: the keychain, the cached copy and the lock with its queue. Its mutex covers only short
 * field accesses, while the refresh lock stays held across network and keychain work. Coroutines
 * run the synchronous keychain functions through `blocking`.
 */
#include "auth/session.hpp"

#include "lib/base64.hpp"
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

// Part of every keychain lookup here, so a changed identifier would leave an already stored
// session unfound.
std::string service() { return std::string(config::app_identifier); }

// Piece 0 is "entra-session.0", piece 1 is "entra-session.1"; loading, saving and clearing must
// agree on this form.
std::string piece_account(std::size_t i) { return std::string(anchor_account) + "." + std::to_string(i); }

// Logs the step that failed and hands back the error, so a caller can log and return in one
// statement.
AuthError keychain_warning(std::string_view action, const KeychainError& e) {
    log::warn("auth", "keychain falhou", {{"action", action}, {"error", error_chain(e.text)}});
    return AuthErrorKind::Keychain;
}

// Decimal digits with an optional leading "+"; no spaces.
zel::Result<std::size_t, std::string> parse_count(std::string_view text) {
    // `from_chars` accepts no plus sign, so one is stripped here: "+3" gives 3, while "++3" still
    // fails on the second sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::string("texto vazio");
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc::result_out_of_range) return std::string("número grande demais");
    // Parsing stops at the first non-digit without an error, so the end position is checked too:
    // "12a" reads 12 but is refused because the "a" is left over.
    if (ec != std::errc() || end != text.data() + text.size()) return std::string("dígito inválido");
    return n;
}

// Takes `fn` by value so that it lives in this coroutine's frame. The lambdas passed in capture
// the caller's locals by reference, which holds because the caller stays suspended until the
// result is back.
template <class F>
auto blocking(F fn) -> asio::awaitable<std::invoke_result_t<F&>> {
    co_return co_await lib::run_blocking(std::move(fn));
}

} // namespace

bool is_allowed_domain(std::string_view email) {
    // The length is passed because a `string_view` need not end in a null character. GLib
    // allocates the result, which is copied and then released with `g_free`; a null result becomes
    // an empty string.
    gchar* lowered = g_utf8_strdown(email.data(), static_cast<gssize>(email.size()));
    std::string lower = lowered ? lowered : "";
    g_free(lowered);
    auto suffix = allowed_domain();
    // The length test must come first: with a 5-character address and a 12-character suffix, 5 -
    // 12 would wrap to a huge position and `compare` would throw.
    return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string stored_text(const StoredSession& session) { return json::to_text(session); }

SessionState::SessionState() : SessionState(default_keychain()) {}

SessionState::SessionState(std::shared_ptr<Keychain> keychain) : keychain_(std::move(keychain)) {}

// Returns a shared owner, so callers use the keychain without holding the mutex, and it stays
// alive if `set_keychain` swaps it meanwhile.
std::shared_ptr<Keychain> SessionState::keychain() const {
    std::lock_guard lock(mutex_);
    return keychain_;
}

void SessionState::set_keychain(std::shared_ptr<Keychain> replacement) {
    std::lock_guard lock(mutex_);
    keychain_ = replacement ? std::move(replacement) : default_keychain();
    // The copy came from the previous keychain; if kept, `cached_stored` would go on answering
    // with it and never read the new one.
    slot_.reset();
}

std::optional<StoredSession> SessionState::cached() const {
    std::lock_guard lock(mutex_);
    return slot_;
}

void SessionState::remember(const StoredSession& session) {
    std::lock_guard lock(mutex_);
    slot_ = session;
}

void SessionState::forget() {
    std::lock_guard lock(mutex_);
    slot_.reset();
}

// Either frees the lock or hands it to the oldest waiter. On a handover `refresh_held_` stays
// true, so a newcomer cannot slip in ahead of the queue.
void SessionState::release_refresh() {
    std::function<void()> next;
    {
        std::lock_guard lock(mutex_);
        if (refresh_waiters_.empty()) {
            refresh_held_ = false;
            return;
        }
        // Moved out under the mutex but called after it is released, so no foreign code runs while
        // the mutex is held.
        next = std::move(refresh_waiters_.front());
        refresh_waiters_.pop_front();
    }
    next(); // the lock passes straight to the next waiter
}

RefreshGuard::~RefreshGuard() {
    // A default-constructed or moved-from guard has no owner and releases nothing, so each hold is
    // released once however often the guard is moved.
    if (owner_) owner_->release_refresh();
}

// The test and the queueing happen under one mutex hold. Otherwise a release between them could
// find an empty queue and leave this waiter asleep for good.
bool SessionState::take_or_queue(std::function<void()> resume) {
    std::lock_guard lock(mutex_);
    if (refresh_held_) {
        refresh_waiters_.push_back(std::move(resume));
        return false;
    }
    refresh_held_ = true;
    return true;
}

// Suspends the caller until it owns the lock. The lock is not reentrant: a holder that asks again
// queues behind itself and never resumes.
asio::awaitable<RefreshGuard> SessionState::lock_refresh() {
    auto ex = co_await asio::this_coro::executor;
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this, ex](auto handler) {
            // The completion handler can only be moved, while `std::function` needs something
            // copyable, so the handler sits behind a shared pointer.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            std::function<void()> resume = [shared, ex] {
                // Posting resumes the waiter on its own executor instead of inside the call stack
                // of whoever released the lock.
                asio::post(ex, [shared]() mutable { std::move(*shared)(); });
            };
            // When the lock is free the caller resumes itself, by the same posted path; otherwise
            // the queued copy of `resume` is called by `release_refresh`.
            if (take_or_queue(resume)) resume();
        },
        asio::use_awaitable);
    RefreshGuard guard;
    // Set only once the lock is owned. The guard also keeps the state alive until release, which
    // requires the state to be owned by a `shared_ptr`, or `shared_from_this` throws.
    guard.owner_ = shared_from_this();
    co_return guard;
}

SessionState& session_state(const lib::AppHandle& app) {
    if (auto state = app.try_state<SessionState>()) return *state;
    return *app.states().emplace<SessionState>();
}

void set_keychain(const lib::AppHandle& app, std::shared_ptr<Keychain> replacement) {
    session_state(app).set_keychain(std::move(replacement));
}

// Reads the keychain and neither consults nor updates the cached copy, which is why callers use it
// to re-check after waiting for the lock. An empty optional means signed out; an error means
// something is stored or failing but could not be read.
AuthResult<std::optional<StoredSession>> load_stored(const lib::AppHandle& app) {
    auto kc = session_state(app).keychain();
    // 1-2. The anchor.
    auto anchor = kc->get(service(), anchor_account);
    // By hand: a keychain failure is logged with the step and read as no session.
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
        // Index order matters, as the pieces are consecutive runs of one text: an anchor of "2"
        // joins ".0" and then ".1".
        auto piece = kc->get(service(), piece_account(i));
        // By hand: a keychain failure is logged with the step and read as no session.
    if (!piece) return keychain_warning("ler pedaço", piece.error());
        // The anchor promised this piece, so its absence is a failure and not a signed-out state.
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
AuthResult<void> save_stored(const lib::AppHandle& app, const StoredSession& session) {
    auto& state = session_state(app);
    auto kc = state.keychain();
    // 1-2. The text, in one piece.
    std::string text = stored_text(session);
    // How many pieces the previous layout had (stale ones beyond the first go at the end).
    std::size_t previous = 0;
    auto anchor = kc->get(service(), anchor_account);
    // By hand: a keychain failure is logged with the step and read as no session.
    if (!anchor) return keychain_warning("ler âncora", anchor.error());
    if (*anchor) {
        // An unreadable old anchor counts as zero pieces: the save goes on, with no stale pieces
        // to remove.
        if (auto n = parse_count(**anchor)) previous = *n;
    }
    // 3. The piece, then the anchor.
    if (auto r = kc->set(service(), piece_account(0), text); !r) return keychain_warning("gravar pedaço", r.error());
    // Written after the piece, so that on a first save a reader sees no session until the text the
    // anchor refers to is there.
    if (auto r = kc->set(service(), anchor_account, "1"); !r) return keychain_warning("gravar âncora", r.error());
    // 4. Pieces the new layout no longer names.
    for (std::size_t i = 1; i < previous; ++i) {
        // With three earlier pieces this removes ".1" and ".2"; ".0" was just overwritten. A
        // failure is only logged, because the anchor now says "1" and loading ignores the
        // leftovers.
        if (auto r = kc->remove(service(), piece_account(i)); !r)
            log::warn("auth", "keychain falhou", {{"action", "apagar pedaço antigo"}, {"error", r.error().text}});
    }
    // 5. The in-memory copy.
    state.remember(session);
    return {};
}

AuthResult<void> delete_entry(const lib::AppHandle& app, std::string_view account) {
    auto r = session_state(app).keychain()->remove(service(), account);
    if (!r) return AuthErrorKind::Keychain;
    return {};
}

AuthResult<void> clear_stored(const lib::AppHandle& app) {
    auto& state = session_state(app);
    // Dropped before any keychain call, so none of the early returns below can leave a cached
    // session behind.
    state.forget();
    auto kc = state.keychain();
    auto anchor = kc->get(service(), anchor_account);
    if (!anchor) return AuthErrorKind::Keychain;
    if (!*anchor) return {};
    std::size_t n = 0;
    // An unreadable count leaves `n` at zero, and then only the anchor is removed.
    if (auto parsed = parse_count(**anchor)) n = *parsed;
    for (std::size_t i = 0; i < n; ++i) {
        if (auto r = delete_entry(app, piece_account(i)); !r) return r;
    }
    // The anchor goes last: if removing a piece fails, the count is still there for a later
    // attempt.
    return delete_entry(app, anchor_account);
}

AuthResult<std::optional<StoredSession>> cached_stored(const lib::AppHandle& app) {
    auto& state = session_state(app);
    if (auto s = state.cached()) return std::optional<StoredSession>(std::move(*s));
    ZEL_TRY(auto loaded, load_stored(app));
    // Only a session that was found is remembered; "none" and failures are looked up in the
    // keychain again on the next call.
    if (loaded) state.remember(*loaded);
    return loaded;
}

// Exposes the name and email but no tokens, and does not look at expiry. It may block on the
// keychain when nothing is cached.
AuthResult<std::optional<Session>> current_session(const lib::AppHandle& app) {
    ZEL_TRY(auto stored, cached_stored(app));
    if (!stored) return std::optional<Session>();
    return std::optional<Session>(Session{stored->name, stored->email});
}

void forget_cached_session(const lib::AppHandle& app) { session_state(app).forget(); }

zel::Result<IdTokenClaims, std::string> read_claims(std::string_view id_token) {
    auto first = id_token.find('.');
    if (first == std::string_view::npos)
        return std::string("id_token sem payload (esperava três partes separadas por ponto)");
    auto rest = id_token.substr(first + 1);
    // For "aaa.bbb.ccc" the first dot is at 3, the rest is "bbb.ccc" and the payload "bbb".
    // Without a second dot, `find` gives `npos` and the whole rest is taken.
    auto payload = rest.substr(0, rest.find('.'));
    auto bytes = lib::base64url_decode(payload);
    if (!bytes) return std::string("payload do id_token não é base64url");
    auto claims = json::from_text<IdTokenClaims>(*bytes);
    // By hand: the reader's failure is told with the token's shape, never its text.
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

// A missing token, unreadable claims or no `exp` all count as not fresh, which sends the caller
// towards a renewal.
bool id_fresh(const StoredSession& session, std::int64_t now_ms) {
    if (!session.id_token) return false;
    auto claims = read_claims(*session.id_token);
    if (!claims || !claims->exp) return false;
    // exp × 1000 − now > 60 000, without overflow for absurd exp values (now is a time
    // since 1970, far from the limits, so now + 60 000 cannot overflow).
    std::int64_t exp = *claims->exp;
    if (exp > INT64_MAX / 1000) return true;
    if (exp < INT64_MIN / 1000) return false;
    // With now at 1,000,000 ms, an `exp` of 1060 gives 1,060,000, which is not above 1,060,000, so
    // the token is stale; 1061 is fresh.
    return exp * 1000 > now_ms + 60'000;
}

asio::awaitable<RefreshGuard> lock_refresh(lib::AppHandle app) { co_return co_await session_state(app).lock_refresh(); }

// An error here means that no reply was obtained. A reply is passed on with its status unchecked,
// so callers must test for 2xx before reading tokens from the body.
asio::awaitable<zel::Result<TokenReply, std::string>> post_token(std::string authority,
                                                                           std::string form_body) {
    backend::HttpRequest req;
    req.method = "POST";
    req.url = authority + "/oauth2/v2.0/token";
    req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    req.headers.push_back({"Accept", "application/json"});
    req.body = std::move(form_body);
    req.total_timeout = std::chrono::milliseconds(provider_request_timeout_ms);
    auto reply = co_await backend::send(std::move(req));
    // By hand: the provider's HTTP failure is read by the login flow's own rules (http_error).
    if (!reply) co_return http_error(reply.error());
    co_return TokenReply{reply->status, std::move(reply->body)};
}

json::Result<TokenResponse> read_tokens(std::string_view body) {
    auto tokens = json::from_text<TokenResponse>(body);
    if (!tokens) return tokens;
    // A missing lifetime passes, as `expiry_ms` has a default for it. The upper limit is
    // 316,224,000 seconds, so the later multiplication by 1000 stays far inside 64 bits.
    if (tokens->expires_in && (*tokens->expires_in < 0 || *tokens->expires_in > max_token_lifetime_s))
        return json::invalid_value(json::Value(*tokens->expires_in), "a token lifetime of at most ten years");
    return tokens;
}

std::int64_t expiry_ms(std::int64_t now, std::optional<std::int64_t> expires_in) {
    // A lifetime of 3600 seconds adds 3,600,000 ms, the same as the default.
    return now + (expires_in ? *expires_in * 1000 : 3'600'000);
}

// Removal is attempted before the event goes out, and its result is dropped so that listeners are
// told even when the keychain fails.
void expire_session(const lib::AppHandle& app) {
    (void)clear_stored(app);
    lib::emit(app, session_expired, nullptr);
}

// Only translates: the token comes from `refresh_session`, and a failure keeps its code and
// message.
asio::awaitable<zel::Result<std::string, backend::TokenProblem>> SessionTokens::identity_token(
    lib::AppHandle app) {
    auto token = co_await refresh_session(std::move(app));
    // By hand: the request layer's token problem is another module's type, built from this one's code.
    if (!token) co_return backend::TokenProblem{std::string(token.error().code()), token.error().message()};
    co_return std::move(*token);
}

void install(const lib::AppHandle& app) {
    app.states().emplace<SessionState>();
    app.manage(std::shared_ptr<backend::IdentityTokens>(std::make_shared<SessionTokens>()));
}

namespace {

// The caller must hold the refresh lock and have checked that `current.refresh_token` is set,
// since it is dereferenced unchecked. `config` and `current` are references into the caller's
// frame, so the call must be awaited directly.
asio::awaitable<AuthResult<std::string>> renew(lib::AppHandle app, const AuthConfig& config,
                                               const StoredSession& current) {
    // 1. The refresh grant.
    std::string scope;
    // The separator is added only between entries: "a" and "b" become "a b".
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
        // These four codes end the session, as repeating the same request would not help. Any
        // other refusal keeps the stored session and reports a refresh error, so a later call can
        // try again.
        if (code == "invalid_grant" || code == "invalid_client" || code == "unauthorized_client" ||
            code == "interaction_required") {
            co_await blocking([&app] { expire_session(app); });
            co_return AuthErrorKind::SessionExpired;
        }
        std::string status = std::to_string(reply->status);
        // For example, code "server_error" with status 503 and no `aadsts` reads "server_error
        // (HTTP 503)".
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
    // A reply may leave out a new refresh token, meaning the old one stays in use; without this
    // fallback the next renewal would have nothing to send.
    next.refresh_token = tokens->refresh_token ? tokens->refresh_token : current.refresh_token;
    next.id_token = tokens->id_token ? tokens->id_token : current.id_token;
    next.expires_at_ms = expiry_ms(app.clock().now_ms(), tokens->expires_in);
    // The token reply is not consulted for the name and email, so they are carried over; otherwise
    // saving would blank them.
    next.name = current.name;
    next.email = current.email;
    // 6. Saved; a keychain failure leaves the previous session in place.
    ZEL_CO_CHECK(co_await blocking([&app, &next] { return save_stored(app, next); }));
    // 7. The identity token.
    if (!next.id_token) co_return AuthErrorKind::IdToken;
    // The session is already saved at this point, also when the missing ID token made the step
    // above fail; `access_token` relies on that.
    co_return *next.id_token;
}

} // namespace

asio::awaitable<AuthResult<std::string>> refresh_session(lib::AppHandle app) {
    // 1. The cached session.
    ZEL_CO_TRY(auto cached, co_await blocking([&app] { return cached_stored(app); }));
    if (!cached) co_return AuthErrorKind::Keychain;
    // 2. Fresh: no lock, no network.
    if (id_fresh(*cached, app.clock().now_ms())) co_return *cached->id_token;
    // 3. One renewal at a time.
    auto guard = co_await lock_refresh(app);
    // 4. Someone may have renewed (or removed) it while this caller waited.
    ZEL_CO_TRY(auto stored, co_await blocking([&app] { return load_stored(app); }));
    // There was a session before the wait, so finding none now means it was removed meanwhile, for
    // instance by `logout`.
    if (!stored) co_return AuthErrorKind::SessionExpired;
    const StoredSession& current = *stored;
    if (id_fresh(current, app.clock().now_ms())) co_return *current.id_token;
    // 5. Nothing to renew with.
    if (!current.refresh_token) {
        log::warn("auth", "sessão sem refresh_token — exigindo login novo");
        // `guard` already holds the lock, so this must go through `expire_session` and not
        // `logout`, which would wait for the same lock forever.
        co_await blocking([&app] { expire_session(app); });
        co_return AuthErrorKind::SessionExpired;
    }
    // 6. The provider's address.
    ZEL_CO_TRY(auto config, co_await fetch_config(backend_base_url()));
    // 7. Renew.
    co_return co_await renew(app, config, current);
}

asio::awaitable<AuthResult<std::string>> access_token(lib::AppHandle app) {
    // With now at 1,000,000 ms, an expiry of 1,060,000 leaves exactly 60,000 and is renewed, while
    // 1,060,001 is still used. This looks at the access token's own expiry, not at the ID token's
    // `exp`.
    auto fresh = [&app](const StoredSession& s) { return s.expires_at_ms - app.clock().now_ms() > 60'000; };
    // 1. The cached session; none is an expired session.
    ZEL_CO_TRY(auto cached, co_await blocking([&app] { return cached_stored(app); }));
    if (!cached) co_return AuthErrorKind::SessionExpired;
    // 2. More than a minute left: used as it is.
    if (fresh(*cached)) co_return cached->access_token;
    // 3. Otherwise the renewal of the identity token, under the same lock.
    auto guard = co_await lock_refresh(app);
    ZEL_CO_TRY(auto stored, co_await blocking([&app] { return load_stored(app); }));
    if (!stored) co_return AuthErrorKind::SessionExpired;
    // A caller that queued behind another renewal normally ends here, with the token that renewal
    // saved.
    if (fresh(*stored)) co_return stored->access_token;
    if (!stored->refresh_token) {
        log::warn("auth", "sessão sem refresh_token — exigindo login novo");
        co_await blocking([&app] { expire_session(app); });
        co_return AuthErrorKind::SessionExpired;
    }
    ZEL_CO_TRY(auto config, co_await fetch_config(backend_base_url()));
    auto renewed = co_await renew(app, config, *stored);
    // By hand: a renewal that failed only for its ID token falls through to the next step.
    if (!renewed && renewed.error().kind() != AuthErrorKind::IdToken) co_return renewed.error();
    // `renew` returns the identity token, so the new access token is read back from what it saved,
    // still under the lock.
    ZEL_CO_TRY(auto after, co_await blocking([&app] { return load_stored(app); }));
    if (!after) co_return AuthErrorKind::SessionExpired;
    co_return after->access_token;
}

// Waiting for the lock lets a running renewal finish first; otherwise its `save_stored` could
// write the session back after it was cleared.
asio::awaitable<AuthResult<void>> logout(lib::AppHandle app) {
    auto guard = co_await lock_refresh(app);
    co_return co_await blocking([&app] { return clear_stored(app); });
}

} // namespace zel::auth
