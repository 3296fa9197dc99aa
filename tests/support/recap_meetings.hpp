#pragma once
// Meetings of one kind (project p1, type t1, no group) for the recap tests of any fixture that
// has a store, a virtual clock and `meeting(id, title)`.
#include "domain/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zel::test {

inline constexpr std::int64_t recap_day_ms = 86'400'000;

template <class Fixture>
class RecapMeetings : public Fixture {
protected:
    // A meeting of project p1 and type t1 (no group), started `days_ago` before now.
    domain::Meeting of_kind(std::string id, double days_ago, std::string shared = "", std::string enhanced = "") {
        auto m = this->meeting(std::move(id), "Reunião " + std::to_string(days_ago));
        m.started_at_ms = this->clock->now_ms() - static_cast<std::int64_t>(days_ago * recap_day_ms);
        m.project_id = "p1";
        m.meeting_type_id = "t1";
        m.shared_notes = std::move(shared);
        m.enhanced_notes = std::move(enhanced);
        EXPECT_TRUE(this->store->insert_meeting(m));
        return m;
    }
};

} // namespace zel::test
