// The classification suggestion as pure functions: text handling, weights, ties and the cut.
#include "domain/json/strict.hpp"
#include "sugestao/sugestao.hpp"

#include <gtest/gtest.h>

namespace zel::sugestao {
namespace {

using domain::Side;

// Runs the scoring engine on small hand-built inputs and pins exact results, so a changed weight,
// threshold or tie rule shows up as a failed expectation. The text helpers come first, because the
// later tests rest on them: titles become folded word sets, word sets become similarities, and
// addresses become domains. The engine tests then fill a WorkspaceInput through the two builders,
// call `sugerir` and compare either the JSON text or single fields. Every test owns its input, so
// the tests can run in any order; inside a test, `w` is often reused, and what an earlier step put
// in it stays until it is reassigned.
TEST(Normalizar, FoldsLowersAndSeparates) {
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
    // The input is streamed into the message so that a failure names its row, and EXPECT lets the
    // remaining rows run.
    for (const auto& [in, out] : cases) EXPECT_EQ(normalizar(in), out) << in;
}

TEST(Palavras, DropShortStopAndDigitOnlyPieces) {
    // The expected words stand in alphabetical order, not in title order. 'Reunião' goes as a stop
    // word just like 'de' and 'com', and '2024' goes because it has digits only, while 'q3' stays
    // because it has a letter.
    EXPECT_EQ(palavras("Reunião de Planejamento do Q3 2024 com a ACME"), (Words{"acme", "planejamento", "q3"}));
    EXPECT_EQ(palavras("Call with the Teams sobre x"), Words{});
    // 'ç' and 'é' fold to the single letters 'c' and 'e', which are too short. Two characters are
    // enough when one of them is a letter, so 'x1' stays and '12' does not.
    EXPECT_EQ(palavras("ç é 12 x1"), (Words{"x1"}));
    EXPECT_EQ(palavras("ăb"), (Words{"ăb"})); // two characters, three bytes... still two characters
}

// Shared words divided by the words of both sets together: {a, b} and {b, c} share one of three,
// hence 1/3. An empty side gives 0.0, so a title without words resembles nothing.
TEST(Semelhanca, IsJaccard) {
    EXPECT_EQ(semelhanca({"a", "b"}, {"b", "c"}), 1.0 / 3);
    EXPECT_EQ(semelhanca({"a", "b"}, {"a", "b"}), 1.0);
    EXPECT_EQ(semelhanca({}, {"a"}), 0.0);
    EXPECT_EQ(semelhanca({"a"}, {}), 0.0);
}

TEST(Dominios, OfAddressesAndWhichAreUseful) {
    EXPECT_EQ(dominio_de("Ana@ACME.com.br "), "acme.com.br");
    EXPECT_EQ(dominio_de("a@b@Cliente.IO"), "cliente.io");
    EXPECT_EQ(dominio_de("ana@localhost"), std::nullopt);
    EXPECT_EQ(dominio_de("sem-arroba.com"), std::nullopt);
    // The second argument is the user's own domain; it makes that one domain useless as a hint,
    // and nullopt means that it is not known.
    EXPECT_TRUE(dominio_util("acme.com", std::string("zel.app")));
    EXPECT_FALSE(dominio_util("zel.app", std::string("zel.app")));
    EXPECT_FALSE(dominio_util("gmail.com", std::nullopt));
    EXPECT_FALSE(dominio_util("yahoo.com.br", std::nullopt));
    // Public providers are recognised by their full domain: 'yahoo.com.br' is refused, yet
    // 'gmail.com.br' passes although 'gmail.com' does not. A rule on the first label alone would
    // break this line.
    EXPECT_TRUE(dominio_util("gmail.com.br", std::nullopt));
}

// ---- the engine ----

Candidato project(std::string id, std::string title, std::optional<std::string> client = std::nullopt,
                  std::vector<ProjectPerson> people = {}, bool current = true) {
    // The aggregate takes the people before the client, the reverse of this builder's parameters.
    // The builder puts the client first because more tests set it.
    return Candidato{std::move(id), std::move(title), std::move(people), std::move(client), current};
}

// The arguments follow the field order: title, project, group, type, time. Three neighbours share
// one optional string type, so swapped arguments would still compile. `at` comes back as `quando`
// in a history reason.
Passada past(std::string title, std::optional<std::string> project, std::optional<std::string> group,
             std::optional<std::string> type, std::int64_t at) {
    return Passada{std::move(title), std::move(project), std::move(group), std::move(type), at};
}

std::string text_of(const std::vector<Sugestao>& s) { return json::to_text(s); }

// 'Reunião' is a stop word, so the title has no words left. The past meeting and the type carry
// the very same title, yet neither may match, because equality of the raw text counts for nothing.
TEST(Sugerir, NothingForABareTitle) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", "Cliente")};
    w.history = {past("Reunião", "p1", std::nullopt, std::nullopt, 1)};
    w.types = {Tipo{"t1", "Reunião", "Reunião"}};
    EXPECT_EQ(text_of(sugerir(MeetingInput{"Reunião", {}, std::nullopt, std::nullopt}, w)), "[]");
}

TEST(Sugerir, InvitedPeopleScoreAndAreCountedUncapped) {
    // Each invited internal person is worth 1.0, and the keys of the reason split the count:
    // clients under 'cliente', internal people under 'velmora'.
    const std::vector<ProjectPerson> internals = {{"a@zel.app", Side::Internal}, {"b@zel.app", Side::Internal},
                                                  {"c@zel.app", Side::Internal}};
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", std::nullopt, internals)};
    // Three internal people: exactly 3.0, suggested.
    auto three = sugerir(MeetingInput{"Conversa", {" A@zel.app", "b@zel.app", "c@zel.app"}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(three.size(), 1u);
    EXPECT_EQ(json::to_text(three[0]),
              R"({"projectId":"p1","projeto":"Portal","cliente":null,"groupId":null,"grupo":null,)"
              R"("meetingTypeId":null,"tipo":null,"motivos":[{"kind":"convidados","cliente":0,"velmora":3}]})");
    // Two: 2.0, not suggested; the user's own address never counts.
    EXPECT_TRUE(sugerir(MeetingInput{"Conversa", {"a@zel.app", "b@zel.app"}, std::nullopt, std::nullopt}, w).empty());
    EXPECT_TRUE(
        sugerir(MeetingInput{"Conversa", {"a@zel.app", "b@zel.app", "c@zel.app"}, std::nullopt, std::string(" C@zel.app")}, w)
            .empty());

    // Client people: 4 each, at most three counted; the reason carries them all.
    std::vector<ProjectPerson> clients;
    std::vector<std::string> invited;
    // Five client people would be 20 points; with three counted, p1 gets 12. The second project
    // knows only the first of them and gets 4, while the cut lies at 0.6 × 12 = 7.2.
    for (int i = 0; i < 5; ++i) {
        clients.push_back({"p" + std::to_string(i) + "@acme.com", Side::Client});
        invited.push_back("p" + std::to_string(i) + "@acme.com");
    }
    w.candidates = {project("p1", "Portal", std::nullopt, clients), project("p2", "Outro", std::nullopt, {clients[0]})};
    auto five = sugerir(MeetingInput{"Conversa", invited, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(five.size(), 1u); // 12 against 4: below the cut
    EXPECT_EQ(json::to_text(five[0].motivos), R"([{"kind":"convidados","cliente":5,"velmora":0}])");
    auto one = sugerir(MeetingInput{"Conversa", {"p0@acme.com"}, std::nullopt, std::nullopt}, w);
    // p1 stands first among the candidates, so the order 'Outro', 'Portal' can come only from the
    // comparison of titles. The ASSERT on the size guards the indexing below it.
    ASSERT_EQ(one.size(), 2u); // 4 and 4: ties by project title
    EXPECT_EQ(one[0].projeto, "Outro");
    EXPECT_EQ(one[1].projeto, "Portal");
}

// The domain is a weaker hint, used when no client person of the project is invited in person. The
// three client people cover the cases: a company domain, a public provider, and the domain that is
// later the user's own.
TEST(Sugerir, DomainOfAClientPersonWhenNoneIsInvited) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", std::nullopt,
                            {{"carla@acme.com", Side::Client}, {"dani@gmail.com", Side::Client},
                             {"eu@zel.app", Side::Client}})};
    auto by_domain = sugerir(MeetingInput{"Conversa", {"outra@ACME.com", "x@beta.com"}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(by_domain.size(), 1u);
    EXPECT_EQ(json::to_text(by_domain[0].motivos), R"([{"kind":"dominio","dominio":"acme.com"}])");
    // Public providers and the user's own domain never give the reason.
    EXPECT_TRUE(sugerir(MeetingInput{"Conversa", {"z@gmail.com"}, std::nullopt, std::nullopt}, w).empty());
    EXPECT_TRUE(sugerir(MeetingInput{"Conversa", {"z@zel.app"}, std::nullopt, std::string("eu@zel.app")}, w).empty());
    // A client person invited: counted, and no domain reason.
    auto invited = sugerir(MeetingInput{"Conversa", {"carla@acme.com", "outra@acme.com"}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(invited.size(), 1u);
    EXPECT_EQ(json::to_text(invited[0].motivos), R"([{"kind":"convidados","cliente":1,"velmora":0}])");
}

// A client's name must appear as whole words, or run together inside brackets: '[AcmeCorp]' stands
// for 'ACME Corp'. Part of the name is not enough ('acme kick-off'), a longer word is not the name
// ('ACMEX'), and a one-letter name is never found. The two-letter 'AB' counts as a word of its own
// but not as the start of '[ABTech]'.
TEST(Sugerir, ClientNamesInTheTitle) {
    struct Case {
        std::string client;
        std::string title;
        bool mentioned;
    };
    const std::vector<Case> cases = {
        {"ACME", "Reunião ACME", true},          {"ACME", "Reunião ACMEX", false},
        {"ACME Corp", "[AcmeCorp] kick-off", true}, {"ACME Corp", "[ACMECorp Brasil] visita", true},
        {"ACME Corp", "acme kick-off", false},    {"AB", "AB visita", true},
        {"AB", "[ABTech] visita", false},         {"A", "A visita", false},
        {"Órion", "[orion] x", true},             {"Beta", "[be] x", false},
    };
    for (const auto& c : cases) {
        WorkspaceInput w;
        // 'Zzz' shares no word with the titles, so only the client's name can score.
        w.candidates = {project("p1", "Zzz", c.client)};
        auto s = sugerir(MeetingInput{c.title, {}, std::nullopt, std::nullopt}, w);
        // A mention is worth 4, above the threshold of 3, so the presence of a suggestion tells
        // whether the name was found.
        EXPECT_EQ(!s.empty(), c.mentioned) << c.client << " / " << c.title;
        if (!s.empty()) {
            // The reason carries the client's name as it is stored, 'Órion' and not the '[orion]'
            // of the title.
            EXPECT_EQ(json::to_text(s[0].motivos), R"([{"kind":"titulo","termo":")" + c.client + R"("}])");
        }
    }
}

// A word that the project's title shares with its client's name is not counted twice: 'ACME
// Portal' of the client 'ACME' has only 'portal' as a word of its own.
TEST(Sugerir, ProjectWordsThatAreNotTheClients) {
    WorkspaceInput w;
    w.candidates = {project("p1", "ACME Portal", "ACME")};
    // 'portal' scores 1.5 alone (below 3); with 'acme' the client's name scores instead.
    EXPECT_TRUE(sugerir(MeetingInput{"portal novo", {}, std::nullopt, std::nullopt}, w).empty());
    auto both = sugerir(MeetingInput{"ACME portal", {}, std::nullopt, std::nullopt}, w);
    // The name gives 4 and 'portal' 1.5, together 5.5. The client's reason comes first, and the
    // second reason holds the whole project title, not the word that matched.
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(json::to_text(both[0].motivos),
              R"([{"kind":"titulo","termo":"ACME"},{"kind":"titulo","termo":"ACME Portal"}])");
    // Two and more project words cap at 3.0.
    w.candidates = {project("p1", "Portal Novo Cliente Grande")};
    // 'portal' and 'novo' give 1.5 + 1.5 = 3.0, just enough without a client or people.
    EXPECT_EQ(sugerir(MeetingInput{"portal novo", {}, std::nullopt, std::nullopt}, w).size(), 1u);
}

// A project that the meeting already has is not put to the vote: it is returned even when it is
// not current and scores nothing, and the other candidates are left out. The engine then only
// fills in the group and the type.
TEST(Sugerir, AClassifiedMeetingKeepsItsOwnProject) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", std::nullopt, {}, false), project("p2", "Outro")};
    w.history = {past("Kickoff portal", "p1", "g1", "t1", 5)};
    w.groups = {{"g1", IndexedGroup{std::string("p1"), "Front"}}};
    w.types = {Tipo{"t1", "Kickoff", "Início › Kickoff"}};
    auto own = sugerir(MeetingInput{"Sem relação", {}, std::string("p1"), std::nullopt}, w);
    // p1 was built with `current` false and the title matches nothing, so the entry has no
    // reasons; being the meeting's own project is what keeps it.
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(json::to_text(own[0]), R"({"projectId":"p1","projeto":"Portal","cliente":null,"groupId":null,)"
                                     R"("grupo":null,"meetingTypeId":null,"tipo":null,"motivos":[]})");
    auto with_history = sugerir(MeetingInput{"Kickoff portal", {}, std::string("p1"), std::nullopt}, w);
    // The past title is the same, so its group and its type are both taken over. `tipo` holds the
    // path of the type and not its bare name.
    ASSERT_EQ(with_history.size(), 1u);
    EXPECT_EQ(with_history[0].group_id, "g1");
    EXPECT_EQ(with_history[0].grupo, "Front");
    EXPECT_EQ(with_history[0].tipo, "Início › Kickoff");

    // A project that is not among the candidates: only a type, if any.
    auto unknown = sugerir(MeetingInput{"Kickoff portal", {}, std::string("sumiu"), std::nullopt}, w);
    // The past meeting belongs to p1 and not to 'sumiu', but its type is still usable. Its group
    // is not, since there is no project to which it could belong.
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(json::to_text(unknown[0]), R"({"projectId":null,"projeto":null,"cliente":null,"groupId":null,"grupo":null,)"
                                         R"("meetingTypeId":"t1","tipo":"Início › Kickoff",)"
                                         R"("motivos":[{"kind":"historico","titulo":"Kickoff portal","quando":5}]})");
    // An empty project id is no project.
    EXPECT_TRUE(sugerir(MeetingInput{"Sem relação", {}, std::string(""), std::nullopt}, w).empty());
}

TEST(Sugerir, HistoryPicksTheBestAndTheLatestOnTies) {
    WorkspaceInput w;
    // The title 'Zzz' keeps word matches out, so that history alone decides.
    w.candidates = {project("p1", "Zzz")};
    // 'g-outro' belongs to p9 although a meeting of p1 uses it below; this mismatch separates the
    // choice of the reason from the choice of the group.
    w.groups = {{"g-velho", IndexedGroup{std::string("p1"), "Velho"}}, {"g-novo", IndexedGroup{std::string("p1"), "Novo"}},
                {"g-outro", IndexedGroup{std::string("p9"), "De outro"}}};
    // Three at 0.8 (4 of 5 words): the latest gives the reason; the group must be one of the
    // project's, so it comes from the latest of those.
    w.history = {past("alfa beta gama delta", "p1", "g-velho", std::nullopt, 10),
                 past("alfa beta gama delta", "p1", "g-novo", std::nullopt, 20),
                 past("delta gama beta alfa", "p1", "g-outro", std::nullopt, 30),
                 past("alfa beta gama", "p1", "g-velho", std::nullopt, 40)};
    auto s = sugerir(MeetingInput{"alfa beta gama delta zeta", {}, std::nullopt, std::nullopt}, w);
    // The newest meeting, at 40, shares only 3 of 5 words (0.6), so similarity is weighed before
    // time. Word order plays no part: 'delta gama beta alfa' reaches 0.8 like the other two.
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(json::to_text(s[0].motivos), R"([{"kind":"historico","titulo":"delta gama beta alfa","quando":30}])");
    EXPECT_EQ(s[0].group_id, "g-novo");
    EXPECT_EQ(s[0].grupo, "Novo");

    // Exactly 0.5 counts; just below does not.
    w.history = {past("alfa beta", "p1", std::nullopt, std::nullopt, 1)};
    // Two shared words of four make 0.5. With the fifth word 'zeta' in the title below, the same
    // past meeting falls to 0.4 and is ignored.
    EXPECT_EQ(sugerir(MeetingInput{"alfa beta gama delta", {}, std::nullopt, std::nullopt}, w).size(), 1u);
    w.history = {past("alfa beta", "p1", std::nullopt, std::nullopt, 1)};
    EXPECT_TRUE(sugerir(MeetingInput{"alfa beta gama delta zeta", {}, std::nullopt, std::nullopt}, w).empty());
}

TEST(Sugerir, GroupsWithoutProjectAndTheCut) {
    WorkspaceInput w;
    w.candidates = {project("p1", "Portal", "Cliente")};
    // An entry without a project is a group that stands on its own and can be suggested alone;
    // 'g-p1' can come only with its project.
    w.groups = {{"g-geral", IndexedGroup{std::nullopt, "Diretoria"}}, {"g-p1", IndexedGroup{std::string("p1"), "Do p1"}}};
    // Newest first: a weaker match, then two equal ones; the first of the best represents.
    w.history = {past("comite semanal", std::nullopt, "g-geral", std::nullopt, 12),
                 past("comite semanal cliente", std::nullopt, "g-geral", std::nullopt, 9),
                 past("cliente comite semanal", std::nullopt, "g-geral", std::nullopt, 5),
                 past("comite semanal cliente", std::nullopt, "g-p1", std::nullopt, 3)};
    // The group scores 10; the project 4 (its client in the title), under 0.6 × 10.
    auto s = sugerir(MeetingInput{"Comitê semanal Cliente", {}, std::nullopt, std::nullopt}, w);
    // The meeting in 'g-p1' matches fully too, but it names no project itself, so it neither lifts
    // p1 nor brings its group forward.
    ASSERT_EQ(s.size(), 1u);
    // `quando` is 9: the meeting at 12 shares only two of three words, and the one at 5 equals the
    // one at 9 but comes later in the list.
    EXPECT_EQ(json::to_text(s[0]), R"({"projectId":null,"projeto":null,"cliente":null,"groupId":"g-geral",)"
                                   R"("grupo":"Diretoria","meetingTypeId":null,"tipo":null,)"
                                   R"("motivos":[{"kind":"historico","titulo":"comite semanal cliente","quando":9}]})");
    // A meeting with a project gets no group suggestion.
    auto classified = sugerir(MeetingInput{"Comitê semanal Cliente", {}, std::string("p1"), std::nullopt}, w);
    ASSERT_EQ(classified.size(), 1u);
    EXPECT_EQ(classified[0].project_id, "p1");
}

TEST(Sugerir, ScoresTenSixAndFiveAndAHalfKeepTwo) {
    WorkspaceInput w;
    // 10: a similar past meeting (1.0); 6: client name 4 + invited internal 2; 5.5: 4 + 1.5.
    w.candidates = {project("a", "Aaa"), project("b", "Bbb", "Beta", {{"x@zel.app", Side::Internal}, {"y@zel.app", Side::Internal}}),
                    project("c", "Gama Ccc", "Celta")};
    w.history = {past("Beta Celta gama", "a", std::nullopt, std::nullopt, 1)};
    auto s = sugerir(MeetingInput{"Beta Celta gama", {"x@zel.app", "y@zel.app"}, std::nullopt, std::nullopt}, w);
    // The best score sets the cut at 0.6 × 10 = 6. Project b has exactly 6 and stays, project c
    // has 5.5 and goes although it is well above the threshold of 3.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].project_id, "a");
    EXPECT_EQ(s[1].project_id, "b");

    // Four above the cut: the three best.
    WorkspaceInput four;
    // Inserted from d to a, each with 4 points for the client's name. The list must be sorted
    // before it is shortened to three; otherwise 'Proj a' would be the one lost.
    for (auto id : {"d", "c", "b", "a"}) four.candidates.push_back(project(id, std::string("Proj ") + id, "Nome"));
    auto top = sugerir(MeetingInput{"Nome", {}, std::nullopt, std::nullopt}, four);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].projeto, "Proj a");
    EXPECT_EQ(top[2].projeto, "Proj c");
}

TEST(EscolherTipo, SameScopeThenAnyThenTheMostWords) {
    const std::vector<Tipo> types = {Tipo{"daily", "Daily", "Daily"}, Tipo{"review", "Daily review", "Daily review"},
                                     Tipo{"outro", "Review", "Review"}};
    // 'do' is dropped, which leaves 'daily', 'review' and 'time'. All words of 'Daily review' are
    // among them, so that type wins with two words against one.
    const Words t = palavras("Daily review do time");
    // No usable history: the type with the most words inside the title.
    EXPECT_EQ(escolher_tipo({}, std::nullopt, types, t)->id, "review");
    // A later type on equal counts.
    const std::vector<Tipo> tied = {Tipo{"a", "Daily", "Daily"}, Tipo{"b", "Time", "Time"}};
    EXPECT_EQ(escolher_tipo({}, std::nullopt, tied, t)->id, "b");

    // `Similar` points at these meetings, so they must be named objects that outlive the list `h`.
    const Passada other_scope = past("x", std::string("p2"), std::nullopt, std::string("outro"), 9);
    const Passada same_scope = past("y", std::string("p1"), std::nullopt, std::string("daily"), 1);
    const Passada unknown = past("z", std::string("p1"), std::nullopt, std::string("inativo"), 99);
    std::vector<Similar> h = {{&other_scope, 1.0}, {&same_scope, 0.5}, {&unknown, 1.0}};
    // The scope comes before similarity: the p1 meeting with 0.5 beats the p2 meeting with 1.0.
    // The meeting with type 'inativo' would win on both counts, but its type is not in the list
    // and it is passed over.
    EXPECT_EQ(escolher_tipo(h, std::string("p1"), types, t)->id, "daily");
    // No past meeting is without a project, so the search widens to all of them and the most
    // similar one with a known type decides: 1.0 for 'outro' against 0.5 for 'daily'.
    EXPECT_EQ(escolher_tipo(h, std::nullopt, types, t)->id, "outro");
    // No history and no matching name gives a null pointer, which a caller must test before it
    // reads `id`.
    EXPECT_EQ(escolher_tipo({}, std::nullopt, types, palavras("nada")), nullptr);
}

TEST(Sugerir, ATypeAloneCarriesItsPathAndItsNameOrAPastMeeting) {
    WorkspaceInput w;
    // Name and path differ on purpose: the name is matched against the title and shown as the
    // reason, while the path is what `tipo` carries.
    w.types = {Tipo{"t1", "Retro", "Ágil › Retro"}};
    auto by_name = sugerir(MeetingInput{"Retro da sprint", {}, std::nullopt, std::nullopt}, w);
    ASSERT_EQ(by_name.size(), 1u);
    EXPECT_EQ(json::to_text(by_name[0]), R"({"projectId":null,"projeto":null,"cliente":null,"groupId":null,"grupo":null,)"
                                         R"("meetingTypeId":"t1","tipo":"Ágil › Retro","motivos":[{"kind":"titulo","termo":"Retro"}]})");
    w.history = {past("Retro da sprint 12", std::nullopt, std::nullopt, std::string("t1"), 7)};
    auto by_past = sugerir(MeetingInput{"Retro da sprint", {}, std::nullopt, std::nullopt}, w);
    // '12' is dropped as digits only, so both titles have the same words. The past meeting then
    // replaces the type's name as the reason; the two are not listed together.
    ASSERT_EQ(by_past.size(), 1u);
    EXPECT_EQ(json::to_text(by_past[0].motivos), R"([{"kind":"historico","titulo":"Retro da sprint 12","quando":7}])");
}

} // namespace
} // namespace zel::sugestao
