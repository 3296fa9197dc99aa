// A meeting's live room, who is present in it, and the costs of meetings and projects.
#include "support.hpp"

#include <chrono>

namespace zel::test {
namespace {

using fake::Reply;

// Checks what the commands about a live room and about costs answer, and which requests they send
// to the fake server. The stored meeting supplies the room id: meeting_room returns it, while
// presence and cost use it to build the request path. A failed request does not surface as an
// error here: presence becomes an empty list and a cost becomes null. Replies given to script()
// are served before the state prepared with set_room or the cost setters, which is how the failure
// cases replace a working answer.
class RoomLookups : public CatalogFixture {};

TEST_F(RoomLookups, MeetingRoomIsTheStoredRoomOrNull) {
    add("com-sala", 1, "R", "sala 1");
    add("sem-sala", 2);
    EXPECT_EQ(ok_json("meeting_room", R"({"meetingId":"com-sala"})"), R"("sala 1")");
    EXPECT_EQ(ok_json("meeting_room", R"({"meetingId":"sem-sala"})"), "null");
    // An unknown meeting and a meeting without a room give the same null, so a caller cannot tell
    // them apart.
    EXPECT_EQ(ok_json("meeting_room", R"({"meetingId":"nenhuma"})"), "null");
}

TEST_F(RoomLookups, PresenceKeepsThePresentInTheRoomsOrder) {
    add("sem-sala", 1);
    EXPECT_EQ(ok_json("room_presence", R"({"meetingId":"sem-sala"})"), "[]");
    EXPECT_EQ(ok_json("room_presence", R"({"meetingId":"nenhuma"})"), "[]");
    // Without a room there is nothing to ask about, so the empty list comes back with no request
    // sent.
    EXPECT_EQ(fake->requests().size(), 0u);

    add("m", 2, "R", "sala/1");
    // b stands before a, so a sorted answer would fail. A participant without the present key
    // counts as absent, and a present one without a name is kept with a null name.
    server->set_room("sala/1", {{"participants",
                                {{{"email", "b@zel.app"}, {"present", true}},
                                 {{"email", "a@zel.app"}, {"name", "Ana"}, {"present", true}},
                                 {{"email", "sem-chave@zel.app"}, {"name", "Sem"}},
                                 {{"email", "fora@zel.app"}, {"name", "Fora"}, {"present", false}}}}});
    EXPECT_EQ(ok_json("room_presence", R"({"meetingId":"m"})"),
              R"([{"email":"b@zel.app","name":null},{"email":"a@zel.app","name":"Ana"}])");
    // The room id is one encoded path segment.
    EXPECT_EQ(fake->requests().back().target, "/api/v1/live/meetings/sala%2F1");

    // Anything but a readable state with participants is nobody.
    const std::vector<Reply> failures = {Reply::json(200, R"({"title":"x"})"),
                                         Reply::json(200, R"({"participants":[{"name":"sem e-mail"}]})"),
                                         Reply::json(200, R"({"participants":[],"participants":[]})"),
                                         Reply::text(200, "<html>"),
                                         Reply::json(404, R"({"error":"sala_nao_encontrada"})"),
                                         Reply::json(500, "{}"),
                                         Reply::dropped()};
    // The room still has two people present, so the empty list can only come from the scripted
    // reply. A 200 is not enough: a missing e-mail, a repeated participants key or a body that is
    // not JSON also gives nobody.
    for (const auto& reply : failures) {
        fake->script("GET", "/api/v1/live/meetings/{room}", {reply});
        EXPECT_EQ(ok_json("room_presence", R"({"meetingId":"m"})"), "[]") << reply.status << " " << reply.body;
    }
    sign_out();
    EXPECT_EQ(ok_json("room_presence", R"({"meetingId":"m"})"), "[]");
}

TEST_F(RoomLookups, MeetingCostAsksTheRoomOrTheMeeting) {
    add("sem-sala", 1);
    add("com-sala", 2, "R", "sala-1");
    // The extra field and the order of the keys must survive, since the cost is handed on as the
    // server wrote it.
    catalog->set_room_cost("sala-1", {{"total", 1.5}, {"parts", json::Value::array()}, {"extra", {{"x", 1}}}});
    catalog->set_meeting_cost("sem-sala", {{"total", 0.25}});
    EXPECT_EQ(ok_json("meeting_cost", R"({"meetingId":"com-sala"})"), R"({"total":1.5,"parts":[],"extra":{"x":1}})");
    EXPECT_EQ(requests("GET", "/api/v1/live/meetings/sala-1/cost"), 1u);
    EXPECT_EQ(ok_json("meeting_cost", R"({"meetingId":"sem-sala"})"), R"({"total":0.25})");
    EXPECT_EQ(requests("GET", "/api/v1/meetings/sem-sala/cost"), 1u);
    EXPECT_EQ(ok_json("meeting_cost", R"({"meetingId":"desconhecida"})"), "null"); // 404
    // The two replies are used up in order, one for each call below. Any valid JSON is passed on,
    // even a bare number, and text that does not parse becomes null.
    fake->script("GET", "/api/v1/meetings/{id}/cost", {Reply::json(200, "42"), Reply::text(200, "não é JSON")});
    EXPECT_EQ(ok_json("meeting_cost", R"({"meetingId":"sem-sala"})"), "42");
    EXPECT_EQ(ok_json("meeting_cost", R"({"meetingId":"sem-sala"})"), "null");
    // An id that cannot be a path segment asks nothing.
    const auto before = fake->requests().size();
    // Percent-encoding leaves dots as they are, so this id would act as a step up to the parent
    // path. The request count shows that it is stopped before sending.
    EXPECT_EQ(ok_json("meeting_cost", R"({"meetingId":".."})"), "null");
    EXPECT_EQ(fake->requests().size(), before);
}

TEST_F(RoomLookups, ProjectCostFormEncodesTheIds) {
    catalog->set_project_cost("p1", 10);
    catalog->set_project_cost("p 2", 2.5);
    EXPECT_EQ(ok_json("project_cost", R"({"projectIds":["p1","p 2"]})"), "12.5");
    // In the query the comma becomes %2C and the blank becomes +, the form encoding. The sum is 10
    // + 2.5 = 12.5.
    EXPECT_EQ(fake->requests().back().target, "/api/v1/projects/cost?ids=p1%2Cp+2");
    // An empty list of projects is still sent to the server, and its zero is written as a decimal,
    // 0.0.
    EXPECT_EQ(ok_json("project_cost", R"({"projectIds":[]})"), "0.0");
    EXPECT_EQ(fake->requests().back().target, "/api/v1/projects/cost?ids=");

    struct Case {
        Reply reply;
        std::string answer;
    };
    // Only a single numeric usd counts, and an integer is written as a decimal, so 3 becomes 3.0.
    // A missing, quoted or repeated usd, a refusal and a dropped connection each give null.
    const std::vector<Case> cases = {{Reply::json(200, R"({"x":1,"usd":12.5,"y":[]})"), "12.5"},
                                     {Reply::json(200, R"({"usd":3})"), "3.0"},
                                     {Reply::json(200, R"({"total":3})"), "null"},
                                     {Reply::json(200, R"({"usd":"3"})"), "null"},
                                     {Reply::json(200, R"({"usd":1,"usd":2})"), "null"},
                                     {Reply::json(403, R"({"error":"sem_acesso"})"), "null"},
                                     {Reply::dropped(), "null"}};
    for (const auto& c : cases) {
        fake->script("GET", "/api/v1/projects/cost", {c.reply});
        EXPECT_EQ(ok_json("project_cost", R"({"projectIds":["p1"]})"), c.answer) << c.reply.body;
    }
}

TEST_F(RoomLookups, PolledRequestsEndWithinTheirTimeOut) {
    // The limit is 300 ms, the replies are held for 5 s and a call must end within 3 s. A call
    // that waited for its reply would overrun, and a slow machine still has room to pass.
    short_time_outs(std::chrono::milliseconds(300));
    add("m", 1, "R", "sala-1");
    server->set_room("sala-1", {{"participants", {{{"email", "a@zel.app"}, {"present", true}}}}});
    catalog->set_room_cost("sala-1", {{"total", 1}});
    fake->script("GET", "/api/v1/live/meetings/{room}",
                 {Reply::json(200, R"({"participants":[]})").after(std::chrono::seconds(5))});
    fake->script("GET", "/api/v1/live/meetings/{room}/cost",
                 {Reply::json(200, R"({"total":1})").after(std::chrono::seconds(5))});
    fake->script("GET", "/api/v1/projects/cost", {Reply::json(200, R"({"usd":1})").after(std::chrono::seconds(5))});
    for (const auto& [name, args, answer] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"room_presence", R"({"meetingId":"m"})", "[]"},
             {"meeting_cost", R"({"meetingId":"m"})", "null"},
             {"project_cost", R"({"projectIds":["p"]})", "null"}}) {
        // The steady clock is unaffected by changes to the system time. For presence the held
        // reply is an empty list as well, so only this measurement shows that the call did not
        // wait for it.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ok_json(name, args), answer) << name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << name;
    }
}

} // namespace
} // namespace zel::test
