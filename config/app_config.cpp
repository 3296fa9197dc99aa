/*
 * Assembles the program's built-in configuration from compile-time macros and constants, and holds
 * the text rules for versions, origins and frame addresses. build_context() fills one AppContext
 * and throws when an embedded value is malformed. The result sits in a mutex-guarded slot, filled
 * by install_context() or by the first context() call. page_policy() later takes a security policy
 * from that slot and adds the script hashes of the interface assets. Overrides of built-in values
 * come from the environment only where development_build() is true.
 */
#include "config/app_config.hpp"

#include "config/assets.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#ifndef ZEL_BACKEND_URL_DEFAULT
#define ZEL_BACKEND_URL_DEFAULT "https://api.zel.app"
#endif
#ifndef ZEL_UPDATE_ENDPOINT
#define ZEL_UPDATE_ENDPOINT "https://releases.zel.app/releases/latest.json"
#endif
#ifndef ZEL_UPDATE_PUBKEY
#define ZEL_UPDATE_PUBKEY ""
#endif
#ifndef ZEL_PLUGIN_ENGINE_PUBKEY
#define ZEL_PLUGIN_ENGINE_PUBKEY ""
#endif
#ifndef ZEL_FRAME_HOST_WEB
// Has to be a string literal, since production_policy() joins it to its neighbours at compile
// time. frame_domains() returns the same value, which keeps frame_allowed() in step with the
// policy text.
#define ZEL_FRAME_HOST_WEB "app.zel.app"
#endif
#ifndef ZEL_FRAME_HOST_DOMAIN
#define ZEL_FRAME_HOST_DOMAIN "zel.app"
#endif

namespace zel::config {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// frame-src has to stay the last directive: the development policy appends its loopback sources to
// the end of this string, where they would join whatever directive came last. page_policy() also
// searches for the exact text "script-src 'self'", so other wording there would leave the hashes
// out.
std::string production_policy() {
    return std::string("default-src 'self'; ") + "img-src 'self' data: asset: http://asset.localhost https:; " +
           "style-src 'self' 'unsafe-inline'; " + "font-src 'self' data:; " + "script-src 'self'; " +
           "connect-src 'self' ipc: http://ipc.localhost; " + "frame-src https://*." ZEL_FRAME_HOST_WEB +
           " https://*." ZEL_FRAME_HOST_DOMAIN;
}

WindowSettings main_window_settings() {
    WindowSettings w;
    w.label = "main";
    w.page = "index.html";
    w.title = "Velmora OS";
    w.inner_size = {1180, 760};
    w.min_inner_size = Size{900, 600};
    return w;
}

std::mutex context_mutex;
std::optional<AppContext>& context_slot() {
    static std::optional<AppContext> slot;
    return slot;
}

} // namespace

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Identifiers of a pre-release or build part: non-empty runs of [0-9A-Za-z-] between dots;
// numeric pre-release identifiers carry no leading zero.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool numeric_rule) {
    std::vector<std::string> out;
    for (;;) {
        // In "beta.2" the dot is at 4, giving "beta" and then "2". A doubled or trailing dot
        // leaves an empty part, which refuses the whole text, as does empty input.
        auto dot = text.find('.');
        auto part = text.substr(0, dot);
        if (part.empty()) return std::nullopt;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return std::nullopt;
        if (numeric_rule && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        text.remove_prefix(dot + 1);
    }
}

// Numeric identifiers compare by value (no leading zeros: longer is larger), before any
// alphanumeric one; alphanumeric ones compare as ASCII text.
int compare_identifier(std::string_view a, std::string_view b) {
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
        // "9" against "10" is settled by length, without conversion, so identifiers too long for
        // an integer type still order by value.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (na != nb) return na ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace

// Peels the text from the right: "1.2.3-beta.2+build.5" first loses "build.5", then "beta.2", and
// the rest must be exactly three numbers. The plus is handled first because a build part may
// itself hold a dash, as in "1.0.0+a-b", which must not be read as a pre-release.
std::optional<SemanticVersion> parse_semver(std::string_view text) {
    SemanticVersion v;
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre_release = std::move(*pre);
        text = text.substr(0, dash);
    }
    unsigned* parts[] = {&v.major, &v.minor, &v.patch};
    std::size_t i = 0;
    for (int k = 0; k < 3; ++k) {
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        if (text[i] == '0' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
            return std::nullopt; // no leading zeros
        unsigned long long n = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            n = n * 10 + static_cast<unsigned>(text[i] - '0');
            // Checked after each digit, so n is at most 0xffffffff before the next multiplication
            // and the product cannot wrap.
            if (n > 0xffffffffULL) return std::nullopt;
            ++i;
        }
        *parts[k] = static_cast<unsigned>(n);
        if (k < 2) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return v;
}

// Build parts are ignored, so operator== holds for "1.0.0+a" and "1.0.0+b". In ascending order:
// 1.0.0-beta, 1.0.0-beta.2, 1.0.0-beta.11, 1.0.0.
int compare(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A release ranks above its pre-releases.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() == b.pre_release.empty()) return 0;
        return a.pre_release.empty() ? 1 : -1;
    }
    for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
        if (int c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

bool development_build() {
#ifdef ZEL_DEV_BUILD
    return true;
#else
    return false;
#endif
}

AppContext build_context() {
    AppContext ctx;
    // 1-2: identity and the one configured window.
    ctx.windows.push_back(main_window_settings());
    // 3: the two policies.
    ctx.security.production_policy = production_policy();
    ctx.security.development_policy = [] {
        auto p = production_policy();
        return p + " http://localhost:* http://127.0.0.1:*";
    }();
    // 4-5: development server, build directory, packaging icons.
    ctx.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
    // 7: the updater's settings.
    ctx.updater.endpoints = {ZEL_UPDATE_ENDPOINT};
    ctx.updater.pubkey = ZEL_UPDATE_PUBKEY;
    if (development_build()) {
        // A test's release host and the key its packages are signed with.
        if (auto over = env("ZEL_UPDATE_ENDPOINT"); !over.empty()) {
            // A malformed override throws instead of falling back, so a mistyped test address does
            // not end up at the built-in host.
            if (!endpoint_allowed(over, true))
                throw std::runtime_error("ZEL_UPDATE_ENDPOINT inválida: use https://host/caminho ou http://127.0.0.1:porta/caminho");
            ctx.updater.endpoints = {over};
        }
        if (auto over = env("ZEL_UPDATE_PUBKEY"); !over.empty()) ctx.updater.pubkey = over;
    }
    // 8: the application configuration.
    ctx.app.backend_url = [] {
        // The built-in address is checked even when an override replaces it, and plain http is
        // refused for it.
        auto built_in = normalize_origin(ZEL_BACKEND_URL_DEFAULT, false);
        if (!built_in) throw std::runtime_error("backend_url embutida inválida");
        if (development_build()) {
            auto over = env("ZEL_BACKEND_URL");
            if (!over.empty()) {
                if (auto ok = normalize_origin(over, true)) return *ok;
                throw std::runtime_error("ZEL_BACKEND_URL inválida: use https://host ou http://127.0.0.1:porta");
            }
        }
        return *built_in;
    }();
    // 10: package information.
    auto semver = parse_semver(version());
    if (!semver) throw std::runtime_error("versão embutida inválida");
    ctx.package = PackageInfo{std::string(product_name), *semver, std::string(description), std::string(package_name)};
    return ctx;
}

void install_context(AppContext ctx) {
    std::lock_guard lock(context_mutex);
    context_slot() = std::move(ctx);
}

// Builds under the lock, so two first callers cannot both build. build_context() must not call
// context() or app_config(), because std::mutex is not recursive. If the build throws, the slot
// stays empty and the next call tries again.
const AppContext& context() {
    std::lock_guard lock(context_mutex);
    if (!context_slot()) context_slot() = build_context();
    return *context_slot();
}

const AppConfig& app_config() { return context().app; }

std::optional<std::string> normalize_origin(std::string_view url, bool allow_loopback_http) {
    std::string_view rest;
    bool https = false;
    if (url.starts_with("https://")) {
        https = true;
        rest = url.substr(8);
    } else if (url.starts_with("http://")) {
        rest = url.substr(7);
    } else {
        return std::nullopt;
    }
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    // Trailing slashes are already gone, so a slash found here means a path. Refusing "@" keeps
    // out user information, which the host split below does not handle.
    if (rest.empty() || rest.find_first_of("/?#@ \\") != std::string_view::npos) return std::nullopt;
    auto host = rest.substr(0, rest.rfind(':') == std::string_view::npos ? rest.size() : rest.rfind(':'));
    if (rest.find(':') != std::string_view::npos) {
        auto port = rest.substr(rest.rfind(':') + 1);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
    }
    if (host.empty()) return std::nullopt;
    if (!https) {
        if (!allow_loopback_http || (host != "127.0.0.1" && host != "localhost")) return std::nullopt;
    }
    return std::string(url.substr(0, (https ? 8 : 7) + rest.size()));
}

bool endpoint_allowed(std::string_view url, bool allow_loopback_http) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return false;
    auto path_at = url.find('/', scheme_end + 3);
    if (path_at == std::string_view::npos) return false;
    if (url.find_first_of(" \\#") != std::string_view::npos) return false;
    return normalize_origin(url.substr(0, path_at), allow_loopback_http).has_value();
}

std::vector<std::string_view> frame_domains() { return {ZEL_FRAME_HOST_WEB, ZEL_FRAME_HOST_DOMAIN}; }

// The length test demands at least one character before the dot, and the dot test a label
// boundary. For the domain "zel.app", "a.zel.app" passes (9 > 8, dot at index 1), while "zel.app"
// is too short and "notzel.app" has a "t" where the dot must be.
bool frame_allowed(std::string_view scheme, std::string_view host) {
    if (scheme == "https") {
        for (auto domain : frame_domains())
            if (host.size() > domain.size() + 1 && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.')
                return true;
    }
    // The development policy's sources: any port of the local machine, over http or https.
    return development_build() && (scheme == "http" || scheme == "https") && (host == "localhost" || host == "127.0.0.1");
}

// The hashes go right after 'self' inside script-src, each led by its own space. The policy is
// edited as a copy, so the stored context stays as it was.
std::string page_policy(std::string_view page_path) {
    const auto& assets = interface_assets();
    std::string extra;
    for (auto* h : assets.script_hashes()) {
        extra += ' ';
        extra += h;
    }
    for (auto* h : assets.inline_hashes(page_path)) {
        extra += ' ';
        extra += h;
    }
    // Development builds frame pages of the local machine too (a test's own plug-in site).
    auto policy = development_build() ? context().security.development_policy : context().security.production_policy;
    if (extra.empty()) return policy;
    const std::string directive = "script-src 'self'";
    auto at = policy.find(directive);
    if (at != std::string::npos) policy.insert(at + directive.size(), extra);
    return policy;
}

std::optional<std::filesystem::path> app_data_dir() {
    const auto id = std::string(app_identifier);
    if (auto v = env("APPDATA"); !v.empty()) return std::filesystem::path(v) / id;
    if (auto v = env("XDG_DATA_HOME"); !v.empty()) return std::filesystem::path(v) / id;
    if (auto v = env("HOME"); !v.empty()) return std::filesystem::path(v) / ".local" / "share" / id;
    return std::nullopt;
}

std::string plugin_engine_key() {
    if (development_build()) {
        if (const char* over = std::getenv("ZEL_PLUGIN_ENGINE_PUBKEY"); over && *over) return over;
    }
    return ZEL_PLUGIN_ENGINE_PUBKEY;
}

bool ensure_private_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::is_directory(dir, ec)) return true;
    // Parents are created with the usual mode; the directory itself is private.
    if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
    // EEXIST is no failure here, as another process may have made the directory since the first
    // check; the last line then tells a directory from a file of the same name. A failure to
    // create the parents shows up here too, because mkdir needs an existing parent.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(dir, ec);
}

} // namespace zel::config
