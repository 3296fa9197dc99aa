#pragma once
// The stored session and the identity token.
//
// The session lives in the keychain (service = the application identifier): an anchor item
// "entra-session" holding the number of pieces, and items "entra-session.0", … holding
// consecutive runs of the session's JSON text (this program writes one piece). A
// process-wide in-memory copy spares the keychain on the fast path.
//
//   auto token = co_await auth::refresh_session();   // the identity token for a request
//   auto who = auth::current_session();               // {name, email} or none; no network
//
// `refresh_session` renews the id token at the sign-in provider when a minute or less
// is left, one renewal at a time for the whole process (waiters queue in arrival order and
// take the renewed token). Only a refused renewal ends a session: it is removed and
// "auth:session-expired" is emitted. Sign-in and `logout` write under the same lock.
#include "auth/error.hpp"
#include "auth/types.hpp"
#include "backend/api.hpp"
#include "domain/records.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zel::lib {
class AppHandle;
}

namespace zel::auth {

using domain::Session;

inline constexpr std::string_view anchor_account = "entra-session";

// The account rule: the address, lower-cased, ends with "@" + the organisation's domain.
bool is_allowed_domain(std::string_view email);

std::int64_t now_ms();

// Keychain access (synchronous).
AuthResult<std::optional<StoredSession>> load_stored();
AuthResult<void> save_stored(const StoredSession& session);
AuthResult<void> clear_stored();
AuthResult<void> delete_entry(std::string_view account);
AuthResult<std::optional<StoredSession>> cached_stored();
AuthResult<std::optional<Session>> current_session();

// The session's JSON text as stored (compact, keys in declared order).
std::string stored_text(const StoredSession& session);

// Claims of an id token; the reason text on failure.
boost::system::result<IdTokenClaims, std::string> read_claims(std::string_view id_token);
// The same, logging a failure and answering `IdToken`.
AuthResult<IdTokenClaims> decode_id_token(std::string_view id_token);
// Whether the session's id token has more than 60 s to live.
bool id_fresh(const StoredSession& session);

// The identity token for a backend request (see the top of this file).
boost::asio::awaitable<AuthResult<std::string>> refresh_session(std::string backend_base);
boost::asio::awaitable<AuthResult<std::string>> refresh_session();
// The same, for callers that hold the application handle (the base URL is the configured one).
boost::asio::awaitable<AuthResult<std::string>> refresh_session(const lib::AppHandle& app);

// The sign-in provider's access token (for Microsoft Graph): the stored one while it has
// more than a minute to live, else the session renewed as above, under the same lock.
// No stored session → SessionExpired.
boost::asio::awaitable<AuthResult<std::string>> access_token();

// Removes the stored session and emits "auth:session-expired" (called under the lock).
void expire_session();

// Removes the stored session, under the refresh lock.
boost::asio::awaitable<AuthResult<void>> logout();

// The process-wide refresh lock: FIFO, asynchronous. Held while the guard lives.
class RefreshGuard {
public:
    RefreshGuard() = default;
    RefreshGuard(RefreshGuard&& other) noexcept : held_(std::exchange(other.held_, false)) {}
    RefreshGuard& operator=(RefreshGuard&&) = delete;
    ~RefreshGuard();

private:
    friend boost::asio::awaitable<RefreshGuard> lock_refresh();
    bool held_ = false;
};
boost::asio::awaitable<RefreshGuard> lock_refresh();

// Sends a token request (code exchange or refresh) to the authority's token endpoint.
struct TokenReply {
    int status = 0;
    std::string body;
};
boost::asio::awaitable<boost::system::result<TokenReply, std::string>> post_token(std::string authority,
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
void forget_cached_session();

// The signed-in session as the source of identity tokens for backend requests.
class SessionTokens final : public backend::IdentityTokens {
public:
    boost::asio::awaitable<boost::system::result<std::string, backend::TokenProblem>> identity_token() override;
};

// Registers the session's token source with the application (the setup step does it once).
void install(const lib::AppHandle& app);

} // namespace zel::auth
