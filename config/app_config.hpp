#pragma once
// The configuration built into the executable: product identity, the main window,
// the content security policy, the updater's settings, and the backend base URL.
// Nothing here is read from a file at run time, and nothing changes while the program runs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::config {

inline constexpr std::string_view product_name = "ZEL Desktop";
// The version this program was built as (a build setting, "1.0.27" by default).
std::string_view version();
inline constexpr std::string_view app_identifier = "app.zel.desktop";
inline constexpr std::string_view package_name = "zel-desktop";
inline constexpr std::string_view description = "Assistente de reuniões: grava, transcreve e organiza suas reuniões.";

struct Size {
    double width;
    double height;
};

struct WindowSettings {
    std::string label;
    bool create_at_start = true;
    std::string page;  // a path of the interface assets
    std::string title;
    Size inner_size;
    std::optional<Size> min_inner_size;
    std::optional<Size> max_inner_size;
    bool centered = false;
    bool title_bar_overlay = true; // the page fills the whole window
    bool hidden_title = true;
    bool file_drop = false;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool decorations = true, shadow = true;
    bool visible = true, focused = true, focusable = true;
    bool transparent = false, always_on_top = false, all_workspaces = false;
};

// A semantic version: "1.2.3", "1.2.3-beta.2", "1.2.3+build.5". Versions compare by
// precedence: the build part does not count, and a pre-release comes before its release.
struct SemanticVersion {
    unsigned major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release; // the dot-separated identifiers after "-"
    std::string build;                    // after "+"

    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return compare(a, b) == 0; }
    friend bool operator<(const SemanticVersion& a, const SemanticVersion& b) { return compare(a, b) < 0; }
    friend int compare(const SemanticVersion& a, const SemanticVersion& b);
};
std::optional<SemanticVersion> parse_semver(std::string_view text);

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string description;
    std::string package_name;
};

// In development builds `ZEL_UPDATE_ENDPOINT` and `ZEL_UPDATE_PUBKEY` replace the built-in
// endpoint and key (a test's release host and its key); a release build takes neither.
struct UpdaterSettings {
    std::vector<std::string> endpoints; // the release manifest address, one entry
    std::string pubkey;                 // base64 of a minisign public key file; empty: no update installs
    std::string platform = "linux-x86_64";
};

struct SecuritySettings {
    std::string production_policy;
    std::string development_policy;
};

// `backend_url`: an origin (scheme and host, no path, no trailing slash); every backend
// request starts from it.
struct AppConfig {
    std::string backend_url;
};

struct AppContext {
    AppConfig app;
    PackageInfo package;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    UpdaterSettings updater;
    std::string dev_server_url = "http://localhost:1420/";
    std::string build_dir = "../dist";
    std::vector<std::string> packaging_icons;
};

// The configuration build. Throws only on a broken constant (a bug), which ends start-up.
AppContext build_context();

// The context built at start-up (built on first use where start-up did not run, as in tests).
const AppContext& context();
void install_context(AppContext ctx);

// The application configuration. In development builds `ZEL_BACKEND_URL` overrides the
// built-in backend and may name http://127.0.0.1:<port> or http://localhost:<port>.
const AppConfig& app_config();

// Checks a backend origin: https with a host; plain http only for the loopback host and
// only when `allow_loopback_http`. Returns the origin without a trailing slash.
std::optional<std::string> normalize_origin(std::string_view url, bool allow_loopback_http);

// Checks the address of a release manifest: an origin as `normalize_origin` allows, then a path.
bool endpoint_allowed(std::string_view url, bool allow_loopback_http);

// Whether this build honours development settings from the environment.
bool development_build();

// The content security policy for a page served from the interface assets: the production
// policy (the development policy in development builds) with "script-src" extended by the
// script hashes (and the page's inline hashes).
std::string page_policy(std::string_view page_path);

// The domains whose https subdomains the pages may show in frames (the policy's frame-src).
std::vector<std::string_view> frame_domains();

// Whether the pages' policy lets them frame an address of this scheme and host: an https
// subdomain of a frame domain; in development builds also the local machine on any port.
bool frame_allowed(std::string_view scheme, std::string_view host);

// The per-user application data directory: $APPDATA/<id>, else $XDG_DATA_HOME/<id>,
// else $HOME/.local/share/<id>; none when none of them is set.
std::optional<std::filesystem::path> app_data_dir();

// The key that signs plug-in engine packages: base64 of a minisign public key file, a build
// setting (ZEL_PLUGIN_ENGINE_PUBKEY). Development builds take `ZEL_PLUGIN_ENGINE_PUBKEY` from
// the environment in its place (a test's key); release builds never. Empty: no engine installs.
std::string plugin_engine_key();

// Creates a private directory (0700) and its missing parents; true when it exists afterwards.
bool ensure_private_dir(const std::filesystem::path& dir);

} // namespace zel::config
