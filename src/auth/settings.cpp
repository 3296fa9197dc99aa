/*
 * Resolves the sign-in settings anew on each call: a value given to a setter wins, then in
 * development builds the environment, then the compiled-in default. The provider and graph
 * addresses also try a loopback backend before their default. One mutex guards the overrides and
 * the time-out, and it is released before the environment is read. Both addresses lose their
 * trailing slashes, which the authority check relies on.
 */
#include "auth/settings.hpp"

#include "config/app_config.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#ifndef ZEL_ALLOWED_EMAIL_DOMAIN
#define ZEL_ALLOWED_EMAIL_DOMAIN "zel.app"
#endif
#ifndef ZEL_AUTH_PROVIDER_URL_DEFAULT
#define ZEL_AUTH_PROVIDER_URL_DEFAULT "https://login.microsoftonline.com"
#endif
#ifndef ZEL_GRAPH_URL_DEFAULT
#define ZEL_GRAPH_URL_DEFAULT "https://graph.microsoft.com/v1.0"
#endif

namespace zel::auth {

namespace {

std::mutex mutex;
std::optional<std::string> domain_override;
std::optional<std::string> graph_override;
std::optional<std::string> provider_override;
std::chrono::milliseconds timeout{5 * 60 * 1000};

// An unset variable and one set to nothing both come back empty, so callers need a single test to
// move on to their next source.
std::string dev_env(const char* name) {
    if (!config::development_build()) return {};
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The fake backend's origin when development runs point ZEL_BACKEND_URL at a loopback http
// origin; empty otherwise. The fake also plays the sign-in provider and the calendar, so
// such a run never sends a test token to an outside host.
std::string loopback_backend() {
    auto backend = dev_env("ZEL_BACKEND_URL");
    if (backend.rfind("http://127.0.0.1:", 0) == 0 || backend.rfind("http://localhost:", 0) == 0) return backend;
    return {};
}

} // namespace

std::string normalize_domain(std::string_view domain) {
    std::string out;
    if (domain.empty() || domain.front() != '@') out += '@';
    // The cast keeps a negative char out of tolower, where it would be undefined behaviour.
    for (char c : domain) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string allowed_domain() {
    {
        std::lock_guard lock(mutex);
        if (domain_override) return *domain_override;
    }
    auto env = dev_env("ZEL_ALLOWED_DOMAIN");
    return normalize_domain(env.empty() ? std::string(ZEL_ALLOWED_EMAIL_DOMAIN) : env);
}

std::string graph_base_url() {
    {
        std::lock_guard lock(mutex);
        if (graph_override) return *graph_override;
    }
    std::string url = dev_env("ZEL_GRAPH_URL");
    if (url.empty()) {
        if (auto fake = loopback_backend(); !fake.empty()) {
            while (!fake.empty() && fake.back() == '/') fake.pop_back();
            url = fake + "/graph/v1.0";
        }
    }
    if (url.empty()) url = ZEL_GRAPH_URL_DEFAULT;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string provider_url() {
    {
        std::lock_guard lock(mutex);
        if (provider_override) return *provider_override;
    }
    auto url = dev_env("ZEL_AUTH_PROVIDER_URL");
    if (url.empty()) url = loopback_backend();
    if (url.empty()) url = ZEL_AUTH_PROVIDER_URL_DEFAULT;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

bool authority_allowed(std::string_view authority) {
    auto provider = provider_url();
    if (authority.size() < provider.size() || authority.substr(0, provider.size()) != provider) return false;
    return authority.size() == provider.size() || authority[provider.size()] == '/';
}

std::string backend_base_url() { return config::app_config().backend_url; }

std::chrono::milliseconds login_timeout() {
    std::lock_guard lock(mutex);
    return timeout;
}

void set_allowed_domain(std::string_view domain) {
    std::lock_guard lock(mutex);
    domain_override = normalize_domain(domain);
}

void set_graph_base_url(std::string url) {
    std::lock_guard lock(mutex);
    while (!url.empty() && url.back() == '/') url.pop_back();
    // An empty string still counts as an override, and no setter brings the default back.
    graph_override = std::move(url);
}

void set_provider_url(std::string url) {
    std::lock_guard lock(mutex);
    while (!url.empty() && url.back() == '/') url.pop_back();
    provider_override = std::move(url);
}

void set_login_timeout(std::chrono::milliseconds t) {
    std::lock_guard lock(mutex);
    timeout = t;
}

} // namespace zel::auth
