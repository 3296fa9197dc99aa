#pragma once
// Secret storage for the stored session: items named by (service, account) holding a text.
//
// Real runs use the Secret Service (libsecret, the user's default collection); unit tests
// give the application's session a `MemoryKeychain` (auth::set_keychain, auth/session.hpp);
// development builds run with ZEL_KEYCHAIN=memory keep the session in memory only (local
// runs, end-to-end tests). Every backend tells a missing item (an empty optional, or `false`
// from `remove`) apart from a failure (`KeychainError`).
#include "domain/result.hpp"
#include <boost/system/result.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace zel::auth {

struct KeychainError {
    KeychainError() = default;
    explicit KeychainError(std::string t) : text(std::move(t)) {}
    std::string text; // the backend's own description
};

[[noreturn]] void throw_exception_from_error(const KeychainError& e, const boost::source_location& loc);

class Keychain {
public:
    virtual ~Keychain() = default;
    // The item's text, or none when there is no such item.
    virtual zel::Result<std::optional<std::string>, KeychainError> get(std::string_view service,
                                                                               std::string_view account) = 0;
    // Adds or replaces the item.
    virtual zel::Result<void, KeychainError> set(std::string_view service, std::string_view account,
                                                           std::string_view secret) = 0;
    // Removes the item; false when there was none.
    virtual zel::Result<bool, KeychainError> remove(std::string_view service, std::string_view account) = 0;
};

// Secret Service items with the attributes "service" and "account".
class SecretServiceKeychain final : public Keychain {
public:
    zel::Result<std::optional<std::string>, KeychainError> get(std::string_view service,
                                                                       std::string_view account) override;
    zel::Result<void, KeychainError> set(std::string_view service, std::string_view account,
                                                   std::string_view secret) override;
    zel::Result<bool, KeychainError> remove(std::string_view service, std::string_view account) override;
};

// An in-memory keychain for tests, with failures that a test can switch on per operation
// and account.
class MemoryKeychain final : public Keychain {
public:
    enum class Op { Get, Set, Remove };

    zel::Result<std::optional<std::string>, KeychainError> get(std::string_view service,
                                                                       std::string_view account) override;
    zel::Result<void, KeychainError> set(std::string_view service, std::string_view account,
                                                   std::string_view secret) override;
    zel::Result<bool, KeychainError> remove(std::string_view service, std::string_view account) override;

    // Makes every `op` on `account` fail until `heal` (account "*" matches all).
    void fail(Op op, std::string account = "*");
    void heal();
    // Direct access for tests: (account → text) of one service.
    std::map<std::string, std::string> items(std::string_view service) const;
    void put(std::string_view service, std::string_view account, std::string_view secret);

private:
    bool failing(Op op, std::string_view account) const;
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::set<std::pair<Op, std::string>> failures_;
};

// The keychain of a new session state: the Secret Service, or in development builds with
// ZEL_KEYCHAIN=memory a store that lives as long as the application.
std::shared_ptr<Keychain> default_keychain();

} // namespace zel::auth
