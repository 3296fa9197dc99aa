// The classification suggestion as pure functions: text handling, weights, ties and the cut.
#include "domain/json/strict.hpp"
#include "suggestions/suggestions.hpp"

#include <gtest/gtest.h>

namespace zel::suggestions {
namespace {

using domain::Side;

// Pins the numbers behind a suggestion: which words of a title count, what each hint is worth, how
// equal scores are ordered and which suggestions survive. The tests climb from the text helpers to
// `suggest`, which joins them: it compares the meeting's words, invitees and project with the
// candidates, history, groups and types of a WorkspaceInput. Whole answers are compared as JSON
// text, whose keys are Portuguese (`projeto`, `motivos`) while the C++ fields are English
// (`project`, `reasons`), so renaming a key fails here even if the fields stay. No state passes
// between tests, but a test that calls `suggest` repeatedly usually keeps one input and replaces
// parts of it.
TEST(Normalize, FoldsLowersAndSeparates) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Reunião: Projeto-X [ACME]", "reuniao projeto x acme"},
        {"  --  ", ""},
        {"ÀÉÎÕÜÇÑ àéîõüçñ", "aeioucn aeioucn"},
        {"Åse Ærø ÿ", "åse ærø ÿ"},
        {"q3/2024…fim", "q3 2024 fim"},
        {"İstanbul", "i stanbul"}, // the combining dot is no letter
        {"ΣΟΦΊΑ", "σοφία"},
        {"Ⅻ ½ ²", "ⅻ ½ ²"},
        {"नमस्ते दुनिया", "नमस ते दुनिया"}, // vowel signs are letters, the virama is not
        {"a\u00A0\u3000b", "a b"},
        {"emoji 🙂 ok", "emoji ok"},
    };
    // Each row is checked even if an earlier one failed, and the message shows the input that went
    // wrong.
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize(in), out) << in;
}

TEST(WordsOf, DropShortStopAndDigitOnlyPieces) {
    // Of nine pieces three remain: 'Reunião', 'de', 'do', 'com' and 'a' are stop words or too
    // short, and '2024' is only digits. The result is listed alphabetically and not as in the
    // title.
    EXPECT_EQ(words_of("Reunião de Planejamento do Q3 2024 com a ACME"), (Words{"acme", "planejamento", "q3"}));
    EXPECT_EQ(words_of("Call with the Teams sobre x"), Words{});
    // Folding comes first, so 'ç' and 'é' are single letters when their length is judged. 'x1' has
    // the two characters needed and is not purely digits.
    EXPECT_EQ(words_of("ç é 12 x1"), (Words{"x1"}));
    EXPECT_EQ(words_of("ăb"), (Words{"ăb"})); // two characters, three bytes... still two characters
}

TEST(Similarity, IsJaccard) {
    // One common word out of three different ones. The exact comparison of doubles holds as long
    // as the result is a single division of the two counts.
    EXPECT_EQ(similarity_of({"a", "b"}, {"b", "c"}), 1.0 / 3);
    EXPECT_EQ(similarity_of({"a", "b"}, {"a", "b"}), 1.0);
    // Without words on one side the result is 0.0, which keeps titles made only of stop words from
    // matching past meetings.
    EXPECT_EQ(similarity_of({}, {"a"}), 0.0);
    EXPECT_EQ(similarity_of({"a"}, {}), 0.0);
}

TEST(Domains, OfAddressesAndWhichAreUseful) {
    // Capitals and the trailing space must go, or the same company written in two ways would count
    // as two domains.
    EXPECT_EQ(domain_of("Ana@ACME.com.br "), "acme.com.br");
    EXPECT_EQ(domain_of("a@b@Cliente.IO"), "cliente.io");
    // A host without a dot is not accepted as a domain, and neither is a text without '@'; both
    // give nullopt, so callers need no check for an empty string.
    EXPECT_EQ(domain_of("ana@localhost"), std::nullopt);
    EXPECT_EQ(domain_of("sem-arroba.com"), std::nullopt);
    EXPECT_TRUE(useful_domain("acme.com", std::string("zel.app")));
    // The own domain says nothing about the client, since colleagues share it; it is refused only
    // when it is passed as the second argument.
    EXPECT_FALSE(useful_domain("zel.app", std::string("zel.app")));
    EXPECT_FALSE(useful_domain("gmail.com", std::nullopt));
    EXPECT_FALSE(useful_domain("yahoo.com.br", std::nullopt));
    // The public providers are matched as full domains. 'gmail.com.br' is not taken for
    // 'gmail.com', though 'yahoo.com.br' is refused.
    EXPECT_TRUE(useful_domain("gmail.com.br", std::nullopt));
}

// ---- the engine ----

Candidate project(std::string id, std::string title, std::optional<std::string> client = std::nullopt,
                  std::vector<ProjectPerson> people = {}, bool current = true) {
    // Here `people` goes before `client`, unlike in the parameter list; keep the two orders apart
    // when a field is added.
    return Candidate{std::move(id), std::move(title), std::move(people), std::move(client), current};
}

// Project, group and type are optional strings side by side, so the compiler cannot notice a swap.
// The last argument is the time that decides between equally similar meetings and appears as
// `quando`.
PastMeeting past(std::string title, std::optional<std::string> project, std::optional<std::string> group,
                 std::optional<std::string> type, std::int64_t at) {
    return PastMeeting{std::move(title), std::move(project), std::move(group), std::move(type), at};
}

// As text, the empty list is simply '[]', and a failure prints the whole answer.
std::string text_of(const std::vector<Suggestion>& s) { return json::to_text(s); }

// Project, past meeting and type all stand ready, but the title consists of one stop word. An
// empty word set must match nothing, not even a past meeting with the identical title.
TEST(Suggest, NothingForABareTitle) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", "Cliente")};
    w.history = {past("Reunião", "p1", std::nullopt, std::nullopt, 1)};
    w.types = {ActiveType{"t1", "Reunião", "Reunião"}};
    EXPECT_EQ(text_of(suggest(MeetingInput{"Reunião", {}, std::nullopt, std::nullopt}, w)), "[]");
}

TEST(Suggest, InvitedPeopleScoreAndAreCountedUncapped) {
    // Internal people weigh 1 each, so it takes three of them to reach the threshold of 3.
    const std::vector<ProjectPerson> internals = {{"a@zel.app", Side::Internal}, {"b@zel.app", Side::Internal},
                                                  {"c@zel.app", Side::Internal}};
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", std::nullopt, internals)};
    // Three internal people: exactly 3.0, suggested.
    auto three =
        suggest(MeetingInput{"Conversa", {" A@zel.app", "b@zel.app", "c@zel.app"}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(json::to_text(three[0]),
              R"({"projectId":"p1","projeto":"Portal","cliente":null,"groupId":null,"grupo":null,)"
              R"("meetingTypeId":null,"tipo":null,"motivos":[{"kind":"convidados","cliente":0,"velmora":3}]})");
    // Two: 2.0, not suggested; the user's own address never counts.
    EXPECT_TRUE(suggest(MeetingInput{"Conversa", {"a@zel.app", "b@zel.app"}, std::nullopt, std::nullopt}, w).empty());
    EXPECT_TRUE(
        suggest(
            MeetingInput{"Conversa", {"a@zel.app", "b@zel.app", "c@zel.app"}, std::nullopt, std::string(" C@zel.app")},
            w)
            .empty());

    // Client people: 4 each, at most three counted; the reason carries them all.
    std::vector<ProjectPerson> clients;
    std::vector<std::string> invited;
    // All five belong to p1 and only the first to p2. That gives 3 × 4 = 12 against 4, and
    // anything under 0.6 × 12 = 7.2 is cut.
    for (int i = 0; i < 5; ++i) {
        clients.push_back({"p" + std::to_string(i) + "@acme.com", Side::Client});
        invited.push_back("p" + std::to_string(i) + "@acme.com");
    }
    w.candidates = {project("p1", "Portal", std::nullopt, clients), project("p2", "Outro", std::nullopt, {clients[0]})};
    auto five = suggest(MeetingInput{"Conversa", invited, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(five.size(), 1u); // 12 against 4: below the cut
    EXPECT_EQ(json::to_text(five[0].reasons), R"([{"kind":"convidados","cliente":5,"velmora":0}])");
    auto one = suggest(MeetingInput{"Conversa", {"p0@acme.com"}, std::nullopt, std::nullopt}, w);
    // With a single invitee both projects have the same score, so neither cuts the other and the
    // title decides: 'Outro' comes before 'Portal' despite the order of the candidates.
    ASSERT_EQ(one.size(), 2u); // 4 and 4: ties by project title
    EXPECT_EQ(one[0].project, "Outro");
    EXPECT_EQ(one[1].project, "Portal");
}

TEST(Suggest, DomainOfAClientPersonWhenNoneIsInvited) {
    WorkspaceInput w;
    // Only the first of these three domains can serve as a hint: 'gmail.com' is public, and
    // 'zel.app' drops out as soon as the user's own address is given.
    w.candidates = {project("p1", "Portal", std::nullopt,
                            {{"carla@acme.com", Side::Client}, {"dani@gmail.com", Side::Client},
                             {"eu@zel.app", Side::Client}})};
    auto by_domain = suggest(MeetingInput{"Conversa", {"outra@ACME.com", "x@beta.com"}, std::nullopt, std::nullopt}, w);
    // Nobody invited is known to the project; the shared domain 'acme.com' is enough by itself to
    // pass the threshold.
    ASSERT_EQ(by_domain.size(), 1u);
    EXPECT_EQ(json::to_text(by_domain[0].reasons), R"([{"kind":"dominio","dominio":"acme.com"}])");
    // Public providers and the user's own domain never give the reason.
    EXPECT_TRUE(suggest(MeetingInput{"Conversa", {"z@gmail.com"}, std::nullopt, std::nullopt}, w).empty());
    EXPECT_TRUE(suggest(MeetingInput{"Conversa", {"z@zel.app"}, std::nullopt, std::string("eu@zel.app")}, w).empty());
    // A client person invited: counted, and no domain reason.
    auto invited =
        suggest(MeetingInput{"Conversa", {"carla@acme.com", "outra@acme.com"}, std::nullopt, std::nullopt}, w);
    // As soon as one client person is found by address, the domain is not looked at for this
    // project: the second 'acme.com' address changes neither the reasons nor the count.
    ASSERT_EQ(invited.size(), 1u);
    EXPECT_EQ(json::to_text(invited[0].reasons), R"([{"kind":"convidados","cliente":1,"velmora":0}])");
}

TEST(Suggest, ClientNamesInTheTitle) {
    struct Case {
        std::string client;
        std::string title;
        bool mentioned;
    };
    // The rows come in contrasts: the whole word against a longer one ('ACME', 'ACMEX'), the full
    // name run together in brackets against half of it, and a two-letter name as a word against
    // the same letters inside '[ABTech]'. Accents are folded on both sides, so 'Órion' is found in
    // '[orion]', but '[be]' is not taken as short for 'Beta'.
    const std::vector<Case> cases = {
        {"ACME", "Reunião ACME", true},          {"ACME", "Reunião ACMEX", false},
        {"ACME Corp", "[AcmeCorp] kick-off", true}, {"ACME Corp", "[ACMECorp Brasil] visita", true},
        {"ACME Corp", "acme kick-off", false},    {"AB", "AB visita", true},
        {"AB", "[ABTech] visita", false},         {"A", "A visita", false},
        {"Órion", "[orion] x", true},             {"Beta", "[be] x", false},
    };
    for (const auto& c : cases) {
        WorkspaceInput w;
        // The project's own title never matches, which leaves the client's name as the only
        // possible source of points.
        w.candidates = {project("p1", "Zzz", c.client)};
        auto s = suggest(MeetingInput{c.title, {}, std::nullopt, std::nullopt}, w);
        EXPECT_EQ(!s.empty(), c.mentioned) << c.client << " / " << c.title;
        if (!s.empty()) {
            // Exactly one reason is expected, with the client's name in its stored spelling.
            EXPECT_EQ(json::to_text(s[0].reasons), R"([{"kind":"titulo","termo":")" + c.client + R"("}])");
        }
    }
}

// The client's words are taken out of the project's title before its words are scored, or 'ACME'
// would earn points twice.
TEST(Suggest, ProjectWordsThatAreNotTheClients) {
    WorkspaceInput w;
    w.candidates = {project("p1", "ACME Portal", "ACME")};
    // 'portal' scores 1.5 alone (below 3); with 'acme' the client's name scores instead.
    EXPECT_TRUE(suggest(MeetingInput{"portal novo", {}, std::nullopt, std::nullopt}, w).empty());
    auto both = suggest(MeetingInput{"ACME portal", {}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(both.size(), 1u);
    // 4 for the client and 1.5 for 'portal' pass the threshold together. The reasons keep that
    // order, and the project's reason names its full title.
    EXPECT_EQ(json::to_text(both[0].reasons),
              R"([{"kind":"titulo","termo":"ACME"},{"kind":"titulo","termo":"ACME Portal"}])");
    // Two and more project words cap at 3.0.
    w.candidates = {project("p1", "Portal Novo Cliente Grande")};
    // Two matching words of 1.5 each reach 3.0, and the threshold includes its own value.
    EXPECT_EQ(suggest(MeetingInput{"portal novo", {}, std::nullopt, std::nullopt}, w).size(), 1u);
}

// For a meeting that already has a project the question is only which group and type go with it.
// Scores, the cut and even `current` do not apply to that project.
TEST(Suggest, AClassifiedMeetingKeepsItsOwnProject) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", std::nullopt, {}, false), project("p2", "Outro")};
    w.history = {past("Kickoff portal", "p1", "g1", "t1", 5)};
    w.groups = {{"g1", IndexedGroup{std::string("p1"), "Front"}}};
    w.types = {ActiveType{"t1", "Kickoff", "Início › Kickoff"}};
    auto own = suggest(MeetingInput{"Sem relação", {}, std::string("p1"), std::nullopt}, w);
    ASSERT_EQ(own.size(), 1u);
    // An entry with an empty list of reasons is valid here; code that reads the first reason must
    // allow for it.
    EXPECT_EQ(json::to_text(own[0]), R"({"projectId":"p1","projeto":"Portal","cliente":null,"groupId":null,)"
                                     R"("grupo":null,"meetingTypeId":null,"tipo":null,"motivos":[]})");
    auto with_history = suggest(MeetingInput{"Kickoff portal", {}, std::string("p1"), std::nullopt}, w);
    // History is still searched: the equal title brings the group 'g1', which belongs to p1, and
    // the type 't1'. `type_path` is the readable path, not the id.
    ASSERT_EQ(with_history.size(), 1u);
    EXPECT_EQ(with_history[0].group_id, "g1");
    EXPECT_EQ(with_history[0].group, "Front");
    EXPECT_EQ(with_history[0].type_path, "Início › Kickoff");

    // A project that is not among the candidates: only a type, if any.
    auto unknown = suggest(MeetingInput{"Kickoff portal", {}, std::string("sumiu"), std::nullopt}, w);
    ASSERT_EQ(unknown.size(), 1u);
    // The type found in a meeting of p1 is kept, as types are not tied to a project. Project and
    // group stay null, and the reason is the past meeting that supplied the type.
    EXPECT_EQ(json::to_text(unknown[0]), R"({"projectId":null,"projeto":null,"cliente":null,"groupId":null,"grupo":null,)"
                                         R"("meetingTypeId":"t1","tipo":"Início › Kickoff",)"
                                         R"("motivos":[{"kind":"historico","titulo":"Kickoff portal","quando":5}]})");
    // An empty project id is no project.
    EXPECT_TRUE(suggest(MeetingInput{"Sem relação", {}, std::string(""), std::nullopt}, w).empty());
}

TEST(Suggest, HistoryPicksTheBestAndTheLatestOnTies) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Zzz")};
    // The third group is filed under p9, so it must not be offered for p1 even though a past
    // meeting of p1 names it.
    w.groups = {{"g-velho", IndexedGroup{std::string("p1"), "Velho"}}, {"g-novo", IndexedGroup{std::string("p1"), "Novo"}},
                {"g-outro", IndexedGroup{std::string("p9"), "De outro"}}};
    // Three at 0.8 (4 of 5 words): the latest gives the reason; the group must be one of the
    // project's, so it comes from the latest of those.
    w.history = {past("alfa beta gama delta", "p1", "g-velho", std::nullopt, 10),
                 past("alfa beta gama delta", "p1", "g-novo", std::nullopt, 20),
                 past("delta gama beta alfa", "p1", "g-outro", std::nullopt, 30),
                 past("alfa beta gama", "p1", "g-velho", std::nullopt, 40)};
    auto s = suggest(MeetingInput{"alfa beta gama delta zeta", {}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(s.size(), 1u);
    // The meeting at 40 is the newest but shares only three of five words, 0.6 against 0.8, so
    // time matters only between equals. The same words in another order are just as similar.
    EXPECT_EQ(json::to_text(s[0].reasons), R"([{"kind":"historico","titulo":"delta gama beta alfa","quando":30}])");
    // The reason and the group come from different meetings: the one at 30 is the latest but has a
    // foreign group, so the group is taken from the one at 20.
    EXPECT_EQ(s[0].group_id, "g-novo");
    EXPECT_EQ(s[0].group, "Novo");

    // Exactly 0.5 counts; just below does not.
    w.history = {past("alfa beta", "p1", std::nullopt, std::nullopt, 1)};
    // Two common words of four are 0.5. The longer title in the next check makes it two of five,
    // 0.4, and nothing is left.
    EXPECT_EQ(suggest(MeetingInput{"alfa beta gama delta", {}, std::nullopt, std::nullopt}, w).size(), 1u);
    w.history = {past("alfa beta", "p1", std::nullopt, std::nullopt, 1)};
    EXPECT_TRUE(suggest(MeetingInput{"alfa beta gama delta zeta", {}, std::nullopt, std::nullopt}, w).empty());
}

TEST(Suggest, GroupsWithoutProjectAndTheCut) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", "Cliente")};
    // A group with nullopt as its project can be a suggestion in its own right; one that has a
    // project cannot.
    w.groups = {{"g-geral", IndexedGroup{std::nullopt, "Diretoria"}}, {"g-p1", IndexedGroup{std::string("p1"), "Do p1"}}};
    // Newest first: a weaker match, then two equal ones; the first of the best represents.
    w.history = {past("comite semanal", std::nullopt, "g-geral", std::nullopt, 12),
                 past("comite semanal cliente", std::nullopt, "g-geral", std::nullopt, 9),
                 past("cliente comite semanal", std::nullopt, "g-geral", std::nullopt, 5),
                 past("comite semanal cliente", std::nullopt, "g-p1", std::nullopt, 3)};
    // The group scores 10; the project 4 (its client in the title), under 0.6 × 10.
    auto s = suggest(MeetingInput{"Comitê semanal Cliente", {}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(s.size(), 1u);
    // The full matches at 9 and 5 beat the two-of-three match at 12, and the first of the equal
    // ones in the list gives the reason. `project_id` stays null because the group has no project.
    EXPECT_EQ(json::to_text(s[0]), R"({"projectId":null,"projeto":null,"cliente":null,"groupId":"g-geral",)"
                                   R"("grupo":"Diretoria","meetingTypeId":null,"tipo":null,)"
                                   R"("motivos":[{"kind":"historico","titulo":"comite semanal cliente","quando":9}]})");
    // A meeting with a project gets no group suggestion.
    auto classified = suggest(MeetingInput{"Comitê semanal Cliente", {}, std::string("p1"), std::nullopt}, w);
    // The group that won above has disappeared: with a project set, only that project is answered.
    ASSERT_EQ(classified.size(), 1u);
    EXPECT_EQ(classified[0].project_id, "p1");
}

TEST(Suggest, ScoresTenSixAndFiveAndAHalfKeepTwo) {
    WorkspaceInput w;
    // 10: a similar past meeting (1.0); 6: client name 4 + invited internal 2; 5.5: 4 + 1.5.
    w.candidates = {project("a", "Aaa"), project("b", "Bbb", "Beta", {{"x@zel.app", Side::Internal}, {"y@zel.app", Side::Internal}}),
                    project("c", "Gama Ccc", "Celta")};
    w.history = {past("Beta Celta gama", "a", std::nullopt, std::nullopt, 1)};
    auto s = suggest(MeetingInput{"Beta Celta gama", {"x@zel.app", "y@zel.app"}, std::nullopt, std::nullopt}, w);
    // 6 is exactly 0.6 × 10 and is kept, so the cut spares equality; 5.5 falls below it. The limit
    // is relative to the best score, and project c would have passed without project a.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].project_id, "a");
    EXPECT_EQ(s[1].project_id, "b");

    // Four above the cut: the three best.
    WorkspaceInput four;
    // The reversed order of insertion proves that equal scores are sorted by title before the list
    // is cut to three.
    for (auto id : {"d", "c", "b", "a"}) four.candidates.push_back(project(id, std::string("Proj ") + id, "Nome"));
    auto top = suggest(MeetingInput{"Nome", {}, std::nullopt, std::nullopt}, four);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].project, "Proj a");
    EXPECT_EQ(top[2].project, "Proj c");
}

TEST(ChooseType, SameScopeThenAnyThenTheMostWords) {
    const std::vector<ActiveType> types = {ActiveType{"daily", "Daily", "Daily"},
                                           ActiveType{"review", "Daily review", "Daily review"},
                                           ActiveType{"outro", "Review", "Review"}};
    // The title's words are 'daily', 'review' and 'time'. A type's name counts only when all of
    // its words are among them.
    const Words t = words_of("Daily review do time");
    // No usable history: the type with the most words inside the title.
    EXPECT_EQ(choose_type({}, std::nullopt, types, t)->id, "review");
    // A later type on equal counts.
    const std::vector<ActiveType> tied = {ActiveType{"a", "Daily", "Daily"}, ActiveType{"b", "Time", "Time"}};
    EXPECT_EQ(choose_type({}, std::nullopt, tied, t)->id, "b");

    // The list `h` holds pointers to these three, so temporaries must not be used in their place.
    const PastMeeting other_scope = past("x", std::string("p2"), std::nullopt, std::string("outro"), 9);
    const PastMeeting same_scope = past("y", std::string("p1"), std::nullopt, std::string("daily"), 1);
    const PastMeeting unknown = past("z", std::string("p1"), std::nullopt, std::string("inativo"), 99);
    std::vector<Similar> h = {{&other_scope, 1.0}, {&same_scope, 0.5}, {&unknown, 1.0}};
    // 'daily' comes from a meeting in the same project, with only 0.5. It beats the 1.0 from p2,
    // and also the 1.0 from p1 whose type 'inativo' is not in the list.
    EXPECT_EQ(choose_type(h, std::string("p1"), types, t)->id, "daily");
    // Without a project no meeting shares the scope, so all are considered and similarity decides:
    // 'outro' with 1.0.
    EXPECT_EQ(choose_type(h, std::nullopt, types, t)->id, "outro");
    // Null means that no type fits. The checks above read `id` straight away only because their
    // inputs are sure to match.
    EXPECT_EQ(choose_type({}, std::nullopt, types, words_of("nada")), nullptr);
}

TEST(Suggest, ATypeAloneCarriesItsPathAndItsNameOrAPastMeeting) {
    WorkspaceInput w;
    w.types = {ActiveType{"t1", "Retro", "Ágil › Retro"}};
    auto by_name = suggest(MeetingInput{"Retro da sprint", {}, std::nullopt, std::nullopt}, w);
    // A type is enough for a suggestion of its own, without project or group. Its name was found
    // in the title, so the name is the reason, while `tipo` shows the path.
    ASSERT_EQ(by_name.size(), 1u);
    EXPECT_EQ(json::to_text(by_name[0]), R"({"projectId":null,"projeto":null,"cliente":null,"groupId":null,"grupo":null,)"
                                         R"("meetingTypeId":"t1","tipo":"Ágil › Retro","motivos":[{"kind":"titulo","termo":"Retro"}]})");
    w.history = {past("Retro da sprint 12", std::nullopt, std::nullopt, std::string("t1"), 7)};
    auto by_past = suggest(MeetingInput{"Retro da sprint", {}, std::nullopt, std::nullopt}, w);
    // With the number 12 left out, the past title has the same words, and the reason changes from
    // the type's name to that meeting.
    ASSERT_EQ(by_past.size(), 1u);
    EXPECT_EQ(json::to_text(by_past[0].reasons), R"([{"kind":"historico","titulo":"Retro da sprint 12","quando":7}])");
}

} // namespace
} // namespace zel::suggestions
