// A meeting's stored transcript through the dispatcher: reading, appending, importing a WebVTT
// file, erasing, and its voices.
#include "workspace/support.hpp"

namespace zel::test {
namespace {

// Calls the transcript commands by name with JSON arguments, as the pages would, and compares each
// answer with what the store behind them holds. SetUp puts in one meeting, m1, without segments,
// so a test adds just the rows its case needs. Rows go in either straight through the store or
// through a command, and come back by the other road, which shows that both agree. Failures are
// checked by their code, and side effects by the captured log lines and the events sent to the
// pages. SetUp must run the base fixture's first, since the store it fills comes from there.
class Transcript : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        ASSERT_TRUE(store->insert_meeting(meeting("m1")));
    }
    // The arguments are built as a JSON value and then written, so the line breaks and quotes of a
    // WebVTT text arrive escaped. The pair is whether the command succeeded and what it answered;
    // on success that is the number of segments stored.
    std::pair<bool, json::Value> import(const std::string& meeting_id, const std::string& content) {
        lib::Json args{{"meetingId", meeting_id}, {"content", content}};
        return invoke("import_vtt", json::write(args));
    }
    // Reads from the store and not through list_transcript, so a test of a writing command does
    // not depend on the reading one.
    std::vector<domain::TranscriptSegment> segments(const std::string& meeting_id = "m1") {
        return store->list_segments(meeting_id).value();
    }
};

// Label A is taken before the import, so the file's voices start at B: Ana Souza gets B, Bruno
// gets C, and Ana's second cue finds B again. The cue without a voice tag is stored with no label.
TEST_F(Transcript, ImportTakesLabelsTheMeetingDoesNotUse) {
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Them, 0, "já gravado", std::string("A")));
    LogLines lines;
    auto [ok, count] = import("m1", "WEBVTT\n\n"
                                    "00:00:01.000 --> 00:00:02.000\n<v Ana Souza>Bom dia.\n\n"
                                    "00:00:02.500 --> 00:00:03.000\n<v Bruno>Oi, Ana.\n\n"
                                    "00:00:04.000 --> 00:00:05.000\n<v Ana Souza>Vamos começar.\n\n"
                                    "00:00:09.000 --> 00:00:10.000\nSem nome.\n");
    ASSERT_TRUE(ok) << json::write(count);
    // The answer counts the cues stored by this import; the segment already there makes the list
    // below five long.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(lines.count("transcrição importada de um .vtt"), 1u);

    auto [listed, list] = invoke("list_transcript", R"({"meetingId":"m1"})");
    ASSERT_TRUE(listed);
    ASSERT_EQ(list.size(), 5u);
    struct Row {
        std::string text;
        lib::Json label;
        std::int64_t at_ms;
    };
    const std::vector<Row> expected = {{"já gravado", "A", 0},
                                       {"Bom dia.", "B", 1'000},
                                       {"Oi, Ana.", "C", 2'500},
                                       {"Vamos começar.", "B", 4'000},
                                       {"Sem nome.", nullptr, 9'000}};
    // The size asserted above keeps list[i] in range. The rows come in time order, which here is
    // also the order they were stored in.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& s = list[i];
        EXPECT_EQ(s["text"], expected[i].text);
        // A missing key reads as null here, so a segment without a label passes whether the
        // command leaves the key out or writes null.
        EXPECT_EQ(s.value("speakerLabel", lib::Json()), expected[i].label) << expected[i].text;
        EXPECT_EQ(s["atMs"], expected[i].at_ms); // offsets in the file, no start time added
        EXPECT_EQ(s["source"], "them");
        // Row 0 did not come from the file, so the rule that an import leaves the speaker name
        // empty is checked from row 1 on.
        if (i > 0) EXPECT_TRUE(s.value("speaker", lib::Json()).is_null()) << expected[i].text; // names → hints
    }

    auto [read, voices] = invoke("meeting_voices", R"({"meetingId":"m1"})");
    ASSERT_TRUE(read);
    // Compared as written text, so the order of the keys and the empty matches list count too. A
    // has no hint because its segment came without a name; a hint is not a match, so matches stays
    // empty.
    EXPECT_EQ(json::write(voices), R"({"labels":["A","B","C"],"matches":[],)"
                                   R"("hints":[{"label":"B","hint":"Ana Souza"},{"label":"C","hint":"Bruno"}]})");
}

// Importing the same file twice is not treated as a duplicate: the cue is stored again. Names are
// not joined across imports either, so Ana is A after the first and B after the second.
TEST_F(Transcript, ImportAddsToWhatIsStored) {
    const std::string file = "WEBVTT\n\n00:01.000 --> 00:02.000\n<v Ana>Olá.\n";
    ASSERT_TRUE(import("m1", file).first);
    ASSERT_TRUE(import("m1", file).first);
    auto all = segments();
    ASSERT_EQ(all.size(), 2u);
    // The second import's name is the meeting's second voice.
    EXPECT_EQ(all[0].speaker_label, std::optional<std::string>("A"));
    EXPECT_EQ(all[1].speaker_label, std::optional<std::string>("B"));
}

// The first three contents fail at the header: nothing at all, no WEBVTT line, and a blank line
// ahead of it. The last three have the header but no spoken text: the header alone, a note, and a
// cue whose voice tag is empty.
TEST_F(Transcript, FilesWithoutSpeechStoreNothing) {
    struct Case {
        std::string content;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"", "vtt_invalid"},
        {"00:01.000 --> 00:02.000\nOlá\n", "vtt_invalid"},
        {"\nWEBVTT\n\n00:01.000 --> 00:02.000\nOlá\n", "vtt_invalid"},
        {"WEBVTT", "vtt_empty"},
        {"WEBVTT\n\nNOTE nada aqui\n", "vtt_empty"},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\n<v Ana></v>\n", "vtt_empty"},
    };
    LogLines lines;
    for (const auto& c : cases) {
        lib::Json args{{"meetingId", "m1"}, {"content", c.content}};
        EXPECT_EQ(code_of("import_vtt", json::write(args)), c.code) << c.content;
    }
    // One log line for each refused file, whichever of the two codes it got.
    EXPECT_EQ(lines.count("não deu para ler o .vtt"), cases.size());
    EXPECT_TRUE(segments().empty());
    // The last case names Ana in a cue without text; her name must not stay behind as a hint.
    EXPECT_TRUE(store->voice_hints("m1").value().empty());
}

// Fills each thing that clearing must take away: two segments, a speaker match and the enhanced
// notes. The cases then clear m1 with its rows, m1 again when it is empty, and m2, which never had
// segments.
TEST_F(Transcript, ClearErasesWhatCameFromTheTranscriptAndTellsThePages) {
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Me, 10, "um", std::nullopt));
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Them, 20, "dois", std::string("A")));
    ASSERT_TRUE(store->match_speaker("m1", "u-ana", "Ana Souza", std::string("A")));
    ASSERT_TRUE(store->set_enhanced_notes("m1", "# notas", 1'000));
    ASSERT_TRUE(store->insert_meeting(meeting("m2")));

    struct Case {
        std::string meeting;
        std::int64_t deleted;
    };
    // A meeting without segments answers 0 and still tells the pages.
    for (const auto& c : std::vector<Case>{{"m1", 2}, {"m1", 0}, {"m2", 0}}) {
        // Emptied on each round, so the single event expected below is the one this call sent.
        events->clear();
        lib::Json args{{"meetingId", c.meeting}};
        auto [ok, deleted] = invoke("clear_transcript", json::write(args));
        ASSERT_TRUE(ok);
        EXPECT_EQ(deleted, c.deleted);
        auto sent = events->sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].event, "transcription:cleared");
        EXPECT_EQ(sent[0].payload, json::write(lib::Json{{"meetingId", c.meeting}}));
    }
    // The meeting itself survives the clearing. Its enhanced notes are back to an empty text and
    // their time to none, and the match made above is gone.
    auto m1 = store->get_meeting("m1").value();
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->enhanced_notes, "");
    EXPECT_EQ(m1->enhanced_at_ms, std::nullopt);
    EXPECT_TRUE(store->speaker_matches("m1").value().empty());
}

// An id that no meeting has is not an error for the reading commands: they succeed with empty
// lists, and meeting_voices still writes its three keys.
TEST_F(Transcript, UnknownMeetingsReadEmpty) {
    auto [listed, list] = invoke("list_transcript", R"({"meetingId":"nenhuma"})");
    EXPECT_TRUE(listed);
    EXPECT_EQ(list, lib::Json::array());
    auto [read, voices] = invoke("meeting_voices", R"({"meetingId":"nenhuma"})");
    EXPECT_TRUE(read);
    EXPECT_EQ(json::write(voices), R"({"labels":[],"matches":[],"hints":[]})");
}

// Labels are gathered from segments, matches from their own rows. B is matched but no segment
// carries it, so it shows under matches and not under labels; the unlabelled segment adds nothing.
TEST_F(Transcript, VoicesListMatchesAndHintsWithoutLabelledSegments) {
    ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Me, 0, "sem rótulo", std::nullopt));
    ASSERT_TRUE(store->match_speaker("m1", "u-ana", "Ana Souza", std::string("B")));
    auto [read, voices] = invoke("meeting_voices", R"({"meetingId":"m1"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(json::write(voices), R"({"labels":[],"matches":[{"label":"B","personId":"u-ana","name":"Ana Souza"}],)"
                                   R"("hints":[]})");
}

TEST_F(Transcript, VoicesAreInTheOrderTheyFirstSpeak) {
    // B speaks first at 100 ms (its segment stored before A's there); A's later line was stored
    // first of all, which must not move A ahead.
    const struct {
        std::int64_t at_ms;
        const char* label;
    } stored[] = {{500, "A"}, {100, "B"}, {100, "A"}, {50, "C"}, {500, "D"}};
    // By time, then by storing order, the labels read C (50), B and A (100), A and D (500).
    // Dropping the repeated A leaves C, B, A, D.
    for (const auto& s : stored)
        ASSERT_TRUE(store->append_segment("m1", domain::SpeakerSource::Them, s.at_ms, "fala", std::string(s.label)));
    auto [read, voices] = invoke("meeting_voices", R"({"meetingId":"m1"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(json::write(voices["labels"]), R"(["C","B","A","D"])");
}

// The answer is the id of the stored row. A time before the start, here -5, is kept as it is and
// not raised to 0, and appending through the command sends the pages no event.
TEST_F(Transcript, AppendedSegmentsAnswerTheirId) {
    auto [ok, id] = invoke("append_transcript_segment", R"({"meetingId":"m1","source":"me","atMs":-5,"text":"oi"})");
    ASSERT_TRUE(ok);
    auto all = segments();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(id, all[0].id);
    EXPECT_EQ(all[0].source, domain::SpeakerSource::Me);
    EXPECT_EQ(all[0].at_ms, -5);
    EXPECT_EQ(all[0].speaker_label, std::nullopt);
    EXPECT_TRUE(events->sent().empty());

    // "eles" is not a known source, so the call stops at reading its arguments. rfind with
    // position 0 tests just the start of the code, which leaves the detail after it free to
    // change.
    EXPECT_EQ(code_of("append_transcript_segment", R"({"meetingId":"m1","source":"eles","atMs":1,"text":"x"})")
                  .rfind("invalid args", 0),
              0u);
}

} // namespace
} // namespace zel::test
