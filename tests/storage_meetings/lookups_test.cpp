// Finding meetings by calendar event, the previous meeting of a kind, the classification
// history and the path of meeting types.
#include "fixture.hpp"

namespace zel::storage::testing {
namespace {

using Lookups = StoreTest;

TEST_F(Lookups, TheLatestMeetingOfACalendarEvent) {
    auto early = meeting("early", 100);
    early.calendar_event_id = "ev";
    auto late = meeting("late", 200);
    late.calendar_event_id = "ev";
    // Inserted before the earlier meeting, so taking the row added last would give the wrong one.
    add(late);
    add(early);
    EXPECT_EQ(store->meeting_by_event("ev").value()->id, "late");
    EXPECT_FALSE(store->meeting_by_event("other").value());
}

TEST_F(Lookups, PreviousMeetingOfTheSameKind) {
    // Project, type and group together make the kind, and a missing group counts as a value of its
    // own.
    auto of_kind = [](std::string id, std::int64_t at, std::optional<std::string> group) {
        auto m = meeting(std::move(id), at);
        m.project_id = "P";
        m.meeting_type_id = "T";
        m.group_id = std::move(group);
        return m;
    };
    add(of_kind("grouped-older", 50, "G"));
    add(of_kind("older", 100, std::nullopt));
    add(of_kind("grouped", 150, "G"));
    add(of_kind("current", 200, std::nullopt));
    add(of_kind("tie-a", 300, "H"));
    add(of_kind("tie-b", 300, "H"));
    auto untyped = meeting("untyped", 400);
    untyped.project_id = "P";
    add(untyped);

    // The nearest earlier meeting is "grouped" at 150, but it is in group G, so the answer is
    // "older" at 100.
    EXPECT_EQ(store->previous_meeting("current").value()->id, "older");
    EXPECT_EQ(store->previous_meeting("grouped").value()->id, "grouped-older");
    // With the same start time the id decides: tie-a comes before tie-b, so tie-b finds it and
    // tie-a finds nothing.
    EXPECT_EQ(store->previous_meeting("tie-b").value()->id, "tie-a");
    EXPECT_FALSE(store->previous_meeting("tie-a").value());
    // Without a meeting type there is no kind to compare, even though earlier meetings share
    // project P.
    EXPECT_FALSE(store->previous_meeting("untyped").value());
    EXPECT_FALSE(store->previous_meeting("nobody").value());
}

TEST_F(Lookups, ClassificationHistory) {
    auto classified = [](std::string id, std::int64_t at, std::string title) {
        auto m = meeting(std::move(id), at, std::move(title));
        m.group_id = "G";
        return m;
    };
    add(classified("self", 500, "Me"));
    add(classified("spaces", 400, "   "));
    add(classified("hidden", 300, "Hidden"));
    // An empty project id with no type and no group counts as unclassified, so this meeting must
    // stay out of the history.
    auto blank_project = meeting("blank", 250, "Blank");
    blank_project.project_id = "";
    add(blank_project);
    auto kept = meeting("kept", 200, "Kept");
    kept.project_id = " P ";
    kept.meeting_type_id = " ";
    add(kept);
    add(classified("older", 100, "Older"));
    ASSERT_TRUE(store->set_classification_hidden("hidden", true));

    // Of the six meetings four drop out: the one asked about, the one with a title of spaces, the
    // hidden one and the unclassified one. The rest come newest first.
    auto history = store->classified_history("self", 10).value();
    ASSERT_EQ(history.size(), 2u);
    // The project id keeps its spaces, " P ", while the type of a single space reads as absent:
    // blank is tested on the trimmed text, but the stored text is returned.
    EXPECT_EQ(history[0], (HistoryEntry{"Kept", " P ", std::nullopt, std::nullopt, 200}));
    EXPECT_EQ(history[1].title, "Older");
    EXPECT_EQ(store->classified_history("self", 1).value().size(), 1u);
    EXPECT_TRUE(store->classified_history("self", 0).value().empty());
}

TEST_F(Lookups, PathOfMeetingTypes) {
    // X is the root, Y its child and Z the child of Y; L is its own parent, and O names a parent
    // that does not exist.
    domain::MeetingType x{"X", {}, "x", "", "", "", {}, {}, {}, true, 0};
    domain::MeetingType y{"Y", "X", "y", "", "", "", {}, {}, {{"S", ""}}, true, 0};
    domain::MeetingType z{"Z", "Y", "z", "", "", "", {}, {}, {}, true, 0};
    domain::MeetingType loop{"L", "L", "loop", "", "", "", {}, {}, {}, true, 0};
    domain::MeetingType orphan{"O", "missing", "o", "", "", "", {}, {}, {}, true, 0};
    ASSERT_TRUE(store->replace_meeting_types({x, y, z, loop, orphan}));
    for (auto [id, type] : {std::pair{"mz", "Z"}, {"mu", "unknown"}, {"ml", "L"}, {"mo", "O"}}) {
        add(id, 1);
        ASSERT_TRUE(store->set_meeting_type(id, type));
    }
    add("untyped", 1);
    // The path runs from the root down to the meeting's own type.
    EXPECT_EQ(store->meeting_type_path("mz").value(), (std::vector<domain::MeetingType>{x, y, z}));
    EXPECT_TRUE(store->meeting_type_path("mu").value().empty());
    // A type that is its own parent would never reach a root, so the walk stops after 32 steps and
    // gives the same type 32 times.
    EXPECT_EQ(store->meeting_type_path("ml").value(), std::vector<domain::MeetingType>(32, loop));
    // A missing parent ends the walk without an error and keeps what was found so far.
    EXPECT_EQ(store->meeting_type_path("mo").value(), std::vector<domain::MeetingType>{orphan});
    EXPECT_TRUE(store->meeting_type_path("untyped").value().empty());
    EXPECT_TRUE(store->meeting_type_path("nobody").value().empty());
}

} // namespace
} // namespace zel::storage::testing
