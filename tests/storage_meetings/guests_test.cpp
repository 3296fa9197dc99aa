// Guests, attendance and the merging of a guest into a workspace person.
#include "fixture.hpp"

namespace zel::storage::testing {
namespace {

using Guests = StoreTest;
using domain::Side;

// The second add starts the guest afresh instead of merging: the email and the picture of the
// first one are gone, since neither is given again.
TEST_F(Guests, AddingTwiceReplacesTheGuestAndItsPicture) {
    add("m", 1);
    ASSERT_TRUE(store->add_meeting_guest("m", "g1", "First", "a@x", Side::Client));
    ASSERT_TRUE(store->set_guest_image("m", "g1", "pic"));
    ASSERT_TRUE(store->add_meeting_guest("m", "g0", "Zero", std::nullopt, Side::Internal));
    // Confirms that the picture was stored, so its absence later can only come from the
    // replacement.
    EXPECT_EQ(store->meeting_guests("m").value().at(0).image, "pic");
    ASSERT_TRUE(store->add_meeting_guest("m", "g1", "Second", std::nullopt, Side::Internal));
    // A picture for an unknown guest is accepted without effect; the size of 2 below shows that no
    // guest was created.
    ASSERT_TRUE(store->set_guest_image("m", "nobody", "pic"));
    auto guests = store->meeting_guests("m").value();
    ASSERT_EQ(guests.size(), 2u);
    EXPECT_EQ(guests[0].id, "g0"); // insertion order: the replaced guest is a new row
    EXPECT_EQ(guests[1].name, "Second");
    EXPECT_EQ(guests[1].side, Side::Internal);
    EXPECT_FALSE(guests[1].email);
    EXPECT_FALSE(guests[1].image);
    EXPECT_TRUE(guests[1].active);
}

TEST_F(Guests, StoredSidesReadLeniently) {
    add("m", 1);
    // Written as raw SQL because the operation takes a Side and could not store the third
    // spelling.
    sql("INSERT INTO meeting_guests (meeting_id, id, name, side) VALUES"
        " ('m', 'a', 'A', 'internal'), ('m', 'b', 'B', 'client'), ('m', 'c', 'C', 'Internal')");
    auto guests = store->meeting_guests("m").value();
    EXPECT_EQ(guests[0].side, Side::Internal);
    EXPECT_EQ(guests[1].side, Side::Client);
    // The match is case-sensitive: 'Internal' is not 'internal', and what is not recognised falls
    // back to Client.
    EXPECT_EQ(guests[2].side, Side::Client);
}

TEST_F(Guests, AGuestNeedsItsMeeting) {
    // The guest is refused with a Query error, not NotFound, and no row stays behind.
    EXPECT_EQ(store->add_meeting_guest("nobody", "g", "G", std::nullopt, Side::Client).error(), StorageError::Query);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_guests"), 0);
}

TEST_F(Guests, RemovingAGuestRemovesItsVoiceMatches) {
    add("m", 1);
    ASSERT_TRUE(store->add_meeting_guest("m", "g", "G", std::nullopt, Side::Client));
    // The guest g holds two labels, B and D, and both must go. The person 'staff' has a match but
    // no guest row, and 'p' is there to show that other matches stay.
    sql("INSERT INTO meeting_speakers (meeting_id, label, person_id, name) VALUES"
        " ('m', 'B', 'g', 'G'), ('m', 'D', 'g', 'G'), ('m', 'A', 'p', 'P'), ('m', 'C', 'staff', 'S')");
    clear_queue();
    ASSERT_TRUE(store->remove_meeting_guest("m", "g"));
    EXPECT_TRUE(store->meeting_guests("m").value().empty());
    EXPECT_TRUE(store->is_queued("m").value());
    clear_queue();
    ASSERT_TRUE(store->remove_meeting_guest("m", "staff")); // a project person: only the match goes
    ASSERT_TRUE(store->remove_meeting_guest("m", "nobody"));
    // Neither removing only a match nor removing an unknown id queues the meeting; of the three
    // removals, just the one that deleted a guest did.
    EXPECT_FALSE(store->is_queued("m").value());
    EXPECT_EQ(store->speaker_matches("m").value(), (std::vector<SpeakerMatch>{{"A", "p", "P"}}));
}

TEST_F(Guests, SpeakerMatchesAreInTextOrder) {
    sql("INSERT INTO meeting_speakers (meeting_id, label, person_id, name) VALUES"
        " ('m', 'B', 'x', 'X'), ('m', 'AA', NULL, 'Nobody'), ('m', 'A', 'y', 'Y')");
    // Labels sort as text, so "AA" comes between "A" and "B" although it is longer. A match
    // without a person is listed too, with its name.
    EXPECT_EQ(store->speaker_matches("m").value(),
              (std::vector<SpeakerMatch>{{"A", "y", "Y"}, {"AA", std::nullopt, "Nobody"}, {"B", "x", "X"}}));
}

TEST_F(Guests, Attendance) {
    add("m", 1);
    clear_queue();
    // An empty list is stored as "[]" and not as NULL, so "nobody was present" stays distinct from
    // "not recorded".
    ASSERT_TRUE(store->set_attendance("m", {}));
    EXPECT_EQ(text("SELECT present_people FROM meetings"), "[]");
    EXPECT_TRUE(store->is_queued("m").value());
    ASSERT_TRUE(store->set_attendance("m", {"b", "a"}));
    // The order given is kept; the list is not sorted.
    EXPECT_EQ(store->get_meeting("m").value()->present_people, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(store->set_attendance("nobody", {"a"}).error(), StorageError::NotFound);
}

// One starting state and its expected result. The speakers are pasted into the SQL as rows of a
// VALUES list, and the presence is stored as it stands, so a case can hold text that is not JSON.
struct AbsorbCase {
    const char* name;
    const char* speakers;               // rows of (label, person_id, name)
    std::optional<std::string> present; // present_people before
    std::vector<SpeakerMatch> speakers_after;
    std::optional<std::string> present_after;
};

TEST_F(Guests, AbsorbingAGuest) {
    // The guest is taken out of the presence list and the person added at the end unless already
    // there: ["g1","x"] becomes ["x","p1"], and ["g1","p1","g1"] becomes ["p1"]. When the person
    // already has label A, the guest's label B is dropped, not moved.
    const std::vector<AbsorbCase> cases = {
        {"guest's label moves to the person", "('B', 'g1', 'Guest')", std::nullopt, {{"B", "p1", "Person"}},
         std::nullopt},
        {"the person's own label wins", "('A', 'p1', 'Person'), ('B', 'g1', 'Guest')", R"(["g1","x"])",
         {{"A", "p1", "Person"}}, R"(["x","p1"])"},
        {"person already present once", "('Z', 'other', 'O')", R"(["g1","p1","g1"])", {{"Z", "other", "O"}},
         R"(["p1"])"},
        {"guest not present: presence untouched", "('Z', 'other', 'O')", R"(["x"])", {{"Z", "other", "O"}},
         R"(["x"])"},
        {"unreadable presence untouched", "('Z', 'other', 'O')", "not json", {{"Z", "other", "O"}}, "not json"},
    };
    for (const auto& c : cases) {
        // The cases use the same ids, so the rows of the previous one are removed, children before
        // the meetings they belong to.
        sql("DELETE FROM meeting_guests; DELETE FROM meeting_speakers; DELETE FROM meetings;");
        add("m", 1);
        ASSERT_TRUE(store->add_meeting_guest("m", "g1", "Guest", std::nullopt, Side::Client));
        // SQLite names the columns of a VALUES list column1, column2 and so on, which lets each
        // case give three values while 'm' is added to every row here.
        sql(std::string("INSERT INTO meeting_speakers (label, person_id, name, meeting_id) SELECT column1, column2,"
                        " column3, 'm' FROM (VALUES ") +
            c.speakers + ")");
        // Without a starting value the column stays NULL, and the case expects it to be NULL
        // afterwards too.
        if (c.present) {
            ASSERT_TRUE(store->with_conn(
                [&](Conn& conn) { conn.run("UPDATE meetings SET present_people = ?1", *c.present); }));
        }
        ASSERT_TRUE(store->absorb_guest("m", "g1", "p1", "Person")) << c.name;
        EXPECT_EQ(store->speaker_matches("m").value(), c.speakers_after) << c.name;
        EXPECT_EQ(text("SELECT present_people FROM meetings"), c.present_after) << c.name;
        // The guest row goes in every case, even when the presence list could not be read.
        EXPECT_TRUE(store->meeting_guests("m").value().empty()) << c.name;
    }
}

} // namespace
} // namespace zel::storage::testing
