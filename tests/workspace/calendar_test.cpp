/*
 * Runs the command that lists upcoming meetings against a fake calendar service, from the request
 * it sends to the list it returns. The fixture supplies a signed-in session whose access token is
 * at-inicial, and each test decides what the calendar route replies. The command uses the stored
 * token, renewing it first when it is about to expire, reads page after page and turns the events
 * into one flat list. Failures come back as short codes. The last test also sends the workspace
 * commands against replies that never seem to finish.
 */
#include "support.hpp"

#include "graph/graph.hpp"

namespace zel::test {
namespace {

using fake::Reply;

class Calendar : public WorkspaceFixture {
protected:
    // Builds one minimal event with the id e followed by the index, carrying just an id and two
    // times: the other fields may be missing.
    static std::string event(int i) {
        char start[40];
        // The remainder keeps the day between 01 and 28 for the indexes used here: 79 % 28 is 23,
        // which gives day 24. The text takes 28 characters, well within the buffer.
        std::snprintf(start, sizeof(start), "2026-12-%02d T10:00:00.0000000", 1 + i % 28);
        return R"({"id":"e)" + std::to_string(i) + R"(","start":{"dateTime":")" + start +
               R"(","timeZone":"UTC"},"end":{"dateTime":"2026-12-20T11:00:00Z"}})";
    }
    std::string args = R"({"start":"2026-12-16T00:00:00Z","end":"2026-12-30T00:00:00Z"})";
};

TEST_F(Calendar, RequestCarriesTheTokenThePreferHeaderAndTheQuery) {
    // The expectations sit in the handler and run when the request arrives, so they see what was
    // really sent.
    fake->route("GET", "/graph/v1.0/me/calendarView", [](const fake::Request& r) {
        EXPECT_EQ(r.bearer(), "at-inicial");
        EXPECT_EQ(r.header("Prefer"), std::optional<std::string>("outlook.timezone=\"UTC\""));
        backend::FormPairs expected{{"startDateTime", "2026-12-16T00:00:00Z"},
                                    {"endDateTime", "2026-12-30T00:00:00Z"},
                                    {"$orderby", "start/dateTime"},
                                    {"$top", "50"},
                                    {"$select", "id,iCalUId,subject,start,end,organizer,attendees,isOnlineMeeting,"
                                                "onlineMeeting"}};
        // Comparing the whole query also catches a parameter that should not be there, which
        // checks on single names would miss.
        EXPECT_EQ(r.query, expected);
        return Reply::json(200, R"({"value":[]})");
    });
    auto [ok, list] = invoke("list_upcoming_meetings", args);
    ASSERT_TRUE(ok) << list.dump();
    EXPECT_TRUE(list.empty());
    // The stored token is still good, so no renewal is requested.
    EXPECT_EQ(token_posts(), 0u);
}

TEST_F(Calendar, EventsAreNormalised) {
    // The first event mixes usable and blank fields: a blank organizer name gives way to the
    // address, an attendee with neither name nor address is dropped, and so is one without an
    // emailAddress. The second has hardly any fields filled in.
    fake->script("GET", "/graph/v1.0/me/calendarView", {Reply::json(200, R"({"@odata.context":"x","value":[
      {"id":"e1","subject":"  Revisão  ","start":{"dateTime":"2026-12-16T13:00:00.0000000","timeZone":"UTC"},
       "end":{"dateTime":"2026-12-16T14:00:00Z"},
       "organizer":{"emailAddress":{"name":"  ","address":"org@zel.app"}},
       "attendees":[{"emailAddress":{"name":"Ana"}},{"emailAddress":{"name":" ","address":" "}},
                    {"emailAddress":null},{"emailAddress":{"name":" Bruno ","address":" bruno@zel.app "}}],
       "isOnlineMeeting":true,"onlineMeeting":{"joinUrl":" https://teams/x "},"iCalUId":" chave "},
      {"id":"e2","subject":null,"start":{"dateTime":""},"end":{"dateTime":"2026-12-16T15:00:00"},
       "organizer":{"emailAddress":null},"iCalUId":"   "}]})")});
    auto [ok, list] = invoke("list_upcoming_meetings", args);
    ASSERT_TRUE(ok) << list.dump();
    // A time without a zone gets a Z and one that already ends in Z is left alone. Subject, names,
    // addresses and the meeting key are trimmed, but the join address keeps its blanks.
    EXPECT_EQ(json::write(list[0]),
              R"({"id":"e1","subject":"Revisão","start":"2026-12-16T13:00:00.0000000Z","end":"2026-12-16T14:00:00Z",)"
              R"("organizer":"org@zel.app","attendees":[{"name":"Ana","email":null},)"
              R"({"name":"Bruno","email":"bruno@zel.app"}],"joinUrl":" https://teams/x ","isOnline":true,)"
              R"("meetingKey":"chave"})");
    // Null or missing fields become an empty text, an empty list or null, depending on the field.
    // A key made only of blanks counts as none.
    EXPECT_EQ(json::write(list[1]),
              R"({"id":"e2","subject":"","start":"Z","end":"2026-12-16T15:00:00Z","organizer":"","attendees":[],)"
              R"("joinUrl":null,"isOnline":false,"meetingKey":null})");
}

TEST_F(Calendar, EveryPageOfThePeriodIsRead) {
    std::string first = R"({"value":[)", second = R"({"value":[)";
    for (int i = 0; i < 50; ++i) first += (i ? "," : "") + event(i);
    for (int i = 50; i < 80; ++i) second += (i > 50 ? "," : "") + event(i);
    // The link to the next page must point at the host that served the first one, so it is built
    // from the fake's own address.
    first += R"(],"@odata.nextLink":")" + fake->url() + R"(/graph/v1.0/me/calendarView?$skip=50"})";
    second += "]}";
    // One route serves both pages: the presence of $skip in the query picks the second. The token
    // is expected on each request, not just on the first.
    fake->route("GET", "/graph/v1.0/me/calendarView", [=](const fake::Request& r) {
        EXPECT_EQ(r.bearer(), "at-inicial");
        return Reply::json(200, r.query_value("$skip") ? second : first);
    });
    auto [ok, list] = invoke("list_upcoming_meetings", args);
    ASSERT_TRUE(ok);
    ASSERT_EQ(list.size(), 80u);
    // The count shows that no page was lost; the last id shows that the pages were joined in
    // order.
    EXPECT_EQ(list[79]["id"], "e79");
}

TEST_F(Calendar, NextPageElsewhereIsRefused) {
    // The page itself is valid and empty, so the refusal can only come from the link. Following it
    // would send the access token to a host named in a reply.
    fake->script("GET", "/graph/v1.0/me/calendarView",
                 {Reply::json(200, R"({"value":[],"@odata.nextLink":"https://outro.exemplo/roubar"})")});
    EXPECT_EQ(code_of("list_upcoming_meetings", args), "bad_response");
}

TEST_F(Calendar, Failures) {
    struct Case {
        Reply reply;
        std::string code;
    };
    // A refusal by status gives rejected, a body of the wrong shape bad_response, a lost
    // connection network. A null attendee list is an error, while an absent one is accepted as
    // empty.
    std::vector<Case> cases = {
        {Reply::json(403, R"({"error":{"code":"Forbidden"}})"), "rejected"},
        {Reply::json(401, "{}"), "rejected"},
        {Reply::json(200, "{}"), "bad_response"},
        {Reply::json(200, R"({"value":[{"id":"e","start":{},"end":{"dateTime":"x"}}]})"), "bad_response"},
        {Reply::json(200, R"({"value":[{"id":"e","start":{"dateTime":"x"},"end":{"dateTime":"x"},"attendees":null}]})"),
         "bad_response"},
        {Reply::dropped(), "network"},
    };
    for (auto& c : cases) {
        fake->script("GET", "/graph/v1.0/me/calendarView", {c.reply});
        EXPECT_EQ(code_of("list_upcoming_meetings", args), c.code) << c.reply.status << " " << c.reply.body;
    }
    EXPECT_TRUE(auth::load_stored(app).value().has_value()); // a refusal leaves the session alone
}

TEST_F(Calendar, AccessTokenIsRenewedOnlyNearItsExpiry) {
    fake->route("GET", "/graph/v1.0/me/calendarView", [](const fake::Request&) { return Reply::json(200, R"({"value":[]})"); });
    auto s = auth::load_stored(app).value().value();
    // Two minutes left are enough to use the token as it is, while the 30 seconds tried below
    // bring a renewal: the margin lies between the two.
    s.expires_at_ms = clock->now_ms() + 120'000;
    ASSERT_TRUE(auth::save_stored(app, s));
    ASSERT_TRUE(invoke("list_upcoming_meetings", args).first);
    EXPECT_EQ(token_posts(), 0u);

    s.expires_at_ms = clock->now_ms() + 30'000;
    ASSERT_TRUE(auth::save_stored(app, s));
    ASSERT_TRUE(invoke("list_upcoming_meetings", args).first);
    EXPECT_EQ(token_posts(), 1u);
    auto sent = fake->requests();
    // The renewal comes before the calendar request, which is therefore the last one and must
    // carry the new token.
    EXPECT_NE(sent.back().bearer(), "at-inicial");
}

TEST_F(Calendar, NoSessionAsksNothingOfGraph) {
    sign_out();
    EXPECT_EQ(code_of("list_upcoming_meetings", args), "session_expired");
    // Without a session the command stops before the calendar is contacted, so no request goes out
    // without a token.
    EXPECT_EQ(fake->count("GET", "/graph/v1.0/me/calendarView"), 0u);
}

// A backend (or calendar) that drips one byte now and then never trips the idle time-out:
// the route class's total time limit still answers every command.
TEST_F(Calendar, DrippingRepliesStillAnswerEveryCommand) {
    const auto saved = backend::limits_of(backend::RouteClass::Api);
    backend::set_limits_for_tests(backend::RouteClass::Api, {std::chrono::milliseconds(500), saved.reply_bytes});
    auto drip = [](const fake::Request&) {
        Reply r = Reply::text(200, "", "application/json");
        // One hundred blanks at 100 ms apart last ten seconds. Each gap is short enough to look
        // like progress, and blanks are valid before a JSON value, so nothing in the content ends
        // the wait early.
        r.chunks = std::vector<fake::Chunk>(100, fake::Chunk{" ", std::chrono::milliseconds(100)});
        return r;
    };
    struct Case {
        std::string command, args, route;
    };
    for (const auto& c : std::vector<Case>{{"sync_workspace", "{}", "/api/v1/workspace"},
                                           {"sync_meeting_types", "{}", "/api/v1/meeting-types"},
                                           {"sync_groups", "{}", "/api/v1/groups"},
                                           {"whoami", "{}", "/api/v1/me"},
                                           {"list_upcoming_meetings", args, "/graph/v1.0/me/calendarView"}}) {
        fake->route("GET", c.route, drip);
        auto started = std::chrono::steady_clock::now();
        // The result is ignored, as only the time taken matters; three seconds leave room for a
        // slow machine and stay far below the full ten.
        invoke(c.command, c.args);
        // Ten seconds of dripping, cut at half a second.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.command;
    }
    // Restores the shared limit, or later tests would run with half a second per call.
    backend::set_limits_for_tests(backend::RouteClass::Api, saved);
}

} // namespace
} // namespace zel::test
