#pragma once
// The updater: asks the release host whether a newer version exists, and installs it.
//
//   auto updater = std::make_shared<Updater>(running_installation(), Settings::from_config());
//   auto release = co_await updater->check();                    // none: nothing to offer (logged)
//   auto done = co_await updater->download_and_install(app, "1.0.28");
//
// Installing: the package is streamed to a private file beside the installation with the
// dialog's progress events ("updater:progress"), its minisign signature checked on the way
// with the configured public key, and only then unpacked into a fresh folder beside the
// installation and swapped in (installation.hpp). The signed trusted comment must name the
// offered version ("version:1.0.28"), so an older package signed with the same key cannot
// stand in for a newer one. Any failure leaves the installed program as it was.
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/event.hpp"
#include "unpack/unpack.hpp"
#include "updater/error.hpp"
#include "updater/installation.hpp"
#include "updater/manifest.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::updater {

// "Started" {contentLength}, "Progress" {chunkLength}, "Finished", as the dialog reads them.
inline constexpr lib::Event<nlohmann::ordered_json> progress_event{"updater:progress"};
inline constexpr std::string_view progress_payload_ts =
    "{ event: \"Started\"; data: { contentLength: number } } | { event: \"Progress\"; data: { chunkLength: number } } "
    "| { event: \"Finished\" }";

struct Limits {
    std::uint64_t manifest_bytes = 1ull << 20;
    std::uint64_t package_bytes = 512ull << 20;
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds idle{30'000};      // no byte for this long ends the download
    std::chrono::milliseconds total{20 * 60'000}; // the whole download
    unpack::Limits unpack{.total_bytes = 2ull << 30, .entry_bytes = 1ull << 30, .entries = 1'000};
};

struct Settings {
    std::string endpoint;   // the release manifest
    std::string public_key; // what every package must be signed with; empty: nothing installs
    std::string platform = "linux-x86_64";
    std::string running_version;
    std::vector<std::string> package_files; // what the package holds beside the program (installed_files.hpp)
    Limits limits;

    // From the embedded configuration.
    static Settings from_config();
};

class Updater {
public:
    Updater(Installation installation, Settings settings);

    // A newer release for this platform, or none: no key configured, nothing newer, the
    // version that already failed to start here, or any failure (each logged once as a
    // warning). The release found is kept for `download_and_install`.
    boost::asio::awaitable<std::optional<Release>> check();

    // Downloads, verifies and installs the release that `check` found (the one named
    // `version`, when given); checks again when none was found yet or the last try failed.
    boost::asio::awaitable<UpdaterResult<void>> download_and_install(lib::AppHandle app,
                                                                      std::optional<std::string> version);

    const Installation& installation() const { return installation_; }
    const Settings& settings() const { return settings_; }
    // The version swapped in during this run, waiting to start.
    std::optional<std::string> installed_version() const;

private:
    boost::asio::awaitable<UpdaterResult<void>> install(lib::AppHandle app, Release release);

    Installation installation_;
    Settings settings_;
    std::atomic<bool> busy_{false};
    mutable std::mutex mutex_;
    std::optional<Release> found_;
    std::optional<std::string> installed_;
};

// The answer of the "check" command: {"version", "currentVersion", "notes", "pubDate"}.
nlohmann::ordered_json release_json(const Release& release, std::string_view running_version);

// The rows of the window shell's "updater" service ("plugin:updater|check",
// "plugin:updater|download_and_install"), for shell::add_service_rows; they use the managed
// Updater.
const std::vector<lib::Command>& service_rows();

} // namespace zel::updater
