#include "lib/system_audio.hpp"

#include <gtest/gtest.h>

using zel::lib::OsVersion;

TEST(SystemAudio, VersionParsingAndSupport) {
    struct Case {
        const char* output;
        std::optional<OsVersion> version;
        bool supported;
    };
    const Case cases[] = {
        {"14.2\n", OsVersion{14, 2}, true},
        {"15.0", OsVersion{15, 0}, true},
        {"14.1.2", OsVersion{14, 1}, false},
        {"14", OsVersion{14, 0}, false},
        {"13.6", OsVersion{13, 6}, false},
        {"  +14.+3  ", OsVersion{14, 3}, true},
        {"14.x", OsVersion{14, 0}, false},
        {"ProductVersion", std::nullopt, true},
        {"99999999999.1", std::nullopt, true},
        {"", std::nullopt, true},
        {"-14.2", std::nullopt, true},
    };
    for (const auto& c : cases) {
        auto v = zel::lib::parse_macos_version(c.output);
        EXPECT_EQ(v, c.version) << c.output;
        EXPECT_EQ(zel::lib::system_audio_supported_for(v), c.supported) << c.output;
    }
}

TEST(SystemAudio, UnknownVersionHereCountsAsSupported) {
    // This machine has no "sw_vers": the version is unknown and capture counts as supported.
    EXPECT_FALSE(zel::lib::macos_version().has_value());
    EXPECT_TRUE(zel::lib::version_allows_system_audio());
}
