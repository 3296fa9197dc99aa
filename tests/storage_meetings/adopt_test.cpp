// Taking over the server's id for a meeting recorded here.
#include "fixture.hpp"

#include "storage/schema.hpp"

namespace zel::storage::testing {
namespace {

using Adopt = StoreTest;

// Seeds one meeting, "old", with rows in many of the tables keyed by a meeting id, so that a table
// forgotten by the adoption shows up as a wrong row count.
class AdoptFull : public StoreTest {
protected:
    void SetUp() override {
        // The base SetUp opens the store, so it has to run before any seeding.
        StoreTest::SetUp();
        auto m = meeting("old", 1000, "Kickoff");
        m.notes = "orcamento anual";
        add(m);
        // A second meeting, used as a target id that is already taken and as one whose search
        // documents must survive.
        add("bystander", 2000, "Other");
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(store->append_segment("old", domain::SpeakerSource::Me, i, "fala " + std::to_string(i), {}));
        }
        ASSERT_TRUE(store->append_tip("old", "k", "s", "t1", {}, 1));
        ASSERT_TRUE(store->append_tip("old", "k", "s", "t2", {}, 2));
        ASSERT_TRUE(store->append_message("old", domain::Role::User, "q", 1));
        ASSERT_TRUE(store->add_meeting_guest("old", "g", "G", {}, domain::Side::Client));
        ASSERT_TRUE(store->match_speaker("old", "g", "G", "A"));
        ASSERT_TRUE(store->save_recap({"old", "src", "s", {}, 1, {}}));
        ASSERT_TRUE(store->open_stt_session("s", "old", "ch", 1));
        sql("INSERT INTO meeting_voice_hints (meeting_id, label, hint) VALUES ('old', 'A', 'x')");
        // The id 'nota:notes:old-x' begins with the whole board id of "old". Matching by prefix
        // instead of by equality would move f3 along with f1 and f2.
        sql("INSERT INTO whiteboard_files (whiteboard_id, file_id, mime, bytes, created_at_ms) VALUES"
            " ('nota:notes:old', 'f1', 'image/png', x'00', 1), ('nota:notes:old', 'f2', 'image/png', x'00', 1),"
            " ('nota:notes:old-x', 'f3', 'image/png', x'00', 1)");
        // Leaves a refusal on the queue row, so the later check for zero refusals and a null
        // refused_at_ms proves that adoption clears them.
        ASSERT_EQ(store->refuse_meeting("old").value(), 1);
        // Rows left by a meeting that no longer exists must not move on their own.
        ASSERT_TRUE(store->append_segment("nobody", domain::SpeakerSource::Me, 1, "stray", {}));
    }

    // Adds up the rows over MEETING_TABLES, each of which needs a meeting_id column. A failing
    // query counts as -1 and would lower the sum.
    std::int64_t rows_with(const std::string& id) {
        std::int64_t n = 0;
        for (const auto table : MEETING_TABLES) {
            n += count("SELECT COUNT(*) FROM " + std::string(table) + " WHERE meeting_id = '" + id + "'");
        }
        return n;
    }
    // Builds a text such as "table:old=3;" for each table and owner, followed by the ids of the
    // meetings. Equal snapshots mean that no row changed owner; they do not compare the other
    // columns. A failed read gives an empty text.
    std::string snapshot() {
        auto r = store->with_conn([](Conn& c) {
            std::string out;
            for (const auto table : MEETING_TABLES) {
                auto st = c.query("SELECT meeting_id, COUNT(*) FROM " + std::string(table) + " GROUP BY meeting_id");
                while (st.step()) out += std::string(table) + ":" + st.text(0) + "=" + std::to_string(st.int64(1)) + ";";
            }
            auto ids = c.query("SELECT id FROM meetings ORDER BY id");
            while (ids.step()) out += ids.text(0) + ";";
            return out;
        });
        return r ? *r : "";
    }
};

TEST_F(AdoptFull, EveryRowFollowsTheMeeting) {
    // Counted before the adoption, since afterwards nothing is left under "old" to compare with.
    const auto before = rows_with("old");
    ASSERT_TRUE(store->adopt_id("old", "srv-1"));
    EXPECT_EQ(rows_with("old"), 0);
    EXPECT_EQ(rows_with("srv-1"), before);
    EXPECT_FALSE(store->get_meeting("old").value());
    EXPECT_EQ(store->get_meeting("srv-1").value()->title, "Kickoff");
    EXPECT_EQ(store->list_segments("srv-1").value().size(), 3u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboard_files WHERE whiteboard_id = 'nota:notes:srv-1'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM whiteboard_files WHERE whiteboard_id = 'nota:notes:old-x'"), 1);
    // The meeting is queued once under its new id, with its earlier refusal forgotten.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_queue WHERE meeting_id = 'srv-1'"
                    " AND refused_at_ms IS NULL AND refusals = 0"),
              1);
}

TEST_F(AdoptFull, SearchDocumentsFollowTheMeeting) {
    ASSERT_TRUE(store->adopt_id("old", "srv-1"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM busca_ids WHERE ref_id = 'old'"), 0);
    // One document for the notes and one for the shared notes.
    EXPECT_EQ(count("SELECT COUNT(*) FROM busca_ids WHERE ref_id = 'srv-1' AND tipo IN ('notes', 'shared')"), 2);
    EXPECT_EQ(text("SELECT i.ref_id FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid"
                   " WHERE busca_documentos MATCH '\"orcamento\"*'"),
              "srv-1");
    // Later edits keep indexing under the new id without leftovers.
    ASSERT_TRUE(store->update_meeting("srv-1", std::nullopt, "novo texto", std::nullopt));
    // Two meetings, srv-1 and bystander, with two documents each make 4; a leftover from the old
    // id or the edit would raise it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM busca_ids WHERE tipo IN ('notes', 'shared')"), 4);
}

TEST_F(AdoptFull, RefusedAdoptionsChangeNothing) {
    const auto before = snapshot();
    struct Case {
        const char* from;
        const char* to;
    };
    // In turn: the target id belongs to another meeting, the target is the source itself, and the
    // source has no meeting row although a stray segment carries its id.
    for (const auto& c : {Case{"old", "bystander"}, Case{"old", "old"}, Case{"nobody", "fresh"}}) {
        EXPECT_EQ(store->adopt_id(c.from, c.to).error(), StorageError::NotFound) << c.from << " → " << c.to;
        EXPECT_EQ(snapshot(), before) << c.from << " → " << c.to;
    }
}

TEST_F(Adopt, AChildRowAlreadyUnderTheNewIdRollsEverythingBack) {
    add("old", 1);
    ASSERT_TRUE(store->save_recap({"old", "a", "", {}, 1, {}}));
    // This recap is stored although no meeting "srv" exists. The target id is therefore free as a
    // meeting, and the adoption fails only when the recap of "old" meets this one, which is why
    // the error is Query and not NotFound.
    ASSERT_TRUE(store->save_recap({"srv", "b", "", {}, 1, {}}));
    EXPECT_EQ(store->adopt_id("old", "srv").error(), StorageError::Query);
    // Both the meeting and its recap must still be under "old", so the move has to be a single
    // transaction.
    EXPECT_TRUE(store->get_meeting("old").value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_recaps WHERE meeting_id = 'old'"), 1);
}

} // namespace
} // namespace zel::storage::testing
