// The value encoding of backup dump cells.
#include "storage/backup_value.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace zel::storage::backup {
namespace {

// Checks how one database cell becomes JSON and comes back. Nulls, numbers and texts map to their
// JSON kind, while a blob becomes an object with the single key $b64, which keeps it apart from a
// text. Each value is written, dumped, parsed and read, so the exact text and the round trip are
// both held. The other tests cover the uneven edges: values JSON cannot hold, JSON that the writer
// does not produce, and cells that reading refuses.
TEST(BackupValue, EveryKindWritesAndReadsBack) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it would come back changed if
    // integers passed through one. The blobs of one, two and three bytes cover the three base64
    // padding lengths.
    const std::vector<std::pair<Value, std::string>> cases = {
        {Value(), "null"},
        {Value(std::int64_t{-1}), "-1"},
        {Value(std::int64_t{9007199254740993}), "9007199254740993"},
        {Value(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {Value(1.5), "1.5"},
        {Value(std::string()), "\"\""},
        {Value(std::string("olá")), "\"olá\""},
        {Value(Blob{}), R"({"$b64":""})"},
        {Value(Blob{'f'}), R"({"$b64":"Zg=="})"},
        {Value(Blob{'f', 'o'}), R"({"$b64":"Zm8="})"},
        {Value(Blob{'f', 'o', 'o'}), R"({"$b64":"Zm9v"})"},
        {Value(Blob{0xFB, 0xFF, 0x00, 0x10}), R"({"$b64":"+/8AEA=="})"},
    };
    for (const auto& [value, text] : cases) {
        const json::Value written = cell_to_json(value);
        EXPECT_EQ(written.dump(), text);
        auto read = cell_from_json(json::Value::parse(written.dump()));
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(*read, value) << text;
    }
}

TEST(BackupValue, WritingReplacesWhatJsonCannotHold) {
    EXPECT_TRUE(cell_to_json(Value(std::numeric_limits<double>::quiet_NaN())).is_null());
    EXPECT_TRUE(cell_to_json(Value(-std::numeric_limits<double>::infinity())).is_null());
    // The literal is split because b is a hex digit and would otherwise be read as part of \xff.
    EXPECT_EQ(cell_to_json(Value(std::string("a\xff" "b"))).get<std::string>(), "a\uFFFD" "b");
}

TEST(BackupValue, ReadingOtherJsonValues) {
    struct Case {
        const char* json;
        Value expected;
    };
    // Booleans become 1 and 0. An integer above the signed 64-bit maximum falls back to a double,
    // while the maximum itself stays an integer. 2.0 stays a double although it is whole, and keys
    // beside $b64 are ignored.
    const std::vector<Case> cases = {
        {"true", Value(std::int64_t{1})},
        {"false", Value(std::int64_t{0})},
        {"18446744073709551615", Value(18446744073709551615.0)},
        {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max())},
        {"2.0", Value(2.0)},
        {"1e3", Value(1000.0)},
        {R"({"x": 1, "$b64": "AAE="})", Value(Blob{0, 1})},
    };
    for (const auto& c : cases) {
        auto read = cell_from_json(json::Value::parse(c.json));
        ASSERT_TRUE(read) << c.json;
        EXPECT_EQ(*read, c.expected) << c.json;
    }
}

TEST(BackupValue, RefusedCells) {
    // Base64 is read strictly: missing or surplus padding, a line break, the URL alphabet and
    // unused bits that are not zero are each refused. "Zh==" would give the same byte as "Zg==",
    // so accepting it would allow two spellings of one blob.
    for (const char* bad : {"[]", "[1]", "{}", R"({"b64": "AA=="})", R"({"$b64": 12})", R"({"$b64": null})",
                            R"({"$b64": "Zg"})", R"({"$b64": "Zg="})", R"({"$b64": "Zh=="})", R"({"$b64": "Zm9="})",
                            R"({"$b64": "Z==="})", R"({"$b64": "Zg==Zg=="})", R"({"$b64": "Zm9v\n"})",
                            R"({"$b64": "Zm-_"})", R"({"$b64": "=Zm9"})"}) {
        auto read = cell_from_json(json::Value::parse(bad));
        ASSERT_FALSE(read) << bad;
        EXPECT_EQ(read.error(), StorageError::Invalid) << bad;
    }
}

} // namespace
} // namespace zel::storage::backup
