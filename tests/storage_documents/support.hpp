#pragma once
// A fresh store on a manual clock for each test, with raw SQL for setting up rows the
// operations under test do not write and for looking at what they left.
#include "lib/clock.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zel::storage::testing {

inline constexpr std::int64_t T0 = 1'700'000'000'000;

class DocumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<lib::ManualClock>(T0);
        auto opened = Store::open_in_memory(clock_); // the store's time is this clock's
        ASSERT_TRUE(opened) << "store did not open";
        store_ = *opened;
    }

    Store& store() { return *store_; }
    lib::ManualClock& clock() { return *clock_; }

    void exec(const std::string& sql) {
        auto r = store_->with_conn([&](Conn& c) { c.exec(sql); });
        ASSERT_TRUE(r) << sql;
    }
    std::int64_t count(const std::string& sql) {
        auto r = store_->with_conn([&](Conn& c) { return c.query_int(sql).value_or(-1); });
        return r ? *r : -2;
    }
    std::string text(const std::string& sql) {
        auto r = store_->with_conn([&](Conn& c) -> std::string {
            auto st = c.prepare(sql);
            return st.step() && !st.is_null(0) ? st.text(0) : std::string("<none>");
        });
        return r ? *r : std::string("<error>");
    }
    // A meeting row with its notes (the search and queue triggers fire as usual).
    void meeting(const std::string& id, const std::string& title, std::int64_t started, const std::string& notes,
                 const std::string& shared = "") {
        auto r = store_->with_conn([&](Conn& c) {
            c.run("INSERT INTO meetings (id, title, started_at_ms, notes, shared_notes) VALUES (?1, ?2, ?3, ?4, ?5)", id,
                  title, started, notes, shared);
        });
        ASSERT_TRUE(r);
    }

private:
    std::shared_ptr<lib::ManualClock> clock_;
    std::shared_ptr<Store> store_;
};

} // namespace zel::storage::testing
