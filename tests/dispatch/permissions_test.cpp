// The permission table of the shell's built-in commands.
#include "config/permissions.hpp"
#include "shell/services.hpp"
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zel::config {
namespace {

// Checks the table that decides which window may call which built-in command, both as data and
// through the calls that judge by it. Every test but the last goes through the one authority
// returned by reference here, so no test builds a table of its own. The first test pins the
// table's totals and shape. Later ones ask check() for a verdict with its error text, or look_up()
// for pointers to the entries that grant a call. The last test tries the label patterns alone,
// without the table.
const AccessAuthority& acl() { return access_authority(); }

TEST(Permissions, HoldsTheBuiltTable) {
    const auto& table = acl().table();
    EXPECT_EQ(table.size(), 118u);
    std::size_t entries = 0, patterns = 0, two_entry_rows = 0;
    std::map<std::string, int> rows_by_service;
    for (const auto& [name, row] : table) {
        // An assertion that ends the test, because substr(7) below throws on a key shorter than
        // seven characters.
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        // The service is the text between the prefix and the bar. In "plugin:window|close" the bar
        // is at 13, so 13 - 7 = 6 characters are kept: "window".
        ++rows_by_service[name.substr(7, name.find('|') - 7)];
        entries += row.size();
        if (row.size() == 2) ++two_entry_rows;
        // front() needs a row with at least one entry and an entry with at least one window
        // pattern.
        EXPECT_EQ(row.front().windows.front().text(), "main") << name << ": the main entry comes first";
        for (const auto& e : row) {
            patterns += e.windows.size();
            EXPECT_TRUE(e.local);
            EXPECT_TRUE(e.webviews.empty());
            EXPECT_FALSE(e.scope.has_value());
        }
    }
    // The three totals tie together: 118 rows less the 22 with two entries leaves 96, and 96 + 2 *
    // 22 = 140, so no row holds three.
    EXPECT_EQ(entries, 140u);
    EXPECT_EQ(two_entry_rows, 22u);
    EXPECT_EQ(patterns, 182u);
    // These counts add up to the 118 rows above, so a new row changes both numbers.
    const std::map<std::string, int> expected{{"app", 8},     {"event", 4},   {"image", 5},      {"menu", 22},
                                              {"notification", 16}, {"path", 8}, {"process", 1}, {"resources", 1},
                                              {"tray", 12},   {"updater", 4}, {"webview", 5},    {"window", 32}};
    EXPECT_EQ(rows_by_service, expected);
    EXPECT_FALSE(acl().own_command_permissions());
}

// (command, window, allowed): the same command by window, names without rows, case.
TEST(Permissions, JudgesBuiltInCommandsByWindow) {
    struct Case {
        const char* name;
        const char* window;
        bool allowed;
    };
    const Case cases[] = {
        {"plugin:window|start_dragging", "invite", true},
        {"plugin:window|start_dragging", "main", true},
        {"plugin:window|close", "main", true},
        {"plugin:window|close", "invite", false},
        {"plugin:event|listen", "buddy", true},
        {"plugin:notification|show", "copilot-toasts", true},
        {"plugin:webview|set_webview_zoom", "buddy", false},
        {"plugin:process|restart", "main", true},
        {"plugin:process|exit", "main", false},
        {"plugin:updater|check", "main", true},
        {"plugin:event|listen", "Main", false},           // case counts
        {"plugin:event|listen", "visualizador-1", false}, // document viewers are named by no entry
        {"plugin:event|listen", "", false},
        {"plugin:dialog|open", "main", false},
        {"plugin:opener|open_url", "main", false},
        {"plugin:nosuch|thing", "main", false},
        {"plugin:window", "main", false}, // no "|"
        {"plugin:Window|close", "main", false},
    };
    for (const auto& c : cases) {
        auto verdict = acl().check(c.name, c.window, c.window, Origin::local_page());
        EXPECT_EQ(verdict.allowed, c.allowed) << c.name << " from " << c.window;
        if (!c.allowed) {
            // One text serves every refusal: an unknown service, a name without a bar and a window
            // without a grant all read alike.
            EXPECT_EQ(verdict.error, std::string("Command ") + c.name + " not allowed by ACL");
        }
    }
}

TEST(Permissions, HandsOnTheEntriesThatAllowTheCall) {
    auto from_main = acl().look_up("plugin:event|emit", "main", "main", Origin::local_page());
    ASSERT_EQ(from_main.size(), 1u);
    // Addresses are compared, not contents: look_up() points into the table itself. Entry 0 grants
    // the main window, entry 1 the small ones.
    EXPECT_EQ(from_main[0], &acl().table().at("plugin:event|emit")[0]);
    for (const char* small : {"buddy", "copilot-toasts", "invite"}) {
        auto from_small = acl().look_up("plugin:event|emit", small, small, Origin::local_page());
        ASSERT_EQ(from_small.size(), 1u) << small;
        EXPECT_EQ(from_small[0], &acl().table().at("plugin:event|emit")[1]);
    }
    // Both entries of this row name the main window, and look_up() returns every match, not just
    // the first.
    EXPECT_EQ(acl().look_up("plugin:window|is_maximized", "main", "main", Origin::local_page()).size(), 2u);
}

TEST(Permissions, OwnCommandsPassFromLocalPagesAndNothingPassesFromRemoteOnes) {
    for (const char* window : {"main", "buddy", "some-other-window"}) {
        auto verdict = acl().check("get_meeting", window, window, Origin::local_page());
        EXPECT_TRUE(verdict.allowed) << window;
        // The call is allowed although no table entry granted it, so an empty list does not by
        // itself mean a refusal.
        EXPECT_TRUE(verdict.entries.empty());
    }
    // The remote origin alone turns the verdict: the same three names are allowed to "main" from a
    // local page.
    const auto remote = Origin::remote("https://docs.example.com/page");
    for (const char* name : {"get_meeting", "plugin:event|listen", "plugin:window|start_dragging"}) {
        auto verdict = acl().check(name, "main", "main", remote);
        EXPECT_FALSE(verdict.allowed) << name;
        EXPECT_EQ(verdict.error, std::string("Command ") + name + " not allowed by ACL");
    }
}

// A service row the table grants to no window could never be called: a misspelt name shows here.
TEST(Permissions, EveryServiceRowIsGrantedToTheMainWindow) {
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(shell::service_rows().empty());
    for (const auto* rows : {&shell::service_rows(), &updater::service_rows()})
        for (const auto& row : *rows)
            EXPECT_TRUE(acl().check(row.name, "main", "main", Origin::local_page()).allowed) << row.name;
}

TEST(Permissions, LabelPatternsMatchWholeLabels) {
    struct Case {
        const char* pattern;
        const char* label;
        bool matches;
    };
    // A "?" takes exactly one character, so "a?c" refuses "ac". A "*" takes any run, the empty one
    // included, and may occur more than once.
    const Case cases[] = {{"main", "main", true},          {"main", "main2", false}, {"main", "Main", false},
                          {"visualizador-*", "visualizador-12", true}, {"a?c", "abc", true},
                          {"a?c", "ac", false},            {"*", "", true},          {"a*b*c", "aXbYbc", true}};
    for (const auto& c : cases) EXPECT_EQ(LabelPattern(c.pattern).matches(c.label), c.matches) << c.pattern << " " << c.label;
}

} // namespace
} // namespace zel::config
