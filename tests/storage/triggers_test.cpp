// Which writes put a meeting into the upload queue, and with which ordering time.
#include "support.hpp"

namespace zel::storage::testing {
namespace {

// Checks which SQL writes make the database put a meeting into sync_queue, and with what
// queued_at_ms. The fixture stores a meeting with a segment, a tip, a message and a guest, then
// empties the queue those inserts filled. The tests run plain SQL and read the queue back. Segment
// times are offsets added to the meeting's start, tips and messages carry a full time of their
// own, and guests take the start itself.
constexpr std::int64_t START = 1'700'000'000'000;

class QueueTriggers : public ::testing::Test {
protected:
    void SetUp() override {
        // Assigning a new store drops the previous database, so a test can call SetUp again to
        // return to the initial rows.
        store_ = *Store::open_in_memory();
        run("INSERT INTO meetings (id, title, started_at_ms) VALUES ('m1', 'Reunião', " + std::to_string(START) + ")");
        run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES ('m1', 'me', 1000, 'um')");
        run("INSERT INTO meeting_tips (meeting_id, kind, severity, text, at_ms) VALUES ('m1', 'k', 's', 't', " +
            std::to_string(START + 5) + ")");
        run("INSERT INTO meeting_messages (meeting_id, role, text, at_ms) VALUES ('m1', 'user', 'q', " +
            std::to_string(START + 6) + ")");
        run("INSERT INTO meeting_guests (meeting_id, id, name) VALUES ('m1', 'g1', 'Convidada')");
        // The inserts above have queued the meeting themselves. Left in place, that row would make
        // the tests for writes that do not queue fail.
        run("DELETE FROM sync_queue");
    }
    // A statement that SQLite rejects throws through sql(), so it cannot pass for a write that
    // merely queued nothing.
    void run(const std::string& statement) {
        sql(*store_, [&](Conn& c) { c.exec(statement); });
    }
    std::optional<std::int64_t> queued_at(const std::string& id) {
        return sql(*store_, [&](Conn& c) {
            return c.query_int("SELECT queued_at_ms FROM sync_queue WHERE meeting_id = ?1", id);
        });
    }
    std::shared_ptr<Store> store_;
};

TEST_F(QueueTriggers, WritesThatQueueTheMeetingAndTheirTime) {
    struct Case {
        const char* what;
        std::string statement;
        // The time expected for m1. The "new meeting" case leaves it empty and is checked against
        // m2 instead.
        std::optional<std::int64_t> queued_at;
    };
    // The fixture's times all differ, so each result shows its source: removing the segment gives
    // START + 1000 and removing the tip START + 5, both taken from the deleted row. The small 77
    // and 88 show that a row's own time is used even when it lies before the meeting's start.
    const std::vector<Case> cases = {
        {"new meeting", "INSERT INTO meetings (id, started_at_ms) VALUES ('m2', 5)", std::nullopt},
        {"any update, even to the same value", "UPDATE meetings SET title = title WHERE id = 'm1'", START},
        {"update of a column without search text", "UPDATE meetings SET classificacao_oculta = 1", START},
        {"new segment: start plus its offset",
         "INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES ('m1', 'them', 2500, 'dois')",
         START + 2500},
        {"segment removed", "DELETE FROM transcript_segments WHERE meeting_id = 'm1'", START + 1000},
        {"new tip", "INSERT INTO meeting_tips (meeting_id, kind, severity, text, at_ms) VALUES ('m1', 'k', 's', 't', 77)",
         77},
        {"tip removed", "DELETE FROM meeting_tips", START + 5},
        {"new message", "INSERT INTO meeting_messages (meeting_id, role, text, at_ms) VALUES ('m1', 'user', 'x', 88)", 88},
        {"message removed", "DELETE FROM meeting_messages", START + 6},
        {"new guest", "INSERT INTO meeting_guests (meeting_id, id, name) VALUES ('m1', 'g2', 'Outro')", START},
        {"guest removed", "DELETE FROM meeting_guests WHERE id = 'g1'", START},
    };
    for (const auto& c : cases) {
        // Every case needs the initial rows and an empty queue. Otherwise a queue row left by one
        // case could satisfy the next, and a delete might find nothing to remove.
        SetUp();
        run(c.statement);
        if (std::string(c.what) == "new meeting") {
            EXPECT_EQ(queued_at("m2"), 5) << c.what;
        } else {
            EXPECT_EQ(queued_at("m1"), c.queued_at) << c.what;
        }
    }
}

TEST_F(QueueTriggers, WritesThatDoNotQueue) {
    // These run in order against one database: the project refers to client c1, which the
    // statement before it inserts.
    const std::vector<std::string> statements = {
        "UPDATE transcript_segments SET text = 'mudou', speaker_label = 'A'",
        "UPDATE meeting_tips SET answer = 'ok'",
        "INSERT INTO meeting_speakers (meeting_id, label, person_id, name) VALUES ('m1', 'A', 'p1', 'Ana')",
        "INSERT INTO meeting_voice_hints (meeting_id, label, hint) VALUES ('m1', 'A', 'Ana')",
        "INSERT INTO meeting_recaps (meeting_id, source_id, created_at_ms) VALUES ('m1', 'm0', 1)",
        "INSERT INTO clients (id, name) VALUES ('c1', 'Cliente')",
        "INSERT INTO projects (id, client_id, title) VALUES ('p1', 'c1', 'Projeto')",
        "INSERT INTO stt_sessions (id, meeting_id, channel, opened_at_ms) VALUES ('s1', 'm1', 'mic', 1)",
    };
    for (const auto& s : statements) run(s);
    EXPECT_EQ(count(*store_, "SELECT COUNT(*) FROM sync_queue"), 0);
}

TEST_F(QueueTriggers, AChangeClearsARefusal) {
    // Stands for a meeting already refused three times, with an old queue time of 1.
    run("INSERT INTO sync_queue (meeting_id, queued_at_ms, refused_at_ms, refusals) VALUES ('m1', 1, 99, 3)");
    run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES ('m1', 'me', 40, 'x')");
    // ASSERT_TRUE returns only from this lambda, so the count after it still runs if no row is
    // found.
    sql(*store_, [](Conn& c) {
        auto st = c.prepare("SELECT queued_at_ms, refused_at_ms, refusals FROM sync_queue WHERE meeting_id = 'm1'");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.int64(0), START + 40);
        EXPECT_TRUE(st.is_null(1));
        EXPECT_EQ(st.int64(2), 0);
    });
    // The change updated the existing queue row and did not add a second one.
    EXPECT_EQ(count(*store_, "SELECT COUNT(*) FROM sync_queue"), 1);
}

TEST_F(QueueTriggers, SegmentOfAnUnknownMeetingStillQueuesButAGuestFails) {
    run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES ('ghost', 'me', 40, 'x')");
    // No meeting row exists to supply a start, so the offset of 40 is the whole queue time.
    EXPECT_EQ(queued_at("ghost"), 40);

    // Calls with_conn directly because run() would throw on the failure that this part expects and
    // inspects.
    auto r = store_->with_conn([](Conn& c) {
        c.run("INSERT INTO meeting_guests (meeting_id, id, name) VALUES ('nobody', 'g', 'n')");
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::Query);
    EXPECT_EQ(count(*store_, "SELECT COUNT(*) FROM meeting_guests WHERE meeting_id = 'nobody'"), 0);
}

} // namespace
} // namespace zel::storage::testing
