// Meeting rows: insert, read, patch, paging and filters, counters, deletion.
#include "fixture.hpp"

#include "domain/json/strict.hpp"
#include "storage/schema.hpp"

#include <set>

namespace zel::storage::testing {
namespace {

using Rows = StoreTest;

// Keeps the order of the page, so comparing the result checks the sorting as well as the content.
std::vector<std::string> ids(const MeetingPage& page) {
    std::vector<std::string> out;
    for (const auto& m : page.items) out.push_back(m.id);
    return out;
}

TEST_F(Rows, InsertReadsBackEveryFieldAndRefusesAnExistingId) {
    auto m = meeting("m1", 1000, "Planning");
    m.notes = "n";
    m.shared_notes = "s";
    m.attendees = {{"Ana", "ana@x.com"}, {"Bia", std::nullopt}};
    m.project_id = "p";
    // A list that is present but empty has to survive the round trip; the raw "[]" shows that it
    // is not stored as NULL.
    m.present_people = std::vector<std::string>{};
    add(m);
    EXPECT_EQ(store->get_meeting("m1").value(), m);
    EXPECT_EQ(text("SELECT present_people FROM meetings"), "[]");

    auto other = meeting("m1", 5, "Other");
    // The insert does not overwrite: the second meeting with this id is refused and the first
    // keeps its title.
    auto again = store->insert_meeting(other);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), StorageError::Query);
    EXPECT_EQ(store->get_meeting("m1").value()->title, "Planning");
    EXPECT_FALSE(store->get_meeting("nobody").value());
}

TEST_F(Rows, UnreadableJsonColumnsReadAsEmptyOrAbsent) {
    add("m1", 1);
    // Neither text is valid JSON. The meeting still has to load, with no attendees and with the
    // presence reading as not recorded.
    sql("UPDATE meetings SET attendees = 'nope', present_people = '{'");
    auto m = store->get_meeting("m1").value();
    EXPECT_TRUE(m->attendees.empty());
    EXPECT_FALSE(m->present_people);
}

TEST_F(Rows, UpdateKeepsAbsentValuesQueuesAndReportsMissingMeeting) {
    add("m1", 1, "T");
    sql("UPDATE meetings SET notes = 'old'");
    clear_queue();
    // An update that gives no values still succeeds and queues the meeting, so queueing does not
    // depend on a difference.
    ASSERT_TRUE(store->update_meeting("m1", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(store->is_queued("m1").value());
    // Only the notes are given; the title "T" must come back unchanged.
    ASSERT_TRUE(store->update_meeting("m1", std::nullopt, "new", std::nullopt));
    auto m = store->get_meeting("m1").value();
    EXPECT_EQ(m->title, "T");
    EXPECT_EQ(m->notes, "new");
    EXPECT_EQ(store->update_meeting("x", "t", {}, {}).error(), StorageError::NotFound);
}

TEST_F(Rows, TitlesNamesAndNotesAreCutToTheirLimits) {
    // Texts people type: titles and names at 300 characters, notes at 1,048,576, never cut
    // inside a character, however they come in.
    auto repeat = [](std::string_view part, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    // In UTF-8 this letter takes two bytes, so the kept title is 300 characters but 600 bytes. A
    // limit counted in bytes would keep only 150 letters.
    const auto title = repeat("ã", 8'000), kept_title = repeat("ã", 300);
    // One character over the limit, so a bound that is off by one is noticed.
    const auto notes = repeat("n", 1'048'577), kept_notes = repeat("n", 1'048'576);
    auto m = meeting("m1", 1, title);
    m.notes = notes;
    m.shared_notes = notes;
    // The first way in is the insert, which cuts the title and both kinds of notes.
    add(m);
    auto read = store->get_meeting("m1").value();
    EXPECT_EQ(read->title, kept_title);
    EXPECT_EQ(read->notes, kept_notes);
    EXPECT_EQ(read->shared_notes, kept_notes);

    // Starts with a short title so that the long one can arrive only through the update, which
    // must cut on its own.
    add("m2", 2, "curto");
    ASSERT_TRUE(store->update_meeting("m2", title, notes, notes));
    read = store->get_meeting("m2").value();
    EXPECT_EQ(read->title, kept_title);
    EXPECT_EQ(read->notes, kept_notes);
    EXPECT_EQ(read->shared_notes, kept_notes);

    add("m3", 3, "curto");
    ASSERT_TRUE(store->update_meeting_fields("m3", MeetingFields{.title = title}));
    EXPECT_EQ(store->get_meeting("m3").value()->title, kept_title);
    // Exactly at the limit: kept whole.
    ASSERT_TRUE(store->update_meeting_fields("m3", MeetingFields{.title = kept_title}));
    EXPECT_EQ(store->get_meeting("m3").value()->title, kept_title);

    // Guest names follow the same limit as titles.
    ASSERT_TRUE(store->add_meeting_guest("m1", "g1", title, std::nullopt, domain::Side::Client));
    EXPECT_EQ(store->meeting_guests("m1").value().at(0).name, kept_title);
}

TEST_F(Rows, MeetingKeyAndLatestMeetingOfAKey) {
    add("a", 100);
    add("b", 300);
    add("c", 200);
    // A meeting without a key reads as no value, and so does a meeting that does not exist.
    EXPECT_FALSE(store->meeting_key("a").value());
    ASSERT_TRUE(store->set_meeting_key("a", "k"));
    ASSERT_TRUE(store->set_meeting_key("b", "k"));
    EXPECT_EQ(store->meeting_key("a").value(), "k");
    EXPECT_FALSE(store->meeting_key("nobody").value());
    // Both a (100) and b (300) carry the key, and the later start wins. Meeting c has no key and
    // plays no part.
    EXPECT_EQ(store->meeting_by_key("k").value()->id, "b");
    EXPECT_FALSE(store->meeting_by_key("other").value());
}

TEST_F(Rows, PagingReturnsEveryMeetingOnceWithTiesOrderedById) {
    // Ties on the start time are broken by id, descending, and the cursor follows that order.
    const std::vector<std::pair<std::string, std::int64_t>> seed = {
        {"a", 100}, {"b", 100}, {"c", 100}, {"d", 200}, {"e", 50}, {"f", 100}, {"g", 200}};
    for (const auto& [id, at] : seed) add(id, at);
    std::vector<std::string> seen;
    std::optional<MeetingCursor> cursor;
    int pages = 0;
    // The limit on pages ends the loop if a cursor ever leads back to itself.
    do {
        auto page = store->list_meetings(cursor, {}, 2).value();
        for (auto& id : ids(page)) seen.push_back(id);
        cursor = page.next_cursor;
        ++pages;
    } while (cursor && pages < 10);
    EXPECT_EQ(seen, (std::vector<std::string>{"g", "d", "f", "c", "b", "a", "e"}));
    // The pages are g d, f c, b a and e. The second one ends among the meetings that start at 100,
    // so the cursor needs the id as well as the time to go on with b without repeating or skipping
    // any.
    EXPECT_EQ(pages, 4);

    // A page size of 0 gives no items and no cursor, which also ends a caller's loop.
    auto zero = store->list_meetings(std::nullopt, {}, 0).value();
    EXPECT_TRUE(zero.items.empty());
    EXPECT_FALSE(zero.next_cursor);
    // Seven meetings fill this page exactly. The cursor is still absent, so a full page does not
    // by itself promise another.
    auto exact = store->list_meetings(std::nullopt, {}, 7).value();
    EXPECT_EQ(exact.items.size(), 7u);
    EXPECT_FALSE(exact.next_cursor);
}

TEST_F(Rows, Filters) {
    add(meeting("pct", 10, "Meta de 50% do ano"));
    add(meeting("fifty", 20, "Meta de 50 reais"));
    add(meeting("plan", 30, "Planning review"));
    add(meeting("rev", 40, "Revisão do planejamento"));
    add(meeting("acc", 50, "Reunião geral"));
    add(meeting("under", 60, "a_b"));
    add(meeting("under2", 70, "axb"));
    sql("INSERT INTO projects (id, client_id, title) VALUES ('P', 'c', 'Proj')");
    sql("INSERT INTO meeting_groups (id, project_id, name) VALUES ('G', NULL, 'General'), ('H', 'P', 'Proj group')");
    sql("UPDATE meetings SET project_id = 'P' WHERE id IN ('plan', 'rev')");
    // No project 'gone' exists, so this meeting counts as an orphan, yet filtering by that id
    // still finds it.
    sql("UPDATE meetings SET project_id = 'gone' WHERE id = 'pct'");
    // G has no project of its own, which makes it a general group; a meeting in it is not an
    // orphan although it has no project.
    sql("UPDATE meetings SET group_id = 'G' WHERE id = 'acc'");
    sql("UPDATE meetings SET group_id = 'H' WHERE id = 'rev'");
    // No group 'lost' exists, so the meeting is treated as ungrouped.
    sql("UPDATE meetings SET group_id = 'lost' WHERE id = 'fifty'");
    sql("UPDATE meetings SET meeting_type_id = 'T' WHERE id = 'plan'");

    struct Case {
        const char* name;
        MeetingFilter filter;
        std::vector<std::string> expected;
    };
    auto f = [](auto set) {
        MeetingFilter m;
        set(m);
        return m;
    };
    // The expected ids are in listing order, latest start first. Every word of a query must occur
    // in the title, in any order: "rev" and "PLA" both occur in "Planning review" and in "Revisão
    // do planejamento". The lower time bound is inclusive, so since 50 still finds the meeting
    // that starts at 50.
    const std::vector<Case> cases = {
        {"none", {}, {"under2", "under", "acc", "rev", "plan", "fifty", "pct"}},
        {"percent is literal", f([](auto& m) { m.query = "50%"; }), {"pct"}},
        {"underscore is literal", f([](auto& m) { m.query = "a_b"; }), {"under"}},
        {"every word, ascii case-insensitive", f([](auto& m) { m.query = "  rev PLA "; }), {"rev", "plan"}},
        {"no accent folding", f([](auto& m) { m.query = "reuniao"; }), {}},
        {"blank query sets nothing", f([](auto& m) { m.query = " \t "; }),
         {"under2", "under", "acc", "rev", "plan", "fifty", "pct"}},
        {"project trimmed", f([](auto& m) { m.project_id = " P "; }), {"rev", "plan"}},
        {"blank project ignored", f([](auto& m) { m.project_id = "  "; }),
         {"under2", "under", "acc", "rev", "plan", "fifty", "pct"}},
        {"empty project list matches nothing", f([](auto& m) {
             // An empty list allows no project at all, while an absent one sets no limit. The
             // query "a" would match titles by itself, so the empty result comes from the list.
             m.project_ids = std::vector<std::string>{};
             m.query = "a";
         }),
         {}},
        {"project list", f([](auto& m) { m.project_ids = std::vector<std::string>{"gone", "P"}; }),
         {"rev", "plan", "pct"}},
        {"project and list together", f([](auto& m) {
             // The two conditions are combined: a meeting would need project P and a project in
             // the list, and none has both.
             m.project_id = "P";
             m.project_ids = std::vector<std::string>{"gone"};
         }),
         {}},
        {"type", f([](auto& m) { m.meeting_type_id = "T"; }), {"plan"}},
        {"group", f([](auto& m) { m.group_id = "H"; }), {"rev"}},
        {"ungrouped includes lost groups", f([](auto& m) { m.ungrouped = true; }),
         {"under2", "under", "plan", "fifty", "pct"}},
        {"orphan: no valid project and not in a general group", f([](auto& m) { m.orphan = true; }),
         {"under2", "under", "fifty", "pct"}},
        {"since", f([](auto& m) { m.since_ms = 50; }), {"under2", "under", "acc"}},
    };
    for (const auto& c : cases) {
        // The page size is above the seven seeded meetings, so one page holds the full answer.
        auto page = store->list_meetings(std::nullopt, c.filter, 50);
        ASSERT_TRUE(page) << c.name;
        EXPECT_EQ(ids(*page), c.expected) << c.name;
    }
}

TEST_F(Rows, FilterAndCursorReadFromTheInterface) {
    // An unknown key is ignored, and an empty list stays present after reading instead of turning
    // into an absent one.
    auto filter = json::from_text<MeetingFilter>(R"({"projectIds":[],"unknown":1})").value();
    ASSERT_TRUE(filter.project_ids);
    EXPECT_TRUE(filter.project_ids->empty());
    EXPECT_EQ(json::from_text<MeetingFilter>("{}").value(), MeetingFilter{});
    // Keys are read in whatever order they come, but they are written with startedAtMs first.
    EXPECT_EQ(json::from_text<MeetingCursor>(R"({"id":"x","startedAtMs":5})").value(), (MeetingCursor{5, "x"}));
    // A cursor without its id is refused, since the time alone cannot mark a place among ties.
    EXPECT_FALSE(json::from_text<MeetingCursor>(R"({"startedAtMs":5})"));
    EXPECT_EQ(json::to_text(MeetingCursor{5, "x"}), R"({"startedAtMs":5,"id":"x"})");
    // The last page writes its missing cursor as null and does not leave the key out.
    EXPECT_EQ(json::to_text(MeetingPage{}), R"({"items":[],"nextCursor":null})");
}

TEST_F(Rows, CountsByProjectGroupAndOrphans) {
    sql("INSERT INTO projects (id, client_id, title) VALUES ('P', 'c', 'Proj')");
    sql("INSERT INTO meeting_groups (id, project_id, name) VALUES ('G', NULL, 'General'), ('H', 'P', 'h')");
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) add(id, 1);
    sql("UPDATE meetings SET project_id = 'P' WHERE id IN ('a', 'b')");
    // This meeting is in project P and in group H, and it counts once in each.
    sql("UPDATE meetings SET group_id = 'H' WHERE id = 'b'");
    sql("UPDATE meetings SET project_id = 'missing' WHERE id = 'c'");
    // The project does not exist, but the general group G keeps the meeting from being an orphan.
    sql("UPDATE meetings SET group_id = 'G', project_id = 'missing' WHERE id = 'd'");
    sql("UPDATE meetings SET project_id = '' WHERE id = 'e'");
    sql("UPDATE meetings SET group_id = 'lost' WHERE id = 'f'");
    auto counts = store->meeting_counts().value();
    // Only ids with a row of their own are listed: 'missing', the empty project id and 'lost' do
    // not appear as keys.
    EXPECT_EQ(counts.by_project, (std::map<std::string, std::int64_t>{{"P", 2}}));
    EXPECT_EQ(counts.by_group, (std::map<std::string, std::int64_t>{{"G", 1}, {"H", 1}}));
    EXPECT_EQ(counts.orphan, 3); // c, e, f; d sits in a general group
}

TEST_F(Rows, DeleteRemovesChildrenAndLeavesNothingQueued) {
    add("m1", 1000);
    add("m2", 2000);
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Me, 5, "oi", std::nullopt));
    ASSERT_TRUE(store->append_tip("m1", "k", "s", "t", std::nullopt, 1));
    ASSERT_TRUE(store->append_message("m1", domain::Role::User, "q", 1));
    ASSERT_TRUE(store->add_meeting_guest("m1", "g", "Guest", std::nullopt, domain::Side::Client));
    ASSERT_TRUE(store->match_speaker("m1", "g", "Guest", "A"));
    ASSERT_TRUE(store->save_recap({"m1", "m0", "s", {}, 1, std::nullopt}));
    ASSERT_TRUE(store->open_stt_session("s1", "m1", "ch", 1));
    // A board file names its meeting inside the text of its id, not in a column of its own. The
    // file of m2 is there to show that only the boards of the deleted meeting are emptied.
    sql("INSERT INTO whiteboard_files (whiteboard_id, file_id, mime, bytes, created_at_ms)"
        " VALUES ('nota:notes:m1', 'f', 'image/png', x'00', 1), ('nota:notes:m2', 'f', 'image/png', x'00', 1)");

    // An empty list is accepted and deletes nothing; it must not be taken as "no filter".
    EXPECT_EQ(store->delete_meetings({}).value(), 0u);
    // The result counts meetings really deleted: the repeated m1 counts once and the unknown id
    // not at all.
    EXPECT_EQ(store->delete_meetings({"m1", "m1", "nobody"}).value(), 1u);
    // Goes through the schema's own list, so a table added there is checked here without a change
    // to the test.
    for (const auto table : MEETING_TABLES) {
        EXPECT_EQ(count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE meeting_id = 'm1'"), 0) << table;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboard_files"), 1);
    EXPECT_FALSE(store->get_meeting("m1").value());
    EXPECT_TRUE(store->get_meeting("m2").value());
}

TEST_F(Rows, DeleteFailingOnTheThirdMeetingKeepsTheFirstTwo) {
    for (const char* id : {"a", "b", "c"}) add(id, 1);
    // A child row of the first meeting, so the test can tell whether its deletion was undone as
    // well.
    ASSERT_TRUE(store->append_segment("a", domain::SpeakerSource::Me, 1, "x", std::nullopt));
    // The trigger refuses c alone, so a and b can already be deleted when the failure comes.
    sql("CREATE TRIGGER refuse_c BEFORE DELETE ON meetings WHEN OLD.id = 'c' BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_EQ(store->delete_meetings({"a", "b", "c"}).error(), StorageError::Query);
    // All three meetings and the segment of a are back, so the whole list has to be deleted in one
    // transaction.
    EXPECT_EQ(count("SELECT COUNT(*) FROM meetings"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_segments"), 1);
    // The store stays usable after the failure.
    EXPECT_EQ(store->delete_meetings({"a"}).value(), 1u);
}

} // namespace
} // namespace zel::storage::testing
