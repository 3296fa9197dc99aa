/*
 * Sets up an in-memory store for the tests built on it and offers two ways into it. Seeding with
 * add() goes through the store's own insert, while sql() and the readers run raw statements
 * through with_conn on the same store, so a test can check what an operation really wrote. SetUp
 * must have succeeded before a helper is used, and a derived fixture calls it before its own
 * seeding. The readers turn a failed query into a plain value, so a wrong statement shows up as a
 * failed comparison.
 */
#pragma once
// A fresh store per test, with small helpers to seed meetings and peek at raw rows.
#include "lib/clock.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace zel::storage::testing {

inline domain::Meeting meeting(std::string id, std::int64_t started_at_ms, std::string title = "") {
    domain::Meeting m;
    m.id = std::move(id);
    m.started_at_ms = started_at_ms;
    m.title = std::move(title);
    return m;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<lib::ManualClock>(1'700'000'000'000);
        auto opened = Store::open_in_memory(clock_); // the store's time is this clock's
        ASSERT_TRUE(opened) << "store did not open";
        store = *opened;
    }

    // An ASSERT leaves only the function it is in, so after a failed insert the test is marked as
    // failed but carries on.
    void add(const domain::Meeting& m) { ASSERT_TRUE(store->insert_meeting(m)); }
    void add(std::string id, std::int64_t started, std::string title = "") {
        add(meeting(std::move(id), started, std::move(title)));
    }

    // Runs raw SQL (seeding rows that no operation writes, or breaking things on purpose).
    void sql(const std::string& text) {
        ASSERT_TRUE(store->with_conn([&](Conn& c) { c.exec(text); })) << text;
    }
    // Gives -1 both for no row and for a failed query, a value no COUNT can return.
    std::int64_t count(const std::string& select_count) {
        auto r = store->with_conn([&](Conn& c) { return c.query_int(select_count).value_or(-1); });
        return r ? *r : -1;
    }
    // No row, a NULL and a failed query all read as nullopt.
    std::optional<std::string> text(const std::string& select) {
        auto r = store->with_conn([&](Conn& c) -> std::optional<std::string> {
            auto st = c.query(select);
            if (!st.step() || st.is_null(0)) return std::nullopt;
            return st.text(0);
        });
        return r ? *r : std::nullopt;
    }
    std::optional<std::int64_t> queued_at(const std::string& id) {
        auto r = store->with_conn(
            [&](Conn& c) { return c.query_int("SELECT queued_at_ms FROM sync_queue WHERE meeting_id = ?1", id); });
        return r ? *r : std::nullopt;
    }
    void clear_queue() { sql("DELETE FROM sync_queue"); }

    std::shared_ptr<lib::ManualClock> clock_;
    std::shared_ptr<Store> store;
};

} // namespace zel::storage::testing
