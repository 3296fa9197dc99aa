// The command table as a whole: its size, kinds, owners, names, the commands still to build and
// the events its features declare.
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace zel::app {
namespace {

// Checks the command table as data, without running a command. Each test walks the whole of
// command_table() or event_table() and compares it with numbers, names or rules written out here.
// Adding or removing a command, or changing its kind or area, therefore means updating the
// matching figures by hand. The total, the counts by area and the list of immediate names must
// also agree with one another.
TEST(CommandTable, HoldsEveryCommandOnceWithItsKindAndOwner) {
    const auto& table = command_table();
    EXPECT_EQ(table.size(), 206u);
    std::set<std::string_view> names;
    std::map<int, int> by_owner;
    int immediates = 0;
    for (const auto& c : table) {
        EXPECT_TRUE(names.insert(c.name).second) << "repeated " << c.name;
        ++by_owner[static_cast<int>(c.area)];
        if (c.kind == lib::Kind::Immediate) ++immediates;
    }
    EXPECT_EQ(immediates, 17);
    // Keys are the area numbers, and the counts add up to the 206 above. Maps compare whole, so a
    // command under an area not listed here, such as 2, fails the test too.
    const std::map<int, int> expected{{1, 16}, {3, 26}, {4, 15}, {5, 49}, {6, 10},
                                      {7, 6},  {8, 32}, {9, 3},  {10, 29}, {11, 20}};
    EXPECT_EQ(by_owner, expected);
}

TEST(CommandTable, ImmediateCommandsAreExactlyTheListedOnes) {
    std::set<std::string_view> immediates;
    for (const auto& c : command_table())
        if (c.kind == lib::Kind::Immediate) immediates.insert(c.name);
    // Sets compare both ways: a missing name fails as much as an extra one. The 17 names match the
    // count in the test above.
    const std::set<std::string_view> expected{
        "app_version",          "notifications_native",     "notifications_show",
        "notifications_remove", "notifications_categories", "notification_responses",
        "open_link",            "open_manual_download",     "meeting_classification_hidden",
        "meeting_suggestion",   "meeting_suggestion_feedback", "chat_dictation_stop",
        "board_live_leave",     "whiteboard_file_list",     "whiteboard_file_get",
        "whiteboard_file_put",  "whiteboard_file_delete"};
    EXPECT_EQ(immediates, expected);
}

TEST(CommandTable, NamesAreSnakeCaseOfSixToTwentyNineCharacters) {
    for (const auto& c : command_table()) {
        EXPECT_GE(c.name.size(), 6u) << c.name;
        // The bound is met exactly by "meeting_classification_hidden", which has 29 characters.
        EXPECT_LE(c.name.size(), 29u) << c.name;
        EXPECT_TRUE(std::all_of(c.name.begin(), c.name.end(), [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '_'; }))
            << c.name;
        // Compares addresses, so the lookup must return the table's own row. Of two rows sharing a
        // name, one would fail here.
        EXPECT_EQ(find_command(c.name), &c);
    }
}

TEST(CommandTable, BodiesMatchTheirKindAndParametersAreWellFormed) {
    for (const auto& c : command_table()) {
        // The kind says which of the two body pointers may be set; the other must stay null.
        if (c.kind == lib::Kind::Immediate) {
            EXPECT_EQ(c.run_async, nullptr) << c.name;
        } else {
            EXPECT_EQ(c.run_immediate, nullptr) << c.name;
        }
        std::set<std::string_view> keys;
        for (const auto& p : c.params) {
            EXPECT_TRUE(keys.insert(p.key).second) << c.name << " repeats " << p.key;
            EXPECT_NE(p.ts, nullptr) << c.name;
            EXPECT_NE(p.check, nullptr) << c.name;
            EXPECT_EQ(p.key.find('_'), std::string_view::npos) << c.name << ": keys are camelCase";
        }
        // A result type comes either from a function or as plain text, and a command with neither
        // has no type to declare.
        EXPECT_TRUE(c.result != nullptr || !c.result_text.empty()) << c.name;
    }
}

// Every command of the table has its body.
TEST(CommandTable, EveryCommandHasABody) {
    for (const auto& c : command_table()) EXPECT_TRUE(c.built()) << c.name << " has no body";
}

// The notebook's and the chats' events go out from their commands and from a restored backup
// alike: each is declared once in the table.
TEST(CommandTable, RestoreAndCommandsShareOneDeclarationOfEachEvent) {
    for (std::string_view event : {"notebook:changed", "chats:changed"}) {
        std::size_t declared = 0;
        for (const auto& e : event_table())
            if (e.name == event) ++declared;
        // Zero fails as well as two: the event must be declared, and only once.
        EXPECT_EQ(declared, 1u) << event;
    }
}

} // namespace
} // namespace zel::app
