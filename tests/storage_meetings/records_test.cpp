// Small records sent to the interface, and the plug-in AI's history message.
#include "storage/meeting_records.hpp"
#include "storage/small_records.hpp"

#include "domain/json/strict.hpp"

#include <gtest/gtest.h>

namespace zel::storage {
namespace {

// Whole texts are compared, so key order counts as well as values, and an unset optional has to
// appear as null instead of dropping out of the object.
TEST(SmallRecords, KeysInOrderWithNullsWritten) {
    EXPECT_EQ(json::to_text(PhaseNotice{"m", "writing"}), R"({"meetingId":"m","phase":"writing"})");
    EXPECT_EQ(json::to_text(FailureNotice{"m", "fetch"}), R"({"meetingId":"m","code":"fetch"})");
    EXPECT_EQ(json::to_text(TextNotice{"m", "oi"}), R"({"meetingId":"m","text":"oi"})");
    EXPECT_EQ(json::to_text(storage::PresentPerson{"a@x", std::nullopt}), R"({"email":"a@x","name":null})");
    EXPECT_EQ(json::to_text(RecapBasis::of([] {
                  domain::Meeting m;
                  m.project_id = "P";
                  m.group_id = "G";
                  return m;
              }())),
              R"({"projectId":"P","meetingTypeId":null,"groupId":"G"})");
    // An empty summary and an empty list keep their keys too, written as "" and [].
    EXPECT_EQ(json::to_text(Recap{"m", "s", "", {}, 1, std::nullopt}),
              R"({"meetingId":"m","sourceId":"s","summary":"","items":[],"createdAtMs":1,"basis":null})");
}

// The tag papel may stand anywhere in the input but is written first: texto comes before it in the
// text read here and after it in the text written back.
TEST(SmallRecords, HistoryMessageTag) {
    auto read = [](const char* text) { return json::from_text<storage::HistoryMessage>(text); };
    auto person = read(R"({"texto":"oi","papel":"pessoa"})");
    ASSERT_TRUE(person);
    EXPECT_EQ(person->role, storage::HistoryMessage::Role::Person);
    EXPECT_EQ(json::to_text(*person), R"({"papel":"pessoa","texto":"oi"})");
    // A message with the tag alone still parses, so a missing texto is no error, while a missing
    // papel is one in the cases below.
    EXPECT_EQ(read(R"({"papel":"resultado"})")->role, storage::HistoryMessage::Role::Result);

    struct Case {
        const char* input;
        const char* error;
    };
    // Role names match by exact case, so "Pessoa" is refused just as "robo" is.
    for (const auto& c : {Case{R"({"papel":"Pessoa"})", "unknown variant `Pessoa`, expected one of `pessoa`, `agente`, `resultado`"},
                          Case{R"({"papel":"robo"})", "unknown variant `robo`"},
                          Case{R"({"papel":5})", "invalid type: integer `5`"},
                          Case{R"({"texto":"oi"})", "missing field `papel`"}}) {
        auto r = read(c.input);
        ASSERT_FALSE(r) << c.input;
        // rfind from position 0 tests for a prefix, which lets a case give only the start of its
        // message, as "unknown variant `robo`" does.
        EXPECT_EQ(r.error().message.rfind(c.error, 0), 0u) << c.input << " → " << r.error().message;
    }
}

} // namespace
} // namespace zel::storage
