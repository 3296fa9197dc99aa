// Single fields and flags of a meeting, and the transcription session registry.
#include "fixture.hpp"

#include <functional>

namespace zel::storage::testing {
namespace {

using Fields = StoreTest;

// Runs every setter through the same three checks: the column changed, the meeting was queued, and
// an unknown id gives NotFound.
TEST_F(Fields, SettersQueueTheMeetingOrReportAMissingOne) {
    struct Setter {
        const char* name;
        // Takes the id as an argument so that the same setter can run on 'm' and then on an id
        // without a row.
        std::function<Result<void>(const std::string&)> set;
        const char* check; // a query over the row of 'm' that gives 1 after the set
    };
    // The entries share one meeting and run in order: "no type" comes after "type" so that there
    // is a 'T' to clear. The note state has a zero byte in the middle, which shows that the blob
    // is not cut there.
    const std::vector<Setter> setters = {
        {"type", [&](auto& id) { return store->set_meeting_type(id, "T"); }, "meeting_type_id = 'T'"},
        {"no type", [&](auto& id) { return store->set_meeting_type(id, std::nullopt); }, "meeting_type_id IS NULL"},
        {"project", [&](auto& id) { return store->set_meeting_project(id, "P"); }, "project_id = 'P'"},
        {"group", [&](auto& id) { return store->set_meeting_group(id, "G"); }, "group_id = 'G'"},
        {"enhanced", [&](auto& id) { return store->set_enhanced_notes(id, "better", 9); },
         "enhanced_notes = 'better' AND enhanced_at_ms = 9"},
        {"note state", [&](auto& id) { return store->set_shared_note_state(id, Blob{1, 0, 2}); },
         "shared_note_state = x'010002'"},
    };
    add("m", 1);
    for (const auto& s : setters) {
        // Inserting the meeting or running the previous setter may have queued it, so the queue is
        // emptied to tie the entry to this setter alone.
        clear_queue();
        ASSERT_TRUE(s.set("m")) << s.name;
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM meetings WHERE id = 'm' AND ") + s.check), 1) << s.name;
        EXPECT_TRUE(store->is_queued("m").value()) << s.name;
        auto missing = s.set("nobody");
        ASSERT_FALSE(missing) << s.name;
        EXPECT_EQ(missing.error(), StorageError::NotFound) << s.name;
    }
    ASSERT_TRUE(store->set_meeting_key("nobody", "k")); // no row: nothing to report
}

TEST_F(Fields, SeveralFieldsAreOneWrite) {
    add("m", 1, "Old");
    sql("UPDATE meetings SET project_id = 'P0', meeting_type_id = 'T0', group_id = 'G0' WHERE id = 'm'");
    // Joins the four fields into one text with '-' for NULL, because in SQL a NULL operand would
    // make the whole joined text NULL.
    const auto row = [&] {
        return text("SELECT title || '|' || COALESCE(project_id, '-') || '|' || COALESCE(meeting_type_id, '-') || '|' ||"
                    " COALESCE(group_id, '-') FROM meetings WHERE id = 'm'");
    };

    // Absent members keep their values; an empty id clears.
    MeetingFields some;
    some.title = "New";
    some.project_id = std::optional<std::string>("P1");
    // The member is set, but to an empty optional, which is not the same as leaving it unset:
    // group G0 becomes '-', while the untouched type stays T0.
    some.group_id = std::optional<std::string>();
    ASSERT_TRUE(store->update_meeting_fields("m", some));
    EXPECT_EQ(row(), "New|P1|T0|-");

    // A hidden classification takes no id: every given one is cleared, the title still changes.
    sql("UPDATE meetings SET classificacao_oculta = 1 WHERE id = 'm'");
    MeetingFields hidden;
    hidden.title = "Hidden";
    hidden.meeting_type_id = std::optional<std::string>("T2");
    // With this flag and the hidden column both set, the given T2 is not stored and the type ends
    // as NULL. The project is not given, so P1 stays.
    hidden.hidden_clears = true;
    ASSERT_TRUE(store->update_meeting_fields("m", hidden));
    EXPECT_EQ(row(), "Hidden|P1|-|-");

    // A write that fails half-way leaves every field as it was.
    sql("CREATE TEMP TRIGGER refuse_group BEFORE UPDATE OF group_id ON meetings BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The trigger aborts only on the group column, so the new title and project must be undone
    // with it even if they were written first.
    MeetingFields all;
    all.title = "Never";
    all.project_id = std::optional<std::string>("P9");
    all.group_id = std::optional<std::string>("G9");
    EXPECT_FALSE(store->update_meeting_fields("m", all));
    EXPECT_EQ(row(), "Hidden|P1|-|-");

    // A row trigger does not fire when no row matches, so the error is NotFound although the group
    // trigger is still in place.
    auto missing = store->update_meeting_fields("nobody", some);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), StorageError::NotFound);
}

TEST_F(Fields, DetachingAGroup) {
    for (const char* id : {"a", "b", "c", "d"}) add(id, 1);
    for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(store->set_meeting_group(id, "G"));
    // Setting the groups queued the meetings too; without this the count of 3 below would prove
    // nothing about the detaching.
    clear_queue();
    // A group without meetings is no error; it gives 0 and adds nothing to the queue.
    EXPECT_EQ(store->clear_meeting_group("unused").value(), 0u);
    EXPECT_EQ(store->clear_meeting_group("G").value(), 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meetings WHERE group_id IS NOT NULL"), 0);
}

TEST_F(Fields, SharedNoteState) {
    add("m", 1);
    EXPECT_FALSE(store->shared_note_state("m").value());
    // Zero bytes at both ends show that the length is kept and nothing is treated as a terminator.
    const Blob state{0, 255, 7, 0};
    ASSERT_TRUE(store->set_shared_note_state("m", state));
    EXPECT_EQ(store->shared_note_state("m").value(), state);
    // A missing meeting is an error here, while an existing one without a state reads as no value.
    EXPECT_EQ(store->shared_note_state("nobody").error(), StorageError::Query);
    // A text value in the blob column is refused, not read as bytes.
    sql("UPDATE meetings SET shared_note_state = 'text'");
    EXPECT_EQ(store->shared_note_state("m").error(), StorageError::Query);
}

TEST_F(Fields, HiddenClassificationSuggestion) {
    add("m", 1);
    EXPECT_FALSE(store->classification_hidden("m").value());
    EXPECT_FALSE(store->classification_hidden("nobody").value());
    clear_queue();
    // The setter returns whether the stored flag changed, and only a change queues the meeting.
    // Setting false on a new meeting is therefore false and leaves the queue empty.
    EXPECT_FALSE(store->set_classification_hidden("m", false).value()); // unchanged: not queued
    EXPECT_FALSE(store->is_queued("m").value());
    EXPECT_TRUE(store->set_classification_hidden("m", true).value());
    EXPECT_TRUE(store->is_queued("m").value());
    clear_queue();
    EXPECT_FALSE(store->set_classification_hidden("m", true).value());
    EXPECT_FALSE(store->is_queued("m").value());
    // A stored 2 also reads as hidden, so the reader must not compare with 1.
    sql("UPDATE meetings SET classificacao_oculta = 2");
    EXPECT_TRUE(store->classification_hidden("m").value());
    EXPECT_FALSE(store->set_classification_hidden("nobody", true).value());
}

TEST_F(Fields, MeetingsOfAType) {
    for (const char* id : {"a", "b", "c"}) add(id, 1);
    ASSERT_TRUE(store->set_meeting_type("a", "T"));
    ASSERT_TRUE(store->set_meeting_type("b", "T"));
    // Only the exact type id counts: "T-child" is not included in "T", which gives 2.
    ASSERT_TRUE(store->set_meeting_type("c", "T-child"));
    EXPECT_EQ(store->meetings_with_type("T").value(), 2);
}

TEST_F(Fields, TranscriptionSessions) {
    ASSERT_TRUE(store->open_stt_session("A", "m1", "mic", 1000));
    ASSERT_TRUE(store->open_stt_session("B", "m2", "sys", 500));
    ASSERT_TRUE(store->close_stt_session("A", 2000));
    // A session is an orphan while it has no closing time, so only B is left, with its meeting and
    // its start.
    EXPECT_EQ(store->orphan_stt_sessions().value(), (std::vector<OpenSttSession>{{"B", "m2", 500}}));
    ASSERT_TRUE(store->close_stt_session("B", 3000));
    EXPECT_TRUE(store->orphan_stt_sessions().value().empty());
    // The first closing time stands: A keeps 2000, not 9000. Closing an unknown session also
    // succeeds.
    ASSERT_TRUE(store->close_stt_session("A", 9000));
    ASSERT_TRUE(store->close_stt_session("nobody", 9000));
    EXPECT_EQ(count("SELECT closed_at_ms FROM stt_sessions WHERE id = 'A'"), 2000);
    // Opening a known id again replaces its meeting, channel and start and removes the closing
    // time, so A is an orphan once more.
    ASSERT_TRUE(store->open_stt_session("A", "m3", "other", 4000));
    EXPECT_EQ(store->orphan_stt_sessions().value(), (std::vector<OpenSttSession>{{"A", "m3", 4000}}));
    EXPECT_EQ(text("SELECT channel FROM stt_sessions WHERE id = 'A'"), "other");
    EXPECT_FALSE(store->is_queued("m3").value());
}

} // namespace
} // namespace zel::storage::testing
