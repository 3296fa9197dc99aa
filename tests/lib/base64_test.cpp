// The one standard base64 codec: what it writes reads back, and only canonical text reads.
#include "lib/base64.hpp"

#include <gtest/gtest.h>

namespace zel::lib {
namespace {

TEST(Base64, RoundTripOfEveryLengthUpToSixtyFour) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n <= 64; ++n) {
        const std::string text = base64_encode(bytes);
        EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        EXPECT_EQ(base64_decode(text), bytes) << n;
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
    EXPECT_EQ(base64_encode(std::string_view("\xFB\xFF\x00\x10", 4)), "+/8AEA==");
}

TEST(Base64, OnlyCanonicalTextDecodes) {
    const char* refused[] = {
        "Zg",         // padding missing
        "Zg=",        // too little padding
        "Z===",       // more padding than a group can have
        "Zh==",       // spare bits set
        "Zm9=",       // spare bits set
        "Zg==Zg==",   // padding before the end
        "=Zm9",       // padding first
        "Zm9v\n",     // a line break
        "Zm9v\r\nZm9v", // broken into lines
        " Zm9v",      // a blank
        "Zm-_",       // the URL alphabet
    };
    for (const char* text : refused) EXPECT_FALSE(base64_decode(text)) << text;
    EXPECT_EQ(base64_decode(""), std::vector<std::uint8_t>{}); // zero bytes
}

} // namespace
} // namespace zel::lib
