// The core's one base64 codec: standard alphabet, canonical padding, nothing else accepted.
#include "lib/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::lib {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Base64, RoundTripOfEveryLengthUpToSixtyFour) {
    Bytes bytes;
    for (int n = 0; n <= 64; ++n) {
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(base64_decoded_size(text), bytes.size()) << n;
        EXPECT_EQ(base64_decode(text), bytes) << n;
        EXPECT_EQ(base64_decode<std::string>(text), std::string(bytes.begin(), bytes.end())) << n;
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

TEST(Base64, KnownTexts) {
    EXPECT_EQ(base64_encode(std::string_view("")), "");
    EXPECT_EQ(base64_encode(std::string_view("f")), "Zg==");
    EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
    EXPECT_EQ(base64_encode(std::string_view("foo")), "Zm9v");
    EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0x00, 0x10}), "+/8AEA==");
    EXPECT_EQ(base64_decode("AAE="), (Bytes{0x00, 0x01}));
    EXPECT_EQ(base64_decode("AAAA"), (Bytes{0, 0, 0}));
    std::string out = "data:image/png;base64,";
    base64_append(out, Bytes{0, 0, 0});
    EXPECT_EQ(out, "data:image/png;base64,AAAA");
}

TEST(Base64, RefusesEverythingButCanonicalText) {
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm9v ", " Zm9v",
                            "Zm-_", "Zm8_", "=Zm9", "Zm=v", "AAE", "AA\r\nAA", "Zm9v====", "Zm\x80v"}) {
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
    }
}

TEST(Base64Url, SwapsTheTwoCharactersAndDropsThePadding) {
    const std::string bytes("\xFB\xFF\xBF\x00", 4);
    EXPECT_EQ(base64url_encode(bytes), "-_-_AA");
    EXPECT_EQ(base64url_decode("-_-_AA"), bytes);
    EXPECT_EQ(base64url_encode("fo"), "Zm8");
    EXPECT_EQ(base64url_decode(""), "");
    // Padding, the standard alphabet's own characters, an impossible length, stray bits.
    for (const char* bad : {"Zm8=", "+/+/", "Z", "Zm9vY", "Zh", "Zm9", "Zm 9v"}) EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
}

} // namespace
} // namespace zel::lib
