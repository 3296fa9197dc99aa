// The core's one base64 codec: standard alphabet, canonical padding, nothing else accepted.
#include "lib/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zel::lib {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The buffer grows by one byte at the end of each turn, so n is also its length and the first turn
// covers empty input.
TEST(Base64, RoundTripOfEveryLengthUpToSixtyFour) {
    Bytes bytes;
    for (int n = 0; n <= 64; ++n) {
        const std::string text = base64_encode(bytes);
        // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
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
    // The first three bytes split into 62, 63, 60 and 0, so both of the alphabet's last
    // characters, + and /, appear.
    EXPECT_EQ(base64_encode(Bytes{0xFB, 0xFF, 0x00, 0x10}), "+/8AEA==");
    EXPECT_EQ(base64_decode("AAE="), (Bytes{0x00, 0x01}));
    EXPECT_EQ(base64_decode("AAAA"), (Bytes{0, 0, 0}));
    std::string out = "data:image/png;base64,";
    // Appending must leave the prefix already in the string untouched.
    base64_append(out, Bytes{0, 0, 0});
    EXPECT_EQ(out, "data:image/png;base64,AAAA");
}

TEST(Base64, RefusesEverythingButCanonicalText) {
    // Zh== has the right length and padding, but h is 33 (100001) and one byte uses only its top
    // two bits; the leftover bits must be zero, as in Zg==. Zm9= fails likewise on its last two
    // bits.
    for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm9v ", " Zm9v",
                            "Zm-_", "Zm8_", "=Zm9", "Zm=v", "AAE", "AA\r\nAA", "Zm9v====", "Zm\x80v"}) {
        EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
    }
}

// Decoded a piece at a time: the same bytes whatever the pieces' size, and the same texts
// refused, padding before the end included where the check's own stretches meet.
TEST(Base64, InPiecesGivesTheSameBytesAndRefusesTheSameTexts) {
    Bytes bytes(10'000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    // 3071 and 3072 bytes both encode to 4096 characters, the first with padding; 3073 needs 4100.
    for (std::size_t length : {0u, 1u, 2u, 3u, 3071u, 3072u, 3073u, 10'000u}) {
        const std::string text = base64_encode(std::span<const std::uint8_t>(bytes.data(), length));
        // Room for exactly one group, two sizes that aren't multiples of three, and one larger
        // than the longest input.
        for (std::size_t room : {3u, 4u, 700u, 65'536u}) {
            Base64Pieces pieces(text);
            ASSERT_TRUE(pieces.valid()) << length;
            EXPECT_EQ(pieces.size(), length);
            // Only the first n bytes of the buffer belong to a piece; a count of 0 ends the loop.
            Bytes out, buffer(room);
            while (auto n = pieces.next(buffer)) out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_EQ(out, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length))) << length << " " << room;
        }
    }
    for (const char* bad : {"Zg", "Zh==", "Zg==Zg==", "Zm9v\n", "Zm-_", "Zm9v===="}) EXPECT_FALSE(Base64Pieces(bad).valid()) << bad;
    // 4092 characters plus AA== put the padding at the end of the 4096th character, with more text
    // after it.
    std::string padded_inside(4092, 'A');
    padded_inside += "AA==AAAA";
    EXPECT_EQ(base64_decode(padded_inside), std::nullopt);
    EXPECT_FALSE(Base64Pieces(padded_inside).valid());
    Bytes none(3);
    // Refused text yields no bytes, even to a caller that skips valid().
    EXPECT_EQ(Base64Pieces("Zh==").next(none), 0u);
}

TEST(Base64Url, SwapsTheTwoCharactersAndDropsThePadding) {
    // The explicit length keeps the trailing zero byte, which would otherwise end the literal.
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
