// Tips, the question thread and recaps.
#include "fixture.hpp"

#include "domain/json/strict.hpp"

#include <thread>

namespace zel::storage::testing {
namespace {

using Tips = StoreTest;

// Exercises what a meeting gathers besides its transcript: tips, the thread of questions and
// answers, and the recap. Tips built here carry an id and a meeting of their own, which lets the
// tests show that replacing a meeting's tips ignores both. Recaps keep their items and basis as
// JSON text in one row per meeting, so the tests compare the stored text, put unreadable text in
// its place and update items from several threads.
domain::Tip tip(std::int64_t id, std::string text, std::int64_t at_ms) {
    return {id, "elsewhere", "kind", "high", std::move(text), "1:02", at_ms, std::nullopt};
}

TEST_F(Tips, AnsweringATip) {
    add("m", 1);
    auto id = store->append_tip("m", "k", "s", "t", std::nullopt, 10).value();
    ASSERT_TRUE(store->answer_tip(id, "first"));
    // A second answer replaces the first.
    ASSERT_TRUE(store->answer_tip(id, "second"));
    EXPECT_EQ(store->list_tips("m").value().at(0).answer, "second");
    EXPECT_EQ(store->answer_tip(id + 100, "x").error(), StorageError::NotFound);
}

TEST_F(Tips, ServerTipsGetFreshIdsAndDoNotQueueAnUnqueuedMeeting) {
    add("m", 1);
    ASSERT_TRUE(store->append_tip("m", "k", "s", "local", std::nullopt, 10));
    clear_queue();
    // The new list takes the place of the local tip as well. Its order survives through freshly
    // assigned rising ids, and the tips belong to the meeting named in the call, not to
    // "elsewhere".
    ASSERT_TRUE(store->replace_tips("m", {tip(40, "a", 1), tip(41, "b", 2)}));
    auto tips = store->list_tips("m").value();
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].text, "a");
    EXPECT_EQ(tips[1].text, "b");
    EXPECT_LT(tips[0].id, tips[1].id);
    EXPECT_NE(tips[0].id, 40);
    EXPECT_EQ(tips[0].meeting_id, "m");
    EXPECT_EQ(tips[0].moment, "1:02");
    EXPECT_FALSE(store->is_queued("m").value());

    ASSERT_TRUE(store->replace_tips("m", {}));
    EXPECT_TRUE(store->list_tips("m").value().empty());
    EXPECT_FALSE(store->is_queued("m").value());
}

TEST_F(Tips, ServerTipsKeepAQueuedMeetingQueuedWithItsRefusalCleared) {
    add("m", 1);
    ASSERT_EQ(store->refuse_meeting("m").value(), 1);
    // For a meeting that is already queued, the same call clears the refusal and leaves the queue
    // time at 77, the time of the incoming tip.
    ASSERT_TRUE(store->replace_tips("m", {tip(1, "a", 77)}));
    EXPECT_TRUE(store->is_queued("m").value());
    EXPECT_EQ(store->refused_count().value(), 0);
    EXPECT_EQ(queued_at("m"), 77);
}

TEST_F(Tips, QuestionThread) {
    add("m", 1);
    ASSERT_TRUE(store->append_message("m", domain::Role::User, "q", 1));
    ASSERT_TRUE(store->append_message("m", domain::Role::Assistant, "a", 2));
    // A role in other letters than the stored form is no error: "USER" reads as Assistant.
    sql("INSERT INTO meeting_messages (meeting_id, role, text, at_ms) VALUES ('m', 'USER', 'odd', 3)");
    auto messages = store->list_messages("m").value();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].role, domain::Role::User);
    EXPECT_EQ(messages[1].role, domain::Role::Assistant);
    EXPECT_EQ(messages[2].role, domain::Role::Assistant);
    EXPECT_EQ(store->clear_messages("m").value(), 3u);
    EXPECT_EQ(store->clear_messages("m").value(), 0u);
}

TEST_F(Tips, RecapsAreStoredAsCompactJson) {
    Recap recap{"m", "prev", "sum", {{"do it", "Ana", false}}, 5, RecapBasis{"P", std::nullopt, std::nullopt}};
    ASSERT_TRUE(store->save_recap(recap));
    // Comparing the whole text fixes the order of the keys and the lack of spaces. In the basis,
    // absent ids are written as null.
    EXPECT_EQ(text("SELECT items FROM meeting_recaps"), R"([{"text":"do it","owner":"Ana","done":false}])");
    EXPECT_EQ(text("SELECT basis FROM meeting_recaps"), R"({"projectId":"P","meetingTypeId":null,"groupId":null})");
    EXPECT_EQ(store->get_recap("m").value(), recap);

    recap.basis.reset();
    recap.summary = "second";
    ASSERT_TRUE(store->save_recap(recap));
    // A recap without a basis stores SQL NULL, not the JSON word null. The second save overwrote
    // the row, so the old basis does not linger.
    EXPECT_FALSE(text("SELECT basis FROM meeting_recaps"));
    EXPECT_EQ(store->get_recap("m").value(), recap);
    EXPECT_FALSE(store->get_recap("other").value());
    EXPECT_FALSE(store->is_queued("m").value());
}

TEST_F(Tips, UnreadableRecapColumns) {
    struct Case {
        const char* items;
        const char* basis;
        std::size_t item_count;
        std::optional<RecapBasis> expected_basis;
    };
    // The strings are SQL literals, quotes included. Unreadable items give an empty list and an
    // unreadable basis gives none, while '{}' is a basis that is present with its fields unset.
    const std::vector<Case> cases = {
        {"'[]'", "NULL", 0, std::nullopt},
        {"'not json'", "'{}'", 0, RecapBasis{}},
        {"'[{\"text\":\"only text\"}]  '", "'[1'", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        sql("DELETE FROM meeting_recaps");
        sql(std::string("INSERT INTO meeting_recaps (meeting_id, source_id, summary, items, created_at_ms, basis)"
                        " VALUES ('m', 's', '', ") +
            c.items + ", 1, " + c.basis + ")");
        auto recap = store->get_recap("m").value();
        ASSERT_TRUE(recap) << c.items;
        EXPECT_EQ(recap->items.size(), c.item_count) << c.items;
        EXPECT_EQ(recap->basis, c.expected_basis) << c.items;
    }
    // The row of the last case is still stored, since the loop deletes before each insert. The
    // missing owner and done flag read as empty and false.
    EXPECT_EQ(store->get_recap("m").value()->items.at(0), (RecapItem{"only text", "", false}));
}

TEST_F(Tips, CheckingARecapItem) {
    ASSERT_TRUE(store->save_recap({"m", "p", "", {{"a", "", false}, {"A", "", false}, {"a", "x", false}}, 1, {}}));
    // Items are found by their exact text: both "a" entries are checked whatever their owner, and
    // "A" is left alone. A text or meeting that does not exist changes nothing and still succeeds.
    ASSERT_TRUE(store->check_recap_item("m", "a", true));
    auto items = store->get_recap("m").value()->items;
    EXPECT_TRUE(items[0].done);
    EXPECT_FALSE(items[1].done);
    EXPECT_TRUE(items[2].done);
    ASSERT_TRUE(store->check_recap_item("m", "b", false));
    EXPECT_EQ(store->get_recap("m").value()->items, items);
    ASSERT_TRUE(store->check_recap_item("none", "a", true));
    EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_recaps"), 1);
}

TEST_F(Tips, ConcurrentChecksOfDifferentItemsAreAllKept) {
    constexpr int ITEMS = 8;
    Recap recap{"m", "p", "", {}, 1, {}};
    for (int i = 0; i < ITEMS; ++i) recap.items.push_back({"item " + std::to_string(i), "", false});
    // The items share one JSON column, so checking one means rewriting them all. If two threads
    // started from the same old text, the later write would undo the earlier check. That depends
    // on timing, hence the repeated rounds, each starting from unchecked items.
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(store->save_recap(recap));
        std::vector<std::thread> threads;
        for (int i = 0; i < ITEMS; ++i) {
            // The index is captured by value, because the loop changes it while the threads run.
            threads.emplace_back([&, i] { (void)store->check_recap_item("m", "item " + std::to_string(i), true); });
        }
        // Joining comes before the assertions: a failed one returns from the test, and destroying
        // a thread that is still joinable ends the process.
        for (auto& t : threads) t.join();
        auto stored = store->get_recap("m").value();
        ASSERT_TRUE(stored);
        for (const auto& item : stored->items) {
            ASSERT_TRUE(item.done) << "round " << round << ": " << item.text;
        }
    }
}

} // namespace
} // namespace zel::storage::testing
