#pragma once
// The stored session and the identity token.
//
// The session lives in the keychain (service = the application identifier): an anchor item
// "entra-session" holding the number of pieces, and items "entra-session.0", … holding
// consecutive runs of the session's JSON text (this program writes one piece). An
// in-memory copy spares the keychain on the fast path.
//
//   auto token = co_await auth::refresh_session(app);   // the identity token for a request
//   auto who = auth::current_session(app);               // {name, email} or none; no network
//
// `refresh_session` renews the id token at the sign-in provider when a minute or less
// is left, one renewal at a time for the application (waiters queue in arrival order and
// take the renewed token). Only a refused renewal ends a session: it is removed and
// "auth:session-expired" is emitted. Sign-in and `logout` write under the same lock.
//
// The keychain in use, the in-memory copy and the refresh lock are the application's
// `SessionState`, registered by `install` (or made on first use).
#include "domain/result.hpp"
#include "auth/error.hpp"
#include "auth/keychain.hpp"
#include "auth/types.hpp"
#include "backend/api.hpp"
#include "domain/records.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zel::auth {

using domain::Session;

inline constexpr std::string_view anchor_account = "entra-session";

// The account rule: the address, lower-cased, ends with "@" + the organisation's domain.
bool is_allowed_domain(std::string_view email);

class SessionState;

// A hold of the refresh lock (`SessionState::lock_refresh`), released when the guard goes.
class RefreshGuard {
public:
    RefreshGuard() = default;
    RefreshGuard(RefreshGuard&& other) noexcept : owner_(std::move(other.owner_)) {}
    RefreshGuard& operator=(RefreshGuard&&) = delete;
    ~RefreshGuard();

private:
    friend class SessionState;
    std::shared_ptr<SessionState> owner_; // set while held
};

// The session's long-lived state in one application: the keychain in use, the in-memory
// copy of the stored session and the refresh lock.
class SessionState : public std::enable_shared_from_this<SessionState> {
public:
    SessionState(); // the default keychain (`default_keychain`)
    explicit SessionState(std::shared_ptr<Keychain> keychain);

    std::shared_ptr<Keychain> keychain() const;
    // Tests: another keychain (null: the default one); the in-memory copy is dropped.
    void set_keychain(std::shared_ptr<Keychain> replacement);

    std::optional<StoredSession> cached() const;
    void remember(const StoredSession& session);
    void forget();

    // The refresh lock, taken in arrival order.
    boost::asio::awaitable<RefreshGuard> lock_refresh();

private:
    friend class RefreshGuard;
    // Takes the lock (true), or queues `resume` for when the lock passes to it (false).
    bool take_or_queue(std::function<void()> resume);
    void release_refresh();

    mutable std::mutex mutex_;
    std::shared_ptr<Keychain> keychain_;
    std::optional<StoredSession> slot_;
    bool refresh_held_ = false;
    std::deque<std::function<void()>> refresh_waiters_;
};

// The application's session state (registered by `install`, else made here).
SessionState& session_state(const lib::AppHandle& app);
// Tests: the keychain the application's session uses (null: the default one).
void set_keychain(const lib::AppHandle& app, std::shared_ptr<Keychain> replacement);

// Keychain access (synchronous).
AuthResult<std::optional<StoredSession>> load_stored(const lib::AppHandle& app);
AuthResult<void> save_stored(const lib::AppHandle& app, const StoredSession& session);
AuthResult<void> clear_stored(const lib::AppHandle& app);
AuthResult<void> delete_entry(const lib::AppHandle& app, std::string_view account);
AuthResult<std::optional<StoredSession>> cached_stored(const lib::AppHandle& app);
AuthResult<std::optional<Session>> current_session(const lib::AppHandle& app);

// The session's JSON text as stored (compact, keys in declared order).
std::string stored_text(const StoredSession& session);

// Claims of an id token; the reason text on failure.
zel::Result<IdTokenClaims, std::string> read_claims(std::string_view id_token);
// The same, logging a failure and answering `IdToken`.
AuthResult<IdTokenClaims> decode_id_token(std::string_view id_token);
// Whether the session's id token has more than 60 s to live at `now_ms`.
bool id_fresh(const StoredSession& session, std::int64_t now_ms);

// The identity token for a backend request (see the top of this file), from the backend's
// configured address.
boost::asio::awaitable<AuthResult<std::string>> refresh_session(lib::AppHandle app);

// The sign-in provider's access token (for Microsoft Graph): the stored one while it has
// more than a minute to live, else the session renewed as above, under the same lock.
// No stored session → SessionExpired.
boost::asio::awaitable<AuthResult<std::string>> access_token(lib::AppHandle app);

// Removes the stored session and emits "auth:session-expired" (called under the lock).
void expire_session(const lib::AppHandle& app);

// Removes the stored session, under the refresh lock.
boost::asio::awaitable<AuthResult<void>> logout(lib::AppHandle app);

// The application's refresh lock (`SessionState::lock_refresh`).
boost::asio::awaitable<RefreshGuard> lock_refresh(lib::AppHandle app);

// Sends a token request (code exchange or refresh) to the authority's token endpoint.
struct TokenReply {
    int status = 0;
    std::string body;
};
boost::asio::awaitable<zel::Result<TokenReply, std::string>> post_token(std::string authority,
                                                                                  std::string form_body);

// The token endpoint's success body (code exchange and refresh). A lifetime (`expires_in`)
// below zero or over ten years is no real one and would overflow the expiry: such a reply
// reads as unreadable, like a body that is not JSON.
inline constexpr std::int64_t max_token_lifetime_s = 10LL * 366 * 24 * 3600;
json::Result<TokenResponse> read_tokens(std::string_view body);
// When the tokens of a reply read by `read_tokens` expire: now + the lifetime, or one hour
// when the reply gave none.
std::int64_t expiry_ms(std::int64_t now, std::optional<std::int64_t> expires_in);

// Tests: empties the in-memory copy.
void forget_cached_session(const lib::AppHandle& app);

// The signed-in session as the source of identity tokens for backend requests.
class SessionTokens final : public backend::IdentityTokens {
public:
    boost::asio::awaitable<zel::Result<std::string, backend::TokenProblem>> identity_token(
        lib::AppHandle app) override;
};

// Registers the session's state and its token source with the application (the setup step
// does it once).
void install(const lib::AppHandle& app);

} // namespace zel::auth
