#pragma once
// The release manifest the release host publishes:
//
//   {"version": "1.0.28", "notes": "…", "pub_date": "2025-05-02T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…/zel-desktop-1.0.28.tar.gz",
//                                   "signature": "<the .minisig text, or its base64>"}}}
//
// `version` and `platforms` are required; `notes` and `pub_date` are texts when present.
#include "config/app_config.hpp"
#include "domain/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zel::updater {

// A release this program may install: newer than the running version, for its platform.
struct Release {
    std::string version; // as the manifest writes it
    config::SemanticVersion semver;
    std::string notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

// Why a manifest offers nothing to install.
struct NoRelease {
    enum class Why { Unreadable, NoPlatform, BadEntry, NotNewer };
    Why why = Why::Unreadable;
    std::string detail;

    std::string message() const;
};

[[noreturn]] void throw_exception_from_error(const NoRelease& e, const boost::source_location& loc);

// Reads the manifest for `platform`; a release only when strictly newer than `running`.
// The package address must be one the HTTP client may fetch (https).
[[nodiscard]] zel::Result<Release, NoRelease> read_manifest(std::string_view text, std::string_view platform,
                                                            const config::SemanticVersion& running);

} // namespace zel::updater
