// The suggestion commands: the engine's inputs gathered from the store, the feedback log and
// the hidden-classification flag.
#include "lib/log.hpp"
#include "suggestions/inputs.hpp"
#include "workspace/support.hpp"

namespace zel::test {
namespace {

// Drives the suggestion commands through `invoke` against a real store, so that argument decoding,
// the store's queries and the engine are tested as one path. The fixture writes a client, two
// projects and the meeting 'm'; each test adds what it needs, calls a command and compares the
// JSON answer or the error code. The tests named Inputs need no store: they call the helpers that
// decide whether a project is running and how a type's path is built. The three builders fill only
// the fields that matter here.
domain::Person person(std::string id, std::string email, domain::Side side) {
    domain::Person p;
    p.id = std::move(id);
    p.name = p.id;
    p.email = std::move(email);
    p.side = side;
    p.active = true;
    return p;
}

// Every project hangs on 'cli-acme', the client that the fixture stores; the answers show its name
// 'Acme' as `cliente`.
domain::Project project(std::string id, std::string title, bool done = false,
                        std::optional<std::string> end_date = std::nullopt) {
    domain::Project p;
    p.id = std::move(id);
    p.client_id = "cli-acme";
    p.title = std::move(title);
    p.done = done;
    p.end_date = std::move(end_date);
    return p;
}

domain::MeetingType type(std::string id, std::string name, std::optional<std::string> parent, bool active = true) {
    domain::MeetingType t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.parent_id = std::move(parent);
    t.active = active;
    return t;
}

class Suggestions : public WorkspaceFixture {
protected:
    // The override replaces the base set-up, so it has to call it before it uses `store`. A failed
    // ASSERT in here keeps the test body from running on half-filled tables.
    void SetUp() override {
        WorkspaceFixture::SetUp();
        domain::Client acme{"cli-acme", "Acme", {}, {}, {}, {}, true};
        auto portal = project("p1", "Portal");
        portal.people = {person("ana", "ana.souza@zel.app", domain::Side::Internal),
                         person("carla", "carla@externo.com", domain::Side::Client)};
        // 'Encerrado' is done, so it should never turn up among the suggestions.
        ASSERT_TRUE(store->replace_workspace({acme}, {portal, project("p-fim", "Encerrado", true)}));
        auto m = meeting("m", "Kickoff");
        // Carla's address is what ties 'm' to the project 'Portal'; the second attendee has no
        // address and cannot match anyone.
        m.attendees = {domain::Attendee{"Carla", std::string("carla@externo.com")}, domain::Attendee{"Sem e-mail", {}}};
        ASSERT_TRUE(store->insert_meeting(m));
    }

    // EXPECT prints the answer when the command fails and still returns it, so the caller's
    // comparison reports as well.
    std::string ok_json(std::string name, std::string args) {
        auto [ok, value] = invoke(std::move(name), std::move(args));
        EXPECT_TRUE(ok) << json::write(value);
        return json::write(value);
    }

    std::string suggest(const std::string& args) {
        auto [ok, value] = invoke("meeting_suggestion", args);
        EXPECT_TRUE(ok) << json::write(value);
        return json::write(value);
    }
};

TEST_F(Suggestions, TheMeetingsInviteesMeetTheWorkspace) {
    EXPECT_EQ(suggest(R"({"meetingId":"m","hoje":"2026-05-01"})"),
              R"([{"projectId":"p1","projeto":"Portal","cliente":"Acme","groupId":null,"grupo":null,)"
              R"("meetingTypeId":null,"tipo":null,"motivos":[{"kind":"convidados","cliente":1,"velmora":0}]}])");
    // A null `eu` has to mean the same as one that is left out.
    EXPECT_EQ(suggest(R"({"meetingId":"m","hoje":"2026-05-01","eu":null})"),
              suggest(R"({"meetingId":"m","hoje":"2026-05-01"})"));
    // An unknown meeting is answered with an empty list and not with an error, whereas a missing
    // `hoje` is an error.
    EXPECT_EQ(suggest(R"({"meetingId":"nenhuma","hoje":"2026-05-01"})"), "[]");
    EXPECT_NE(code_of("meeting_suggestion", R"({"meetingId":"m"})"), "");

    // A guest counts as an invitee.
    auto other = meeting("n", "Conversa");
    ASSERT_TRUE(store->insert_meeting(other));
    EXPECT_EQ(suggest(R"({"meetingId":"n","hoje":"2026-05-01"})"), "[]");
    // Ana alone is one internal person, 1 point, below the threshold of 3. Carla adds 4, and her
    // address is matched despite its capitals. This is why the list is empty again once `eu`
    // removes her.
    ASSERT_TRUE(store->add_meeting_guest("n", "g1", "Ana", std::string("ana.souza@zel.app"), domain::Side::Internal));
    ASSERT_TRUE(store->add_meeting_guest("n", "g2", "Carla", std::string("Carla@Externo.com"), domain::Side::Client));
    EXPECT_NE(suggest(R"({"meetingId":"n","hoje":"2026-05-01"})"), "[]");
    // The user's own address is never an invitee.
    EXPECT_EQ(suggest(R"({"meetingId":"n","hoje":"2026-05-01","eu":"carla@externo.com"})"), "[]");
}

// 'm' does get a suggestion while the flag is off, so the empty list after the switch comes from
// the flag alone. An unknown meeting reads as not hidden.
TEST_F(Suggestions, AHiddenClassificationSuggestsNothing) {
    EXPECT_EQ(ok_json("meeting_classification_hidden", R"({"meetingId":"m"})"), "false");
    ASSERT_TRUE(store->set_classification_hidden("m", true));
    EXPECT_EQ(ok_json("meeting_classification_hidden", R"({"meetingId":"m"})"), "true");
    EXPECT_EQ(suggest(R"({"meetingId":"m","hoje":"2026-05-01"})"), "[]");
    EXPECT_EQ(ok_json("meeting_classification_hidden", R"({"meetingId":"nenhuma"})"), "false");
}

// The tables are dropped one after another and stay gone, so the order matters: first the one
// whose loss is tolerated, then those that end a command.
TEST_F(Suggestions, StoreFailures) {
    // Guests that cannot be read only lose their e-mails.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE meeting_guests"); }));
    // Carla is also an attendee of the meeting itself, and that is enough for the suggestion.
    EXPECT_NE(suggest(R"({"meetingId":"m","hoje":"2026-05-01"})"), "[]");
    // Projects that cannot be read end it, with one warning.
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE projects"); }));
    testing::internal::CaptureStdout();
    EXPECT_EQ(code_of("meeting_suggestion", R"({"meetingId":"m","hoje":"2026-05-01"})"), "storage_query");
    // The log has to be flushed before the capture is read, or a line still on its way would be
    // missing from the text.
    log::flush_for_tests();
    const auto logged = testing::internal::GetCapturedStdout();
    EXPECT_NE(logged.find("sugestao: a sugestão de classificação não leu o banco "
                          "error=\"falha ao ler/gravar no banco local\""),
              std::string::npos)
        << logged;
    ASSERT_TRUE(store->with_conn([](storage::Conn& c) { c.exec("DROP TABLE meetings"); }));
    EXPECT_EQ(code_of("meeting_classification_hidden", R"({"meetingId":"m"})"), "storage_query");
}

// Only the decoding of the arguments can fail: meeting 'x' is not in the store and the answer is
// still null. `aceita` is required, while the three ids may be null or absent.
TEST_F(Suggestions, FeedbackAnswersNullOnceItsArgumentsDecode) {
    EXPECT_EQ(ok_json("meeting_suggestion_feedback", R"({"meetingId":"m","aceita":true,"projectId":"p1"})"), "null");
    EXPECT_EQ(ok_json("meeting_suggestion_feedback",
                      R"({"meetingId":"x","aceita":false,"projectId":null,"groupId":"g","meetingTypeId":"t"})"),
              "null");
    EXPECT_NE(code_of("meeting_suggestion_feedback", R"({"meetingId":"m"})"), "");
}

TEST(Inputs, ARunningProjectEndsTodayOrLater) {
    struct Case {
        bool done;
        std::optional<std::string> end;
        std::string today;
        bool current;
    };
    // A done project is never current, even with an end in 2099. Otherwise no end, or an empty
    // one, means open-ended; a given end is cut to its first ten bytes and compared with today as
    // text, so '2025-03-10T18:00:00Z' still counts on 2025-03-10. In the last row the cut would
    // split a character, and the uncut text sorts after '2025-03-10'.
    const std::vector<Case> cases = {
        {true, std::nullopt, "2025-03-10", false},
        {true, "2099-01-01", "2025-03-10", false},
        {false, std::nullopt, "2025-03-10", true},
        {false, "", "2025-03-10", true},
        {false, "2025-03-10T18:00:00Z", "2025-03-10", true},
        {false, "2025-03-10T18:00:00Z", "2025-03-09", true},
        {false, "2025-03-10T18:00:00Z", "2025-03-11", false},
        {false, "2025-03", "2025-03-01", false}, // a prefix is the smaller
        {false, "2025-03-1\xC3\xA9", "2025-03-10", true}, // byte 10 inside "é": the whole text
    };
    for (const auto& c : cases) {
        auto p = project("p", "P", c.done, c.end);
        EXPECT_EQ(suggestions::is_current(p, c.today), c.current) << c.end.value_or("-") << " " << c.today;
    }
}

TEST(Inputs, TypePathsClimbTheTreeAtMostEightAncestors) {
    // One type for each case: an inactive root, a child of it, a parent id that leads nowhere, a
    // type that is its own parent, and an inactive type without children.
    const std::vector<domain::MeetingType> types = {
        type("raiz", "Raiz", std::nullopt, false), type("filho", "Filho", "raiz"),
        type("orfao", "Órfão", "sumiu"),            type("ciclo", "Ciclo", "ciclo"),
        type("inativo", "Inativo", std::nullopt, false)};
    auto active = suggestions::types_of(types);
    // Inactive types are not offered, but an inactive ancestor still lends its name to the path,
    // as 'Raiz' does for 'Filho'.
    ASSERT_EQ(active.size(), 3u);
    EXPECT_EQ(active[0].path, "Raiz \u203A Filho");
    EXPECT_EQ(active[1].path, "Órfão");
    std::string cycle = "Ciclo";
    // The type itself plus eight ancestors makes nine names; without that limit the climb would
    // never end on a cycle.
    for (int i = 0; i < 8; ++i) cycle += " \u203A Ciclo";
    EXPECT_EQ(active[2].path, cycle);
    EXPECT_EQ(active[2].name, "Ciclo");
}

TEST_F(Suggestions, TypesAndGroupsFromTheStore) {
    ASSERT_TRUE(store->replace_meeting_types({type("raiz", "Rituais", std::nullopt, false), type("t1", "Kickoff", "raiz")}));
    ASSERT_TRUE(store->replace_groups(std::string("p1"), {domain::MeetingGroup{"g1", "Front", {}, {}, {}}}));
    // 'Kickoff' against 'Kickoff Portal' shares one word of two, 0.5, which is just enough for
    // history to count.
    auto past = meeting("antes", "Kickoff Portal");
    past.started_at_ms = 1;
    past.project_id = "p1";
    past.group_id = "g1";
    past.meeting_type_id = "t1";
    ASSERT_TRUE(store->insert_meeting(past));
    auto out = json::parse(suggest(R"({"meetingId":"m","hoje":"2026-05-01"})")).value();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["grupo"], "Front");
    EXPECT_EQ(out[0]["tipo"], "Rituais \u203A Kickoff");
    // History is the first reason although Carla's address matches as well.
    EXPECT_EQ(out[0]["motivos"][0]["kind"], "historico");
}

} // namespace
} // namespace zel::test
