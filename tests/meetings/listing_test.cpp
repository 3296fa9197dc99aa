// The meeting list (limits, keyset paging, filter and cursor decoding), the lookups by id and
// by calendar event, the projects and the tree's counters.
#include "support.hpp"

namespace zel::test {
namespace {

// Fills the store and compares the JSON that the listing, lookup and counter commands answer. A
// page runs from the newest start to the oldest, with equal starts in descending order of id. When
// more matches remain, nextCursor names the last item shown, and sending it back gives the items
// strictly after it. The filter and paging tests reduce a page to its ids and compare them in
// order, so they check sorting along with membership.
class Listing : public CatalogFixture {
protected:
    // `n` meetings m000… one minute apart, the newest last.
    void add_many(int n) {
        for (int i = 0; i < n; ++i) {
            // Eight bytes hold the m, up to six digits and the terminator. Padding to three digits
            // keeps the ids in numeric order when compared as text, up to m999.
            char id[8];
            std::snprintf(id, sizeof id, "m%03d", i);
            add(id, 1'000'000 + i * 60'000LL);
        }
    }

    std::vector<std::string> ids_of(const json::Value& page) {
        std::vector<std::string> out;
        for (const auto& m : page["items"]) out.push_back(m["id"].get<std::string>());
        return out;
    }

    json::Value page(const std::string& args) {
        auto [ok, value] = invoke("list_meetings", args);
        EXPECT_TRUE(ok) << args << " → " << json::write(value);
        return value;
    }
};

TEST_F(Listing, LimitsAreBoundedAndTheCursorYieldsExactlyTheRest) {
    add_many(205);
    struct Case {
        std::string args;
        std::size_t items;
    };
    // There are 205 rows so that the cap of 200 shows. A missing or null limit means 10, zero is
    // raised to 1 and 500 is lowered to 200.
    for (const auto& c : std::vector<Case>{{"{}", 10},
                                           {R"({"limit":null})", 10},
                                           {R"({"limit":0})", 1},
                                           {R"({"limit":25})", 25},
                                           {R"({"limit":200})", 200},
                                           {R"({"limit":500})", 200}}) {
        EXPECT_EQ(page(c.args)["items"].size(), c.items) << c.args;
    }
    // A negative limit is refused, not raised to 1 as zero is.
    EXPECT_NE(code_of("list_meetings", R"({"limit":-1})"), "");

    // 200 of 205: the cursor names the last item, and the next page is the five left.
    auto first = page(R"({"limit":200})");
    // The page runs from m204 down to m005, whose start is 1,000,000 + 5 × 60,000 = 1,300,000.
    EXPECT_EQ(json::write(first["nextCursor"]), R"({"startedAtMs":1300000,"id":"m005"})");
    auto second = page(R"({"limit":200,"cursor":)" + json::write(first["nextCursor"]) + "}");
    EXPECT_EQ(ids_of(second), (std::vector<std::string>{"m004", "m003", "m002", "m001", "m000"}));
    EXPECT_TRUE(second["nextCursor"].is_null());
}

TEST_F(Listing, ExactlyLimitMatchesHaveNoNextPage) {
    add_many(3);
    auto exact = page(R"({"limit":3})");
    EXPECT_EQ(ids_of(exact), (std::vector<std::string>{"m002", "m001", "m000"}));
    EXPECT_TRUE(exact["nextCursor"].is_null());
    EXPECT_TRUE(exact.contains("nextCursor"));

    auto more = page(R"({"limit":2})");
    // A third match exists beyond the two shown, so there is a cursor. It names m001, the last
    // item of this page, and not m000, the first of the next.
    EXPECT_EQ(json::write(more["nextCursor"]), R"({"startedAtMs":1060000,"id":"m001"})");
    auto rest = page(R"({"limit":2,"cursor":{"startedAtMs":1060000,"id":"m001"}})");
    EXPECT_EQ(ids_of(rest), std::vector<std::string>{"m000"});
    EXPECT_TRUE(rest["nextCursor"].is_null());
    // The rows start at 1,000,000 or later, so nothing comes after a cursor at zero. The empty
    // page still writes nextCursor as null.
    EXPECT_EQ(json::write(page(R"({"cursor":{"startedAtMs":0,"id":""}})")), R"({"items":[],"nextCursor":null})");
}

TEST_F(Listing, SameStartsAreOrderedByIdAndTheCursorNeitherRepeatsNorSkips) {
    // Three meetings share start 5 and go in out of order. After c the cursor is (5, c), and what
    // follows is b, a and then z at 4. Comparing starts alone would either skip b and a or show c
    // again.
    add("b", 5);
    add("a", 5);
    add("c", 5);
    add("z", 4);
    auto one = page(R"({"limit":1})");
    EXPECT_EQ(ids_of(one), std::vector<std::string>{"c"});
    auto two = page(R"({"limit":2,"cursor":)" + json::write(one["nextCursor"]) + "}");
    EXPECT_EQ(ids_of(two), (std::vector<std::string>{"b", "a"}));
    auto three = page(R"({"limit":2,"cursor":)" + json::write(two["nextCursor"]) + "}");
    EXPECT_EQ(ids_of(three), std::vector<std::string>{"z"});
}

TEST_F(Listing, FilterConditions) {
    // The stored project is p1 and the stored groups are g-geral and g1. The filters below depend
    // on which references lead to one of these.
    ASSERT_TRUE(store->replace_workspace({}, {domain::Project{"p1", "c", "Um", {}, {}, {}, false, {}, {}, {}}}));
    ASSERT_TRUE(store->replace_groups(std::nullopt, {domain::MeetingGroup{"g-geral", "Geral", {}, {}, {}}}));
    ASSERT_TRUE(store->replace_groups(std::string("p1"), {domain::MeetingGroup{"g1", "Do projeto", {}, {}, {}}}));
    add("t1", 1, "Planejamento 100% do_time");
    add("t2", 2, "Time de planejamento");
    add("t3", 3, "planejamento 100x doXtime");
    add("p1-a", 4);
    add("p1-g", 5);
    add("gone", 6);
    add("geral", 7);
    ASSERT_TRUE(store->set_meeting_project("p1-a", std::string("p1")));
    ASSERT_TRUE(store->set_meeting_project("p1-g", std::string("p1")));
    ASSERT_TRUE(store->set_meeting_group("p1-g", std::string("g1")));
    // This group was never stored. A meeting that points to it counts as ungrouped, and without a
    // project also as an orphan, while geral, whose group exists, is neither.
    ASSERT_TRUE(store->set_meeting_group("gone", std::string("g-apagado")));
    ASSERT_TRUE(store->set_meeting_group("geral", std::string("g-geral")));
    // The starts run from 1 to 7 in the order of the adds above, so the expected ids read from the
    // last added to the first.
    struct Case {
        std::string filter;
        std::vector<std::string> ids;
    };
    // The words of a query may stand in any order, and % and _ are plain characters: 100% finds t1
    // but not t3, which has 100x. A blank projectId sets no condition, whereas an empty projectIds
    // list matches nothing. False and null set no condition either: with orphan false, the orphan
    // gone is still listed. sinceMs includes its own value, so 4 keeps p1-a, and an unknown key is
    // ignored.
    const std::vector<Case> cases = {
        {R"({"query":"  time   planejamento "})", {"t3", "t2", "t1"}},
        {R"({"query":"100%"})", {"t1"}},
        {R"({"query":"do_time"})", {"t1"}},
        {R"({"projectId":"  p1 "})", {"p1-g", "p1-a"}},
        {R"({"projectId":"   "})", {"geral", "gone", "p1-g", "p1-a", "t3", "t2", "t1"}},
        {R"({"projectIds":[],"query":"time"})", {}},
        {R"({"projectIds":["p1","outro"]})", {"p1-g", "p1-a"}},
        {R"({"projectId":"p1","ungrouped":true})", {"p1-a"}},
        {R"({"ungrouped":true,"sinceMs":4})", {"gone", "p1-a"}},
        {R"({"orphan":true})", {"gone", "t3", "t2", "t1"}},
        {R"({"orphan":false,"ungrouped":null,"sinceMs":6})", {"geral", "gone"}},
        {R"({"groupId":"g1","projectId":null})", {"p1-g"}},
        {R"({"sinceMs":-1,"query":"100x"})", {"t3"}},
        {R"({"foo":1,"sinceMs":7})", {"geral"}},
        {R"({})", {"geral", "gone", "p1-g", "p1-a", "t3", "t2", "t1"}},
        // By position: query, projectId, projectIds, meetingTypeId, groupId, ungrouped, sinceMs, orphan.
        {R"([null,"p1",null,null,null,true,null,null])", {"p1-a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids_of(page(R"({"filter":)" + c.filter + "}")), c.ids) << c.filter;
}

TEST_F(Listing, ArgumentsThatDoNotDecodeAreRefusedBeforeTheList) {
    add("m", 1);
    struct Case {
        std::string args;
        std::string error_has;
    };
    // A filter or cursor may be an object or an array by position, and an array must have the
    // exact length: eight for a filter, so 2 and 9 are refused, and two for a cursor.
    // 9223372036854775808 is one more than the largest signed 64-bit number. With both cursor
    // fields absent, startedAtMs is the one reported.
    const std::vector<Case> cases = {
        {R"({"filter":{"sinceMs":1.5}})", "floating point `1.5`, expected i64"},
        {R"({"filter":"planejamento"})", "struct MeetingFilter"},
        {R"({"filter":[null,null]})", "invalid length 2"},
        {R"({"filter":[null,null,null,null,null,null,null,null,null]})", "invalid length 9"},
        {R"({"filter":{"ungrouped":"sim"}})", "expected a boolean"},
        {R"({"filter":{"sinceMs":9223372036854775808}})", "expected i64"},
        {R"({"cursor":{"id":"m"}})", "missing field `startedAtMs`"},
        {R"({"cursor":{}})", "missing field `startedAtMs`"},
        {R"({"cursor":{"startedAtMs":1}})", "missing field `id`"},
        {R"({"cursor":7})", "struct MeetingCursor"},
        {R"({"cursor":[1]})", "invalid length 1"},
    };
    for (const auto& c : cases) {
        // Calls invoke directly, because the page helper would record the expected refusal as a
        // failure.
        auto [ok, value] = invoke("list_meetings", c.args);
        EXPECT_FALSE(ok) << c.args;
        EXPECT_NE(json::write(value).find(c.error_has), std::string::npos) << c.args << " → " << json::write(value);
    }
    // A cursor by position works like the object form: m starts at 1, which comes after (2, z). A
    // null filter or cursor counts as left out.
    EXPECT_EQ(ids_of(page(R"({"cursor":[2,"z"],"filter":null})")), std::vector<std::string>{"m"});
    EXPECT_EQ(ids_of(page(R"({"cursor":null})")), std::vector<std::string>{"m"});
}

TEST_F(Listing, LookupsByIdAndByCalendarEvent) {
    auto older = meeting("antiga");
    older.started_at_ms = 1;
    older.calendar_event_id = "ev-1";
    auto later = meeting("nova");
    later.started_at_ms = 2;
    later.calendar_event_id = "ev-1";
    ASSERT_TRUE(store->insert_meeting(older));
    ASSERT_TRUE(store->insert_meeting(later));

    EXPECT_EQ(ok_json("get_meeting", R"({"id":"nenhuma"})"), "null");
    EXPECT_EQ(ok_json("get_meeting", R"({"id":"antiga"})"), json::to_text(older));
    // Two meetings share the event, and the one that starts later is returned.
    EXPECT_EQ(json::parse(ok_json("find_meeting_by_event", R"({"eventId":"ev-1"})")).value()["id"], "nova");
    // The event id is compared as it is given. The leading blank is not trimmed here, unlike the
    // projectId of a filter.
    EXPECT_EQ(ok_json("find_meeting_by_event", R"({"eventId":" ev-1"})"), "null");
    EXPECT_NE(code_of("get_meeting", "{}"), "");
}

TEST_F(Listing, ProjectsAndCounters) {
    EXPECT_EQ(ok_json("list_projects"), "[]");
    EXPECT_EQ(ok_json("meeting_counts"), R"({"byProject":{},"byGroup":{},"orphan":0})");

    ASSERT_TRUE(store->replace_workspace({}, {domain::Project{"p1", "c", "Um", {}, {}, {}, false, {}, {}, {}}}));
    add("a", 1);
    add("b", 2);
    add("c", 3);
    ASSERT_TRUE(store->set_meeting_project("a", std::string("p1")));
    ASSERT_TRUE(store->set_meeting_project("b", std::string("nao-espelhado")));
    // Meeting b names a project that is not stored, so it is counted with c, which has none: two
    // orphans, and no byProject entry for the unknown id.
    EXPECT_EQ(ok_json("meeting_counts"), R"({"byProject":{"p1":1},"byGroup":{},"orphan":2})");
    auto projects = json::parse(ok_json("list_projects")).value();
    ASSERT_EQ(projects.size(), 1u);
    EXPECT_EQ(projects[0]["id"], "p1");
}

TEST_F(Listing, StoreFailuresAnswerTheirCode) {
    // The counters fail along with the project list because they too read this table, to tell
    // known projects from unknown ones.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE projects"); }));
    EXPECT_EQ(code_of("list_projects"), "storage_query");
    EXPECT_EQ(code_of("meeting_counts"), "storage_query");
}

} // namespace
} // namespace zel::test
