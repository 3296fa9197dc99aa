// The workspace and meeting-type mirrors, groups, project statistics and settings.
#include "fixture.hpp"

namespace zel::storage::testing {
namespace {

using Workspace = StoreTest;
using domain::Side;

// Checks the local mirrors of clients, projects, meeting types and groups, and what is worked out
// from them for a meeting or a set of projects. A replace call swaps in a whole list, so the tests
// look at what becomes of the old rows: they go on success and stay when the new list is refused.
// Groups are replaced per project, with the general groups as a set of their own. References to
// entries that are not mirrored are accepted and read back as absent.
domain::Project project(std::string id, std::string client, std::string title, bool done,
                        std::optional<std::string> start) {
    domain::Project p;
    p.id = std::move(id);
    p.client_id = std::move(client);
    p.title = std::move(title);
    p.done = done;
    p.start_date = std::move(start);
    return p;
}

// Ids need not be unique: a test reuses one with another name or side to see which entry is kept.
domain::Person person(std::string id, Side side, std::string name) {
    domain::Person p;
    p.id = std::move(id);
    p.side = side;
    p.name = std::move(name);
    p.active = true;
    return p;
}

TEST_F(Workspace, ProjectsComeOpenFirstNewestFirstWithClientAndPeople) {
    auto alpha = project("a", "c1", "Alpha", false, "2024-01-01");
    // "y" comes three times. Person and side together identify an entry, so "Yan again" replaces
    // "Yan", while "Yan as client" stands beside it.
    alpha.people = {person("x", Side::Client, "Zed"), person("y", Side::Internal, "Yan"),
                    person("w", Side::Internal, "Will"), person("y", Side::Internal, "Yan again"),
                    person("y", Side::Client, "Yan as client")};
    const std::vector<domain::Project> projects = {
        project("done", "c1", "Done", true, "2030-01-01"), alpha, project("b", "gone", "Beta", false, "2025-01-01"),
        project("nodate", "c1", "Aaa", false, std::nullopt), project("nodate2", "c1", "Bbb", false, std::nullopt)};
    domain::Client client{"c1", "Client", "logo", std::nullopt, "City", std::nullopt, true};
    ASSERT_TRUE(store->replace_workspace({client}, projects));

    auto listed = store->list_projects().value();
    std::vector<std::string> order;
    for (const auto& p : listed) order.push_back(p.id);
    // Open projects go by start date, 2025 before 2024, and the undated ones follow: "Aaa" comes
    // after "Alpha" although its title sorts first. The finished project is last in spite of its
    // 2030 date.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "nodate", "nodate2", "done"}));
    EXPECT_FALSE(listed[0].client); // its client is not mirrored
    EXPECT_EQ(listed[1].client, client);
    std::vector<std::string> people;
    for (const auto& p : listed[1].people) people.push_back(p.name);
    EXPECT_EQ(people, (std::vector<std::string>{"Will", "Yan again", "Yan as client", "Zed"}));
}

TEST_F(Workspace, AFailedReplacementKeepsTheWholeOldMirror) {
    auto p = project("p", "c", "P", false, std::nullopt);
    p.people = {person("x", Side::Internal, "X")};
    ASSERT_TRUE(store->replace_workspace({{"c", "C", {}, {}, {}, {}, true}}, {p}));
    // The repeated client id breaks the replacement partway. The call also brings an empty list of
    // projects, so the old project and its person survive only if the whole change is rolled back.
    auto dup = store->replace_workspace({{"d", "D", {}, {}, {}, {}, true}, {"d", "D2", {}, {}, {}, {}, true}}, {});
    EXPECT_EQ(dup.error(), StorageError::Query);
    EXPECT_EQ(store->list_projects().value().at(0).people.size(), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM clients WHERE id = 'c'"), 1);
    ASSERT_TRUE(store->replace_workspace({}, {}));
    // Counts cannot be negative, so a sum of 0 proves that the three tables are all empty.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM clients) + (SELECT COUNT(*) FROM projects)"
                    " + (SELECT COUNT(*) FROM project_people)"),
              0);
}

TEST_F(Workspace, StoredPeopleSidesReadLeniently) {
    ASSERT_TRUE(store->replace_workspace({}, {project("p", "c", "P", false, {})}));
    // Only the exact stored form counts as internal; with a capital letter the side falls back to
    // Client.
    sql("INSERT INTO project_people (project_id, person_id, side, name) VALUES ('p', 'a', 'Internal', 'A')");
    EXPECT_EQ(store->list_projects().value().at(0).people.at(0).side, Side::Client);
}

TEST_F(Workspace, MeetingTypesSortAndSections) {
    domain::MeetingType beta{"b", {}, "beta", "", "", "", {}, {}, {{"Agenda", "list it"}}, false, 2};
    domain::MeetingType zeta{"z", "b", "Zeta", "ctx", "bp", "cp", "icon", "red", {}, true, 1};
    domain::MeetingType alpha{"a", {}, "alpha", "", "", "", {}, {}, {}, true, 1};
    ASSERT_TRUE(store->replace_meeting_types({beta, zeta, alpha}));
    // Zeta comes before alpha, so this is not a plain alphabetical order that ignores case.
    EXPECT_EQ(store->list_meeting_types().value(), (std::vector<domain::MeetingType>{zeta, alpha, beta}));
    EXPECT_EQ(text("SELECT sections FROM meeting_types WHERE id = 'b'"), R"([{"title":"Agenda","instructions":"list it"}])");
    // Sections that cannot be parsed read as an empty list, and the type itself is still returned.
    sql("UPDATE meeting_types SET sections = 'oops' WHERE id = 'b'");
    EXPECT_TRUE(store->list_meeting_types().value().at(2).sections.empty());
    // A repeated id is refused here, and the three types already stored remain.
    EXPECT_EQ(store->replace_meeting_types({alpha, alpha}).error(), StorageError::Query);
    EXPECT_EQ(store->list_meeting_types().value().size(), 3u);
    EXPECT_EQ(store->meetings_with_type("a").value(), 0);
}

TEST_F(Workspace, GroupsOfAProjectAndGeneralGroups) {
    ASSERT_TRUE(store->replace_groups("P", {{"g2", "beta", {}, {}, {}}, {"g1", "Alpha", "i", "c", {}}}));
    ASSERT_TRUE(store->replace_groups(std::nullopt, {{"gen", "General", {}, {}, "ctx"}}));
    // The groups were sent as beta, Alpha and come back with Alpha first.
    auto listed = store->list_groups("P").value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, "g1");
    EXPECT_EQ(store->list_groups(std::nullopt).value(), (std::vector<domain::MeetingGroup>{{"gen", "General", {}, {}, "ctx"}}));
    // A lookup by id finds project groups and general ones alike; for a general group the entry
    // has no project.
    EXPECT_EQ(store->group("gen").value(), (GroupEntry{{"gen", "General", {}, {}, "ctx"}, std::nullopt}));
    EXPECT_EQ(store->group("g1").value()->project_id, "P");
    EXPECT_FALSE(store->group("nope").value());

    ASSERT_TRUE(store->replace_groups(std::nullopt, {})); // the general groups go, the project's stay
    EXPECT_TRUE(store->list_groups(std::nullopt).value().empty());
    EXPECT_EQ(store->list_groups("P").value().size(), 2u);
}

TEST_F(Workspace, AGroupMovedToAnotherProjectIsTakenOver) {
    ASSERT_TRUE(store->replace_groups("P", {{"g", "Moving", {}, {}, {}}, {"h", "Stays", {}, {}, {}}}));
    // A group id belongs to one project at a time, so sending "g" for Q takes it away from P. "h"
    // is not in Q's list and stays where it is.
    ASSERT_TRUE(store->replace_groups("Q", {{"g", "Moved", {}, {}, {}}, {"k", "K", {}, {}, {}}}));
    EXPECT_EQ(store->group("g").value()->project_id, "Q");
    EXPECT_EQ(store->group("g").value()->group.name, "Moved");
    EXPECT_EQ(store->list_groups("P").value().size(), 1u);
    // A list that repeats an id keeps the last entry.
    ASSERT_TRUE(store->replace_groups("Q", {{"k", "first", {}, {}, {}}, {"k", "last", {}, {}, {}}}));
    // "g" is gone as well: it belonged to Q by now and the new list for Q does not name it.
    EXPECT_EQ(store->list_groups("Q").value(), (std::vector<domain::MeetingGroup>{{"k", "last", {}, {}, {}}}));
}

TEST_F(Workspace, ProjectAndGroupOfAMeeting) {
    ASSERT_TRUE(store->replace_workspace({}, {project("P", "c", "Proj", false, {})}));
    ASSERT_TRUE(store->replace_groups("P", {{"G", "Group", {}, {}, {}}}));
    add("m", 1);
    add("lost", 1);
    add("bare", 1);
    ASSERT_TRUE(store->set_meeting_project("m", "P"));
    ASSERT_TRUE(store->set_meeting_group("m", "G"));
    // The setters accept ids with no mirrored entry, so a meeting can point at a project or group
    // that the store does not know.
    ASSERT_TRUE(store->set_meeting_project("lost", "gone"));
    ASSERT_TRUE(store->set_meeting_group("lost", "gone"));
    EXPECT_EQ(store->meeting_project("m").value()->title, "Proj");
    EXPECT_EQ(store->meeting_group("m").value()->name, "Group");
    // Three ways to have no result: the reference leads nowhere, there is no reference, or the
    // meeting does not exist. All give an absent value, not an error.
    for (const char* id : {"lost", "bare", "nobody"}) {
        EXPECT_FALSE(store->meeting_project(id).value()) << id;
        EXPECT_FALSE(store->meeting_group(id).value()) << id;
    }
}

TEST_F(Workspace, ProjectStatistics) {
    EXPECT_EQ(store->project_stats({}).value(), ProjectStats{});
    add("a", 100);
    add("b", 300);
    add("c", 200);
    for (const char* id : {"a", "b"}) ASSERT_TRUE(store->set_meeting_project(id, "P"));
    ASSERT_TRUE(store->set_meeting_project("c", "Q"));
    ASSERT_TRUE(store->append_segment("a", domain::SpeakerSource::Me, 1000, "x", {}));
    ASSERT_TRUE(store->append_segment("a", domain::SpeakerSource::Me, 4000, "x", {}));
    ASSERT_TRUE(store->append_segment("c", domain::SpeakerSource::Me, 500, "x", {}));
    // The fields are the number of meetings, the first and last start, the summed length and the
    // number of segments. A meeting's length is the time of its last segment, so "a" gives 4000,
    // not 1000 + 4000, and "b" without segments adds nothing. Naming P twice does not count it
    // twice.
    EXPECT_EQ(store->project_stats({"P", "P"}).value(), (ProjectStats{2, 100, 300, 4000, 2}));
    // Q adds one meeting with a segment at 500, hence 4000 + 500 = 4500. Its start at 200 lies
    // between the other two and moves neither end.
    EXPECT_EQ(store->project_stats({"P", "Q"}).value(), (ProjectStats{3, 100, 300, 4500, 3}));
    // A project without meetings has no first or last start; 0 would read as a real time.
    EXPECT_EQ(store->project_stats({"none"}).value(), (ProjectStats{0, std::nullopt, std::nullopt, 0, 0}));
}

TEST_F(Workspace, Settings) {
    EXPECT_FALSE(store->get_setting("buddy.enabled").value());
    ASSERT_TRUE(store->set_setting("buddy.enabled", "1"));
    // Setting a key again overwrites its value, and a key that was not set reads as absent, not as
    // an empty text.
    ASSERT_TRUE(store->set_setting("buddy.enabled", "0"));
    EXPECT_EQ(store->get_setting("buddy.enabled").value(), "0");
}

} // namespace
} // namespace zel::storage::testing
