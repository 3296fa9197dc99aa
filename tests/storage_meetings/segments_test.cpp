// Transcript segments, voice labels, voice matches and room segments.
#include "fixture.hpp"

#include "domain/json/strict.hpp"
#include "storage/segments.hpp"

#include <algorithm>

namespace zel::storage::testing {
namespace {

using Segments = StoreTest;
using domain::SpeakerSource;

// Puts transcript segments into a store one by one, in batches, from a room or by raw SQL, then
// reads them back through the listing, paging and label calls. Listings follow the time in the
// meeting, while upload pages follow the ids, so several tests store segments out of time order to
// tell the two apart. Raw SQL writes values the typed calls cannot express and inspects columns
// they do not return. Where a test asks whether a meeting is queued for upload, the queue is
// emptied after the setup, so the answer speaks only for the step under test.
std::vector<std::int64_t> segment_ids(const std::vector<domain::TranscriptSegment>& segments) {
    std::vector<std::int64_t> out;
    for (const auto& s : segments) out.push_back(s.id);
    return out;
}

TEST_F(Segments, AMeetingWithoutSegments) {
    // The meeting itself was not added either: an unknown id reads as empty or zero, not as an
    // error.
    EXPECT_TRUE(store->list_segments("m").value().empty());
    EXPECT_TRUE(store->speaker_labels("m").value().empty());
    EXPECT_EQ(store->segment_bounds("m").value(), (std::pair<std::int64_t, std::int64_t>{0, 0}));
    EXPECT_EQ(store->last_segment_at("m").value(), 0);
}

TEST_F(Segments, OversizedTextsAreCutToTheirLimits) {
    // Texts people type or rooms send: a segment's text at 20,000 characters, names at 300,
    // never inside a character, on every way in.
    std::string speech, name;
    for (int i = 0; i < 30'000; ++i) speech += "ç";
    for (int i = 0; i < 500; ++i) name += "ñ";
    // Both letters take two bytes in UTF-8, so 20,000 characters are 40,000 bytes and 300
    // characters are 600 bytes.
    const std::string kept_speech = speech.substr(0, 40'000), kept_name = name.substr(0, 600);
    add("m", 1);
    ASSERT_TRUE(store->append_segment("m", SpeakerSource::Me, 1, speech, std::nullopt));
    ASSERT_TRUE(store->append_segments("m", {{speech, name, "A", 2, SpeakerSource::Them}}));
    // The stored copy holds 20,000 characters and the repeated one arrives with 30,000, so
    // recognising the repeat depends on comparing the text after it is cut.
    ASSERT_TRUE(store->append_room_segment("m", 9, 3, speech, "B", name, false));
    // The room sends the same segment again: still the one segment.
    EXPECT_FALSE(store->append_room_segment("m", 9, 3, speech, "B", name, false).value().second);
    ASSERT_TRUE(store->match_speaker("m", "u-1", name, "B"));
    auto all = store->list_segments("m").value();
    ASSERT_EQ(all.size(), 3u);
    for (const auto& s : all) EXPECT_EQ(s.text, kept_speech) << s.id;
    EXPECT_EQ(all[1].speaker, kept_name);
    EXPECT_EQ(store->speaker_matches("m").value().at(0).name, kept_name);
}

// The upload reads a meeting's batches in id order straight from an index, so a batch costs
// its own rows: no temporary B-tree sorts the meeting's other segments, whether or not the
// planner has statistics.
TEST_F(Segments, ABatchOfTheUploadIsReadThroughAnIndexInItsOrder) {
    add("m", 1);
    add("n", 2);
    for (int i = 0; i < 300; ++i) {
        // Two of every three segments go to "m", 200 in total. Their times fall as their ids rise,
        // so a batch ordered by time would fail the check at the end.
        ASSERT_TRUE(store->append_segment(i % 3 ? "m" : "n", SpeakerSource::Them, 1000 - i, "t", std::nullopt));
    }
    // The first pass plans without statistics; ANALYZE then gathers them, which can lead SQLite to
    // choose another plan for the same query.
    for (bool analysed : {false, true}) {
        if (analysed) ASSERT_TRUE(store->with_conn([](Conn& c) { c.exec("ANALYZE"); }));
        auto plan = store->read([](Conn& c) {
            // The bound values are the meeting, the id to continue after and the batch size.
            // Column 3 of SQLite's plan rows holds the readable step, where the index name or a
            // temporary B-tree appears.
            auto st = c.query("EXPLAIN QUERY PLAN " + segments_after_sql(), "m", 0, 100);
            std::string out;
            while (st.step()) out += st.text(3) + "\n";
            return out;
        });
        ASSERT_TRUE(plan);
        EXPECT_NE(plan->find("transcript_by_meeting_id"), std::string::npos) << *plan;
        EXPECT_EQ(plan->find("TEMP B-TREE"), std::string::npos) << *plan;
    }
    auto batch = store->segments_after("m", 0, 1000).value();
    EXPECT_EQ(batch.size(), 200u);
    EXPECT_TRUE(std::is_sorted(batch.begin(), batch.end(), [](auto& a, auto& b) { return a.id < b.id; }));
}

TEST_F(Segments, AppendReadAndPage) {
    add("m", 1);
    auto first = store->append_segment("m", SpeakerSource::Me, 300, "c", std::nullopt).value();
    auto second = store->append_segment("m", SpeakerSource::Them, 100, "a", "B").value();
    EXPECT_EQ(store->append_segments("m", {{"b", "Ana", "A", 200, SpeakerSource::Them}}).value(), 1u);
    auto all = store->list_segments("m").value();
    // Stored as c, a, b at 300, 100 and 200, the segments are listed as a, b, c.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text, "a");
    EXPECT_EQ(all[1].speaker, "Ana");
    EXPECT_EQ(all[2].id, first);
    // The pair is the number of segments and the highest id. The highest id belongs to "b", which
    // was stored last but sits in the middle by time.
    EXPECT_EQ(store->segment_bounds("m").value(), (std::pair<std::int64_t, std::int64_t>{3, all[1].id}));
    EXPECT_EQ(store->last_segment_at("m").value(), 300);
    // Labels come in order of appearance, not alphabetically: B speaks at 100, A at 200.
    EXPECT_EQ(store->speaker_labels("m").value(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(segment_ids(store->segments_after("m", 0, 2).value()), (std::vector<std::int64_t>{first, second}));
    // The given id is excluded, so passing the last id of one page yields the next page without a
    // repeat.
    EXPECT_EQ(segment_ids(store->segments_after("m", second, 2).value()), (std::vector<std::int64_t>{all[1].id}));
    // A segment without speaker and label leaves those keys out of the JSON instead of writing
    // null.
    EXPECT_EQ(json::to_text(all[2]), R"({"id":)" + std::to_string(first) + R"(,"meetingId":"m","source":"me","atMs":300,"text":"c"})");
}

TEST_F(Segments, ABatchIsStoredWholeOrNotAtAll) {
    add("m", 1);
    clear_queue();
    // An empty batch succeeds without queueing the meeting, as nothing in it has changed.
    EXPECT_EQ(store->append_segments("m", {}).value(), 0u);
    EXPECT_FALSE(store->is_queued("m").value());
    // The trigger makes the second of three inserts fail. ABORT undoes only the failing statement,
    // so "one" disappears only if the store rolls back the whole batch.
    sql("CREATE TRIGGER refuse_boom BEFORE INSERT ON transcript_segments WHEN NEW.text = 'boom'"
        " BEGIN SELECT RAISE(ABORT, 'no'); END;");
    auto r = store->append_segments("m", {{"one", {}, {}, 1, SpeakerSource::Me},
                                          {"boom", {}, {}, 2, SpeakerSource::Me},
                                          {"three", {}, {}, 3, SpeakerSource::Me}});
    EXPECT_EQ(r.error(), StorageError::Query);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_segments"), 0);
}

TEST_F(Segments, SpeakerResolutionAndLenientSource) {
    add("m", 1);
    ASSERT_TRUE(store->match_speaker("m", "p-ana", "Ana", "A"));
    struct Case {
        const char* source;
        const char* speaker; // nullptr: NULL
        const char* label;
        std::optional<std::string> expected;
        SpeakerSource expected_source;
    };
    // A speaker that is missing or merely repeats the label gives way to the matched name, so both
    // of the first rows read "Ana". A real name such as "Bruno" beats the match, and "Z" stays
    // because no voice is matched to that label. Only the exact text "me" reads as Me; "ME", "x"
    // and the empty source read as Them.
    const std::vector<Case> cases = {
        {"them", nullptr, "A", "Ana", SpeakerSource::Them},
        {"me", "A", "A", "Ana", SpeakerSource::Me},
        {"", "Bruno", "A", "Bruno", SpeakerSource::Them},
        {"ME", "Z", "Z", "Z", SpeakerSource::Them},
        {"x", nullptr, nullptr, std::nullopt, SpeakerSource::Them},
    };
    auto quoted = [](const char* s) { return s ? "'" + std::string(s) + "'" : std::string("NULL"); };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The row number serves as the time, so the listing returns the rows in the order of the
        // cases.
        sql("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker, speaker_label) VALUES ('m', " +
            quoted(c.source) + ", " + std::to_string(i) + ", 't', " + quoted(c.speaker) + ", " + quoted(c.label) + ")");
    }
    auto segments = store->list_segments("m").value();
    ASSERT_EQ(segments.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(segments[i].speaker, cases[i].expected) << i;
        EXPECT_EQ(segments[i].source, cases[i].expected_source) << i;
    }
}

TEST_F(Segments, MatchingAVoiceKeepsOneLabelPerPersonAndOnePersonPerLabel) {
    add("m", 1);
    clear_queue();
    ASSERT_TRUE(store->match_speaker("m", "p1", "Ana", "B"));
    ASSERT_TRUE(store->match_speaker("m", "p2", "Caio", "C"));
    ASSERT_TRUE(store->match_speaker("m", "p1", "Ana", "C")); // moves p1 to C, taking it from p2
    EXPECT_EQ(store->speaker_matches("m").value(), (std::vector<SpeakerMatch>{{"C", "p1", "Ana"}}));
    // Without a label, the call removes the person's match instead of storing one.
    ASSERT_TRUE(store->match_speaker("m", "p1", "Ana", std::nullopt));
    EXPECT_TRUE(store->speaker_matches("m").value().empty());
    EXPECT_FALSE(store->is_queued("m").value()); // voice matches are not uploaded changes
}

TEST_F(Segments, NamesBecomeTheNextFreeLabels) {
    add("m", 1);
    sql("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker, speaker_label) VALUES"
        " ('m', 'them', 10, 'x', NULL, 'A'), ('m', 'them', 20, 'x', NULL, 'B'),"
        " ('m', 'them', 1000, 'x', 'Rita', NULL), ('m', 'them', 500, 'x', 'Caio', NULL),"
        " ('m', 'them', 1500, 'x', 'Caio', NULL)");
    // The result counts segments, not people: one of Rita's and two of Caio's. A and B are taken,
    // so new labels start at C, and they go by first appearance: Caio speaks at 500 and Rita at
    // 1000, although Rita's row was inserted first. The names move to the voice hints and leave
    // the segments, so a second run finds nothing to convert.
    EXPECT_EQ(store->names_to_voices("m").value(), 3);
    EXPECT_EQ(store->voice_hints("m").value(), (std::vector<VoiceHint>{{"C", "Caio"}, {"D", "Rita"}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_segments WHERE speaker IS NOT NULL"), 0);
    EXPECT_EQ(store->names_to_voices("m").value(), 0);
    EXPECT_EQ(json::to_text(VoiceHint{"C", "Caio"}), R"({"label":"C","hint":"Caio"})");
}

TEST_F(Segments, LabelsRunInBijectiveBase26) {
    // 703 speakers: the 1st is A, the 26th Z, the 27th AA, the 53rd BA and the 703rd AAA.
    add("m", 1);
    std::vector<NewSegment> batch;
    // Each name speaks once, at its own time, so the position in the list of labels equals the
    // speaker's number. There are 26 one-letter and 676 two-letter labels, 702 together, which
    // makes the 703rd the first with three letters.
    for (int i = 0; i < 703; ++i) batch.push_back({"x", "p" + std::to_string(i), std::nullopt, i, SpeakerSource::Them});
    ASSERT_TRUE(store->append_segments("m", batch));
    EXPECT_EQ(store->names_to_voices("m").value(), 703);
    auto labels = store->speaker_labels("m").value();
    ASSERT_EQ(labels.size(), 703u);
    EXPECT_EQ(labels[0], "A");
    EXPECT_EQ(labels[25], "Z");
    EXPECT_EQ(labels[26], "AA");
    EXPECT_EQ(labels[52], "BA");
    EXPECT_EQ(labels[702], "AAA");
}

TEST_F(Segments, RoomSegmentsAreStoredOnce) {
    add("m", 1);
    auto first = store->append_room_segment("m", 7, 100, "oi", std::nullopt, std::nullopt, false).value();
    EXPECT_TRUE(first.second);
    // Room number and text identify the segment; a different time does not make it a new one. The
    // label and name sent with the repeat are dropped too, as the count of rows without either
    // shows below.
    EXPECT_EQ(store->append_room_segment("m", 7, 999, "oi", "A", "Ana", false).value(),
              (std::pair{first.first, false}));
    // The same room number with another text is a segment of its own.
    auto other_text = store->append_room_segment("m", 7, 100, "tchau", "A", "Ana", false).value();
    EXPECT_TRUE(other_text.second);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_segments"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_segments WHERE speaker IS NULL AND speaker_label IS NULL"), 1);
    EXPECT_EQ(text("SELECT source FROM transcript_segments WHERE id = " + std::to_string(other_text.first)), "them");
}

TEST_F(Segments, RoomSegmentsAdoptTheEarliestLocalCopy) {
    add("m", 1);
    auto late = store->append_segment("m", SpeakerSource::Me, 200, "same", std::nullopt).value();
    auto early = store->append_segment("m", SpeakerSource::Me, 100, "same", std::nullopt).value();
    clear_queue();
    // With the last argument true, a room segment takes over a local one with the same text. The
    // earliest by time goes first: "early" has the higher id but the lower time.
    EXPECT_EQ(store->append_room_segment("m", 1, 5, "same", {}, {}, true).value(), (std::pair{early, false}));
    EXPECT_FALSE(store->is_queued("m").value()); // adoption is not a new segment
    EXPECT_EQ(store->append_room_segment("m", 2, 5, "same", {}, {}, true).value(), (std::pair{late, false}));
    // Both local copies now carry a room number and cannot be adopted again, so the third arrival
    // becomes a new row.
    auto fresh = store->append_room_segment("m", 3, 5, "same", {}, {}, true).value();
    EXPECT_TRUE(fresh.second);
    auto without_flag = store->append_segment("m", SpeakerSource::Me, 1, "solo", std::nullopt).value();
    EXPECT_NE(store->append_room_segment("m", 4, 5, "solo", {}, {}, false).value().first, without_flag);
    // Adoption only adds the room number: the local row keeps its source "me" and its time 100,
    // not the room's 5.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_segments WHERE id = " + std::to_string(early) +
                    " AND room_seq = 1 AND source = 'me' AND at_ms = 100"),
              1);
}

TEST_F(Segments, ClearingTheTranscriptKeepsTheMeetingsOtherParts) {
    auto m = meeting("m", 1);
    m.notes = "mine";
    add(m);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(store->append_segment("m", SpeakerSource::Me, i, "s", std::nullopt));
    ASSERT_TRUE(store->set_enhanced_notes("m", "better", 5));
    ASSERT_TRUE(store->append_tip("m", "k", "s", "t", {}, 1));
    ASSERT_TRUE(store->append_message("m", domain::Role::User, "q", 1));
    ASSERT_TRUE(store->match_speaker("m", "p", "P", "A"));
    ASSERT_TRUE(store->add_meeting_guest("m", "g", "G", {}, domain::Side::Client));
    ASSERT_TRUE(store->save_recap({"m", "src", "s", {}, 1, {}}));
    sql("INSERT INTO meeting_voice_hints (meeting_id, label, hint) VALUES ('m', 'A', 'x')");
    clear_queue();

    // What hangs on the transcript goes with it: enhanced notes, voice matches, hints, tips and
    // messages. The typed notes, guests and recap stay, and the meeting is queued because its
    // content changed. An unknown meeting gives 0, not an error.
    EXPECT_EQ(store->clear_transcript("m").value(), 12u);
    auto after = store->get_meeting("m").value();
    EXPECT_EQ(after->enhanced_notes, "");
    EXPECT_FALSE(after->enhanced_at_ms);
    EXPECT_EQ(after->notes, "mine");
    for (const char* table : {"meeting_speakers", "meeting_voice_hints", "meeting_tips", "meeting_messages"}) {
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    EXPECT_EQ(store->meeting_guests("m").value().size(), 1u);
    EXPECT_TRUE(store->get_recap("m").value());
    EXPECT_TRUE(store->is_queued("m").value());
    EXPECT_EQ(store->clear_transcript("nobody").value(), 0u);
}

} // namespace
} // namespace zel::storage::testing
