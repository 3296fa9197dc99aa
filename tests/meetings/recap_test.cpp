// The recap card: the preview of a recap of the previous meeting, and ticking its items.
#include "support.hpp"
#include "support/recap_meetings.hpp"

#include "meetings/recap_card.hpp"

namespace zel::test {
namespace {

constexpr std::int64_t day = recap_day_ms;

class Recaps : public RecapMeetings<CatalogFixture> {
protected:
    storage::Recap recap_for(const domain::Meeting& m, std::optional<storage::RecapBasis> basis) {
        storage::Recap r{m.id, "fonte", "resumo", {{"fazer A", "Ana", false}, {"fazer B", "", false}, {"fazer A", "Bia", false}},
                         1, std::move(basis)};
        EXPECT_TRUE(store->save_recap(r));
        return r;
    }

    std::string preview(const std::string& id) { return ok_json("meeting_recap_preview", R"({"meetingId":")" + id + R"("})"); }
};

TEST_F(Recaps, NoPreviewWithoutASourceWithMaterial) {
    EXPECT_EQ(preview("nenhuma"), "null");
    auto first = of_kind("primeira", 3, "", "");
    EXPECT_EQ(preview("primeira"), "null");
    // A previous meeting whose only material is its private notes, or a board block, is no source.
    auto now = of_kind("agora", 1);
    ASSERT_TRUE(store->update_meeting("primeira", std::nullopt, std::string("notas privadas"), std::nullopt));
    EXPECT_EQ(preview("agora"), "null");
    ASSERT_TRUE(store->update_meeting("primeira", std::nullopt, std::nullopt,
                                      std::string("  ```lousa\n{\"x\":1}\n```\n<span style=\"color:red\"></span>\n")));
    EXPECT_EQ(preview("agora"), "null");
    // A transcript is material enough.
    ASSERT_TRUE(store->append_segment("primeira", domain::SpeakerSource::Me, 0, "", std::nullopt));
    EXPECT_EQ(json::parse(preview("agora")).value()["sourceId"], "primeira");
    // A meeting without a type has no source either.
    auto other = meeting("sem-tipo");
    other.project_id = "p1";
    other.started_at_ms = clock->now_ms();
    ASSERT_TRUE(store->insert_meeting(other));
    EXPECT_EQ(preview("sem-tipo"), "null");
}

TEST_F(Recaps, ThePreviewNamesTheSourceAndAStoredRecapThatStillFits) {
    auto source = of_kind("fonte", 10, "", "notas melhoradas");
    auto m = of_kind("agora", 1);
    EXPECT_EQ(preview("agora"), R"({"sourceId":"fonte","sourceTitle":")" + source.title +
                                    R"(","sourceStartedAtMs":)" + std::to_string(source.started_at_ms) +
                                    R"(,"ready":null})");
    auto stored = recap_for(m, storage::RecapBasis::of(m));
    auto shown = json::parse(preview("agora")).value();
    EXPECT_EQ(json::write(shown["ready"]), json::to_text(stored));
    // Another group now: the stored recap no longer counts.
    ASSERT_TRUE(store->set_meeting_group("agora", std::string("g1")));
    EXPECT_EQ(preview("agora"), "null"); // and the meeting's previous meeting of its kind changed
    ASSERT_TRUE(store->set_meeting_group("agora", std::nullopt));
    ASSERT_TRUE(store->set_meeting_type("agora", std::string("t1")));
    recap_for(m, storage::RecapBasis{std::string("p1"), std::string("t1"), std::string("g-velho")});
    EXPECT_TRUE(json::parse(preview("agora")).value()["ready"].is_null());
    recap_for(m, std::nullopt); // without a basis: always valid
    EXPECT_FALSE(json::parse(preview("agora")).value()["ready"].is_null());
}

TEST_F(Recaps, AnOldMeetingIsOfferedOnlyWithAStoredRecap) {
    of_kind("fonte", 20, "nota compartilhada");
    auto old = of_kind("antiga", 8, "", "melhorada");
    EXPECT_EQ(preview("antiga"), "null");
    recap_for(old, storage::RecapBasis::of(old));
    EXPECT_FALSE(json::parse(preview("antiga")).value()["ready"].is_null());

    // Seven days and a millisecond, with nothing stored: no preview; seven days exactly: one.
    auto edge = meeting("limite");
    edge.project_id = "p1";
    edge.meeting_type_id = "t1";
    edge.started_at_ms = clock->now_ms() - 7 * day - 1;
    ASSERT_TRUE(store->insert_meeting(edge));
    EXPECT_EQ(preview("limite"), "null");
    clock->set_wall_ms(clock->now_ms() - 1);
    EXPECT_EQ(json::parse(preview("limite")).value()["sourceId"], "antiga");
}

TEST_F(Recaps, TicksChangeEveryItemOfThatTextAndAlwaysReachTheRoom) {
    auto m = of_kind("m", 1);
    EXPECT_EQ(ok_json("check_recap_item", R"({"meetingId":"m","text":"fazer A","done":true})"), "null");
    EXPECT_FALSE(store->get_recap("m").value().has_value()); // nothing stored: nothing written
    recap_for(m, std::nullopt);
    EXPECT_EQ(ok_json("check_recap_item", R"({"meetingId":"m","text":"fazer A","done":true})"), "null");
    auto items = store->get_recap("m").value()->items;
    EXPECT_TRUE(items[0].done);
    EXPECT_FALSE(items[1].done);
    EXPECT_TRUE(items[2].done);
    EXPECT_EQ(ok_json("check_recap_item", R"({"meetingId":"m","text":"FAZER B","done":true})"), "null");
    EXPECT_FALSE(store->get_recap("m").value()->items[1].done);
    EXPECT_NE(code_of("check_recap_item", R"({"meetingId":"m","text":"x"})"), "");
}

} // namespace
} // namespace zel::test
