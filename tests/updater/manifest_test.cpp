/*
 * Hands update manifests to read_manifest as JSON text and checks which ones are offered as a
 * release and why the others are not. entry() writes the object for one platform and
 * with_version() a complete manifest around it, so a case can change one spot of a good manifest.
 * Whether plain http to the own machine is accepted is a setting kept in backend, outside these
 * tests, so each test turns it off before reading anything.
 */
#include "backend/http.hpp"
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zel::updater {
namespace {

using Why = NoRelease::Why;

// Must match the key written out in with_version(); with a different one those manifests would end
// in NoPlatform.
constexpr const char* platform = "linux-x86_64";

// The values are pasted in without JSON escaping, so a quote or backslash in either would break
// the text.
std::string entry(const char* url = "https://releases.zel.app/zel-desktop-1.0.28.tar.gz",
                  const char* signature = "untrusted comment: x") {
    return std::string(R"({"url":")") + url + R"(","signature":")" + signature + R"("})";
}

std::string with_version(const std::string& version) {
    // The closing "}}" ends the platforms object and then the manifest; entry() has already closed
    // its own.
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2025-05-02T12:00:00Z","platforms":{"linux-x86_64":)" +
           entry() + "}}";
}

TEST(Manifest, WhatItTakesToOfferARelease) {
    backend::set_loopback_http_allowed(false);
    // Dereferenced without a check, so the text must be a full semantic version; "1.0" would not
    // parse.
    const auto running = *config::parse_semver("1.0.27");
    struct Case {
        const char* name;
        std::string text;
        std::optional<Why> why; // none: offered
    };
    // Notes may be missing or null, but a number makes the whole manifest Unreadable; a null
    // platform counts as absent, while one of the wrong type is a BadEntry. An offer doesn't mean
    // that the signature is valid: it only has to be there and not be empty. Against 1.0.27,
    // "1.0.27+build.9" is equal because build metadata doesn't count, "1.0.27-rc.1" is older than
    // its release, and "1.0.28-beta.1" is newer although it is a pre-release.
    const Case cases[] = {
        {"newer", with_version("1.0.28"), std::nullopt},
        {"notes and date left out", R"({"version":"1.0.28","platforms":{"linux-x86_64":)" + entry() + "}}", std::nullopt},
        {"notes null", R"({"version":"1.0.28","notes":null,"platforms":{"linux-x86_64":)" + entry() + "}}", std::nullopt},
        {"signature as base64", R"({"version":"1.0.28","platforms":{"linux-x86_64":)" + entry("https://r/p.tgz", "dW50cnVzdGVk") + "}}",
         std::nullopt},
        {"not JSON", "<html>", Why::Unreadable},
        {"not an object", "[1]", Why::Unreadable},
        {"no version", R"({"platforms":{"linux-x86_64":)" + entry() + "}}", Why::Unreadable},
        {"version not a text", R"({"version":1,"platforms":{"linux-x86_64":)" + entry() + "}}", Why::Unreadable},
        {"version not semantic", with_version("1.0"), Why::Unreadable},
        {"version with a v", with_version("v1.0.28"), Why::Unreadable},
        {"notes not a text", R"({"version":"1.0.28","notes":5,"platforms":{"linux-x86_64":)" + entry() + "}}", Why::Unreadable},
        {"no platforms", R"({"version":"1.0.28"})", Why::Unreadable},
        {"platforms not an object", R"({"version":"1.0.28","platforms":[]})", Why::Unreadable},
        {"another platform only", R"({"version":"1.0.28","platforms":{"darwin-x86_64":)" + entry() + "}}", Why::NoPlatform},
        {"our platform null", R"({"version":"1.0.28","platforms":{"linux-x86_64":null}})", Why::NoPlatform},
        {"entry without url", R"({"version":"1.0.28","platforms":{"linux-x86_64":{"signature":"s"}}})", Why::BadEntry},
        {"entry without signature", R"({"version":"1.0.28","platforms":{"linux-x86_64":{"url":"https://r/p"}}})", Why::BadEntry},
        {"empty signature", R"({"version":"1.0.28","platforms":{"linux-x86_64":)" + entry("https://r/p", "") + "}}", Why::BadEntry},
        {"entry not an object", R"({"version":"1.0.28","platforms":{"linux-x86_64":"https://r/p"}})", Why::BadEntry},
        {"plain http package", R"({"version":"1.0.28","platforms":{"linux-x86_64":)" + entry("http://releases.zel.app/p") + "}}",
         Why::BadEntry},
        {"loopback http outside tests", R"({"version":"1.0.28","platforms":{"linux-x86_64":)" + entry("http://127.0.0.1:9/p") + "}}",
         Why::BadEntry},
        {"older", with_version("1.0.26"), Why::NotNewer},
        {"the same", with_version("1.0.27"), Why::NotNewer},
        {"the same with build metadata", with_version("1.0.27+build.9"), Why::NotNewer},
        {"a pre-release of the running version", with_version("1.0.27-rc.1"), Why::NotNewer},
        {"a pre-release of the next version", with_version("1.0.28-beta.1"), std::nullopt},
        {"a much older major", with_version("0.99.99"), Why::NotNewer},
    };
    for (const auto& c : cases) {
        auto got = read_manifest(c.text, platform, running);
        if (!c.why) {
            // The message is built only when the check fails, so error() is not read on a manifest
            // that was accepted.
            ASSERT_TRUE(got) << c.name << ": " << got.error().message();
        } else {
            // Has to stop the test here, because the next line reads an error that an accepted
            // manifest doesn't have.
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error().why, *c.why) << c.name << ": " << got.error().message();
        }
    }
}

TEST(Manifest, ReadsTheReleaseForThisPlatform) {
    backend::set_loopback_http_allowed(false);
    auto got = read_manifest(with_version("1.0.28"), platform, *config::parse_semver("1.0.27"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->version, "1.0.28");
    EXPECT_EQ(got->notes, "n");
    EXPECT_EQ(got->pub_date, "2025-05-02T12:00:00Z");
    // The address and signature are entry()'s defaults, and must come through unchanged.
    EXPECT_EQ(got->url, "https://releases.zel.app/zel-desktop-1.0.28.tar.gz");
    EXPECT_EQ(got->signature, "untrusted comment: x");
}

TEST(Manifest, PreReleasesFollowPrecedence) {
    backend::set_loopback_http_allowed(false);
    struct Case {
        const char* running;
        const char* offered;
        bool offered_newer;
    };
    // Numeric parts compare as numbers, so beta.10 follows beta.2, where a comparison as text
    // would put it first. Words compare by letter, alpha before beta before rc, and a release
    // comes after all its pre-releases.
    const Case cases[] = {
        {"1.0.28-beta.1", "1.0.28-beta.2", true},  {"1.0.28-beta.2", "1.0.28-beta.10", true},
        {"1.0.28-beta.1", "1.0.28", true},         {"1.0.28-beta.1", "1.0.28-alpha", false},
        {"1.0.28-rc.1", "1.0.28-beta.9", false},   {"1.0.28", "1.0.28-rc.1", false},
    };
    for (const auto& c : cases) {
        auto got = read_manifest(with_version(c.offered), platform, *config::parse_semver(c.running));
        // Checks only whether there is an offer, not the reason; the manifests differ in nothing
        // but the version, so the version decides.
        EXPECT_EQ(got.has_value(), c.offered_newer) << c.running << " → " << c.offered;
    }
}

} // namespace
} // namespace zel::updater
