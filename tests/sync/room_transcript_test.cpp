// The meeting page's agreement with the room: missing segments, the upload, the tips.
#include "support.hpp"

#include "sync/room_transcript.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// The defaults serve tests that care only about the text. The time is absolute, in milliseconds,
// and not an offset into the meeting.
sync::RoomSegment segment(std::string text, std::int64_t abs_ms = 0, std::string source = "them") {
    return sync::RoomSegment{std::move(source), std::move(text), std::nullopt, std::nullopt, abs_ms};
}

// Each local text covers one arriving text that is equal after normalizing. With "x" twice here
// and "x", "y", "x", "x" arriving, positions 0 and 2 are covered, so 1 and 3 are kept.
TEST(MissingSegments, TextsMatchByWordsAndCaseAndCountOccurrences) {
    struct Case {
        std::vector<std::string> local;
        std::vector<std::string> arriving;
        // Positions in `arriving`, counted from 0, not texts.
        std::vector<std::size_t> kept;
    };
    const std::vector<Case> cases = {
        {{"Bom dia, pessoal"}, {"  bom   DIA,\tpessoal "}, {}},
        {{"sim"}, {"sim", "sim", "sim"}, {1, 2}},
        {{}, {"", " \n ", "ok"}, {2}},
        {{"Reunião"}, {"REUNIÃO"}, {}},        // Latin letters fold too
        {{"sim."}, {"sim"}, {0}},              // punctuation counts
        {{"a\u00A0b"}, {"a b"}, {}},           // any Unicode white space
        {{"x", "x"}, {"x", "y", "x", "x"}, {1, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(sync::missing(c.local, c.arriving), c.kept);
    // Normalizing trims the ends, turns each run of white space into one space and lowers the
    // case. U+2003 is a wide space and is treated like the others.
    EXPECT_EQ(sync::normalized_text("  Olá\u2003 MUNDO  "), "olá mundo");
}

// Links "m1" to a room that has a title but no transcript yet; each test adds what it needs. The
// meeting's start, 1,700,000,000,000, is the zero point for the offsets checked below.
class WithRoom : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        add_meeting("m1", 1'700'000'000'000);
        ASSERT_TRUE(store->set_live_room("m1", "sala-1"));
        server->set_room("sala-1", Json{{"title", "Reunião"}});
    }
    // Runs the command and gives its error code, which is empty on success.
    std::string command(const std::string& id = "m1") {
        return code_of("sync_meeting_with_room", R"({"meetingId":")" + id + R"("})");
    }
};

// An offset is the segment's absolute time less the meeting's start: 1,700,000,005,000 gives 5,000
// ms. The segment from one second before the start would give -1,000 and is stored at 0. "já tinha
// 1" is already here by its text and is not added again.
TEST_F(WithRoom, TheRoomsMissingSegmentsAreAddedAtTheirOffset) {
    add_segments("m1", 1, "já tinha ");
    std::vector<sync::RoomSegment> room = {segment("já tinha 1", 1'700'000'001'000),
                                            segment("novo", 1'700'000'005'000, "me"),
                                            segment("antes", 1'699'999'999'000, "Me")};
    auto added = run(lib::run_blocking([&] { return sync::complete_transcript(app, "m1", room); }));
    EXPECT_EQ(added, 2);
    auto segments = store->list_segments("m1").value();
    // Listed by offset: "antes" at 0, the local segment at 1,000 and "novo" at 5,000.
    ASSERT_EQ(segments.size(), 3u);
    EXPECT_EQ(segments[0].text, "antes");
    EXPECT_EQ(segments[0].at_ms, 0);
    EXPECT_EQ(segments[0].source, domain::SpeakerSource::Them); // only exactly "me" is the microphone
    EXPECT_EQ(segments[2].text, "novo");
    EXPECT_EQ(segments[2].at_ms, 5'000);
    EXPECT_EQ(segments[2].source, domain::SpeakerSource::Me);
    EXPECT_EQ(payloads("meeting:transcript-synced"), (std::vector<std::string>{R"({"meetingId":"m1","added":2})"}));

    // The same segments again add nothing.
    EXPECT_EQ(run(lib::run_blocking([&] { return sync::complete_transcript(app, "m1", room); })), 0);
}

// One command runs the whole agreement: the room's title, its missing segments, the upload, then
// the tips. The second run finds everything equal.
TEST_F(WithRoom, TheCommandAppliesTheRoomCompletesUploadsAndAgreesOnTips) {
    server->set_room_transcript("sala-1", Json::array({{{"source", "them"}, {"text", "da sala"},
                                                        {"absMs", 1'700'000'002'000}}}));
    // The tips come in the order 9, 3 and carry a foreign meeting id, so both the sorting and the
    // disregard for that id are put to work.
    server->set_tips("m1", Json::array({{{"id", 9}, {"meetingId", "x"}, {"kind", "k"}, {"severity", "s"},
                                         {"text", "segunda"}, {"atMs", 2}},
                                        {{"id", 3}, {"meetingId", "x"}, {"kind", "k"}, {"severity", "s"},
                                         {"text", "primeira"}, {"atMs", 1}}}));
    EXPECT_EQ(command(), "");
    EXPECT_EQ(store->get_meeting("m1").value()->title, "Reunião");
    EXPECT_EQ(texts("m1"), (std::vector<std::string>{"da sala"}));
    EXPECT_TRUE(server->meeting("m1")); // uploaded
    EXPECT_FALSE(queued("m1"));
    auto tips = store->list_tips("m1").value();
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].text, "primeira"); // sorted by the server's ids
    EXPECT_EQ(payloads("copilot:tips-synced"), (std::vector<std::string>{R"("m1")"}));
    EXPECT_FALSE(queued("m1")); // replacing tips does not queue the meeting again

    // The same tips (ids aside) are no change: no event.
    events->clear();
    // The local tips are compared with the server's without their ids, so numbering them
    // differently on the two sides does not make each run look like a change.
    EXPECT_EQ(command(), "");
    EXPECT_EQ(sent("copilot:tips-synced"), 0u);
}

// A failed transcript does not cut the command short. The upload and the tips still go through,
// and the failure is reported at the end.
TEST_F(WithRoom, ATranscriptFailureAnswersSyncOfflineAfterTheUploadAndTips) {
    fake->once("GET", "/api/v1/live/meetings/{room}/transcript", fake::Reply::json(500, "{}"));
    server->set_tips("m1", Json::array({{{"id", 1}, {"meetingId", "m1"}, {"kind", "k"}, {"severity", "s"},
                                         {"text", "dica"}, {"atMs", 1}}}));
    EXPECT_EQ(command(), "sync_offline");
    EXPECT_TRUE(server->meeting("m1"));
    EXPECT_EQ(store->list_tips("m1").value().size(), 1u);
}

// While the meeting is recorded here, the new title is taken but the room's segments and the tips
// are left out, and nothing is uploaded. The command still reports success, and the queue row
// stays for a later upload.
TEST_F(WithRoom, TheMeetingBeingRecordedHereTakesOnlyTheRoomsState) {
    open_count->recording = "m1";
    server->set_room("sala-1", Json{{"title", "Gravando"}});
    server->set_room_transcript("sala-1", Json::array({{{"source", "them"}, {"text", "x"}, {"absMs", 1}}}));
    server->set_tips("m1", Json::array({{{"id", 1}, {"meetingId", "m1"}, {"kind", "k"}, {"severity", "s"},
                                         {"text", "dica"}, {"atMs", 1}}}));
    EXPECT_EQ(command(), "");
    EXPECT_EQ(store->get_meeting("m1").value()->title, "Gravando");
    EXPECT_TRUE(texts("m1").empty());
    EXPECT_TRUE(store->list_tips("m1").value().empty());
    EXPECT_FALSE(server->meeting("m1"));
    EXPECT_TRUE(queued("m1"));
}

TEST_F(WithRoom, AMeetingWithoutARoomIsStillUploadedAndItsTipsAgreed) {
    add_meeting("solo");
    EXPECT_EQ(command("solo"), "");
    EXPECT_TRUE(server->meeting("solo"));
    // The tips are asked for by the meeting's own id, so they need no room.
    EXPECT_EQ(fake->count("GET", "/api/v1/meetings/solo/tips"), 1u);

    // A room that cannot be read: "sync_offline".
    server->delete_room("sala-1");
    // Unlike a meeting with no room, one linked to a room that no longer answers is reported as a
    // failure.
    EXPECT_EQ(command(), "sync_offline");
}

TEST(SameTips, IdsAndMeetingIdsAside) {
    // The two tips differ in id and meeting id alone, and those are left out of the comparison.
    domain::Tip a{1, "m1", "k", "s", "t", std::string("0:10"), 5, std::nullopt};
    domain::Tip b{99, "outra", "k", "s", "t", std::string("0:10"), 5, std::nullopt};
    EXPECT_TRUE(sync::same_tips({a}, {b}));
    EXPECT_TRUE(sync::same_tips({}, {}));
    // The answer does count: it is the only thing that changed since the lists compared equal.
    b.answer = "sim";
    EXPECT_FALSE(sync::same_tips({a}, {b}));
    // Lists of different lengths differ, even when the longer one only repeats the same tip.
    EXPECT_FALSE(sync::same_tips({a}, {a, a}));
}

} // namespace
} // namespace zel::test
