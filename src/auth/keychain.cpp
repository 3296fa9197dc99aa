/*
 * Stores secret texts under a service and account pair, either through libsecret's blocking calls
 * or in a mutex-guarded map, and default_keychain picks between the two. Both forms keep "no such
 * item" separate from failure, which is why the libsecret methods look at the GError before the
 * returned value. The map form also consults a set of simulated failures before it touches its
 * items.
 */
#include "auth/keychain.hpp"

#include "config/app_config.hpp"

#include <libsecret/secret.h>

#include <cstdlib>

#include <stdexcept>

namespace zel::auth {

namespace {

// Built once on first use and kept for the program's life, so the pointer stays valid. The
// attribute names must match those passed in the calls below, and the null entry ends the list.
// With SECRET_SCHEMA_NONE the schema name takes part in matching too, so renaming it would leave
// existing items unfound.
const SecretSchema* schema() {
    static const SecretSchema s = {
        "app.zel.desktop.Session",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes ownership of the error: the text is copied before g_error_free, and the caller must not
// use the pointer afterwards. A null error or message gives the fallback text.
KeychainError take(GError* error) {
    KeychainError e{error && error->message ? error->message : "erro desconhecido do Secret Service"};
    if (error) g_error_free(error);
    return e;
}

} // namespace

// Each call makes a new object, so two memory keychains share no items.
std::shared_ptr<Keychain> default_keychain() {
    if (config::development_build()) {
        const char* choice = std::getenv("ZEL_KEYCHAIN");
        // The null test comes first because a string_view cannot be built from a null pointer. An
        // unset variable or another value falls through to the Secret Service.
        if (choice && std::string_view(choice) == "memory") return std::make_shared<MemoryKeychain>();
    }
    return std::make_shared<SecretServiceKeychain>();
}

// Lets value() on a failed keychain result throw, with the backend's text unchanged.
void throw_exception_from_error(const KeychainError& e, const boost::source_location&) {
    throw std::runtime_error(e.text);
}

// Blocks the calling thread until the Secret Service answers.
zel::Result<std::optional<std::string>, KeychainError> SecretServiceKeychain::get(std::string_view service,
                                                                                          std::string_view account) {
    // libsecret takes zero-terminated strings, which a string_view does not promise, hence the
    // copies.
    std::string s(service), a(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(),
                                                nullptr);
    // A null secret comes back both for a failure and for a missing item; only the error tells
    // them apart, so it is tested first.
    if (error) return take(error);
    if (!secret) return std::optional<std::string>();
    std::string out(secret);
    // Wipes the buffer before releasing it, so the copy above has to be made first.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(out));
}

zel::Result<void, KeychainError> SecretServiceKeychain::set(std::string_view service,
                                                                      std::string_view account,
                                                                      std::string_view secret) {
    std::string s(service), a(account), v(secret);
    // The label is what keyring programs display; lookups go by the attributes, not by it.
    std::string label = s + " " + a;
    GError* error = nullptr;
    // An item with the same attributes is replaced. The null after the secret means no
    // cancellation, and the last one ends the attribute list.
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), v.c_str(), nullptr,
                                             &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error) return take(error);
    // Covers a refusal that came without a GError.
    if (!ok) return KeychainError{"Secret Service não gravou o item"};
    return {};
}

zel::Result<bool, KeychainError> SecretServiceKeychain::remove(std::string_view service,
                                                                         std::string_view account) {
    std::string s(service), a(account);
    GError* error = nullptr;
    gboolean removed =
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
    if (error) return take(error);
    // With errors ruled out, FALSE means that nothing matched.
    return removed != FALSE;
}

// The caller must already hold mutex_, which is not recursive, so locking here would deadlock.
// After fail(Op::Get) the entry {Get, "*"} fails reads of every account, while fail(Op::Set, "a")
// fails only writes to "a". The service plays no part.
bool MemoryKeychain::failing(Op op, std::string_view account) const {
    return failures_.count({op, "*"}) || failures_.count({op, std::string(account)});
}

zel::Result<std::optional<std::string>, KeychainError> MemoryKeychain::get(std::string_view service,
                                                                                   std::string_view account) {
    std::lock_guard lock(mutex_);
    // Tested before the lookup, so even a stored item cannot be read while the failure is on.
    if (failing(Op::Get, account)) return KeychainError{"falha simulada ao ler"};
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
}

zel::Result<void, KeychainError> MemoryKeychain::set(std::string_view service, std::string_view account,
                                                               std::string_view secret) {
    std::lock_guard lock(mutex_);
    // Returning before the assignment leaves the earlier value in place, as a failed write should
    // in a test.
    if (failing(Op::Set, account)) return KeychainError{"falha simulada ao gravar"};
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
}

zel::Result<bool, KeychainError> MemoryKeychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    if (failing(Op::Remove, account)) return KeychainError{"falha simulada ao apagar"};
    // erase returns the number of entries removed, here 0 or 1, so a second removal gives false.
    return items_.erase({std::string(service), std::string(account)}) > 0;
}

void MemoryKeychain::fail(Op op, std::string account) {
    std::lock_guard lock(mutex_);
    failures_.insert({op, std::move(account)});
}

// Clears the failures of all operations and accounts at once; the items stay.
void MemoryKeychain::heal() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

// Returns a copy made under the lock, so later writes do not change what the test holds.
std::map<std::string, std::string> MemoryKeychain::items(std::string_view service) const {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : items_)
        if (key.first == service) out[key.second] = value;
    return out;
}

// Skips the failure check, so a test can place an item even while Op::Set is made to fail.
void MemoryKeychain::put(std::string_view service, std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex_);
    items_[{std::string(service), std::string(account)}] = std::string(secret);
}

} // namespace zel::auth
