// The meeting texts for the AI: the cleaned note, the transcript lines and the context.
#include "enhance/texts.hpp"

#include "enhance/support.hpp"
#include "storage/store.hpp"

namespace zel::test {
namespace {

// A block opened by a `lousa` fence goes together with its fence lines, and one that never closes
// takes the rest of the note with it. Fences of other kinds, such as `kanban` and `mermaid`, come
// through untouched.
TEST(CleanNote, DropsWhiteboardBlocksAndColourTags) {
    struct Case {
        std::string note;
        std::string cleaned;
    };
    // The tag rows set how narrow the match must be. Case does not matter, a tab may follow the
    // tag name, and a lone "<", "<>" or an unfinished "<span" stays as text. In "<<span>x" only
    // the complete tag goes, which leaves "<x". An opening span with a class instead of a style is
    // kept while its closing tag is still dropped.
    const std::vector<Case> cases = {
        {"a\n```lousa\nx\n```\nb\n", "a\nb\n"},
        {"a\n  ```lousa  \nnunca fecha\n", "a\n"},
        {"```kanban\nfica\n```\n", "```kanban\nfica\n```\n"},
        {"```mermaid\ngraph TD\n```", "```mermaid\ngraph TD\n```"},
        {"<span style=\"color: red\">x</span> <MARK>y</mark> <U>z</U>", "x y z"},
        {"<span class=\"c\">x</span>", "<span class=\"c\">x"},
        {"a < b > c", "a < b > c"},
        {"se x < 3 então", "se x < 3 então"},
        {"<<span>x", "<x"},
        {"<>", "<>"},
        {"<span", "<span"},
        {"<u\tstyle='c'>z", "z"},
        {"<b>negrito</b>", "<b>negrito</b>"},
    };
    // EXPECT lets the remaining rows run after a failure, and the streamed note tells which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(enhance::clean_note(c.note), c.cleaned) << c.note;
}

// One segment is changed step by step, each step adding a stronger source for the name: the
// speaker wins over the voice label, and the label over the source. The order of the steps
// matters, since earlier values stay set.
TEST(TranscriptLine, NamesWhoSpoke) {
    domain::TranscriptSegment s;
    s.text = "oi";
    s.source = domain::SpeakerSource::Me;
    EXPECT_EQ(enhance::transcript_line(s), "Eu: oi");
    s.source = domain::SpeakerSource::Them;
    EXPECT_EQ(enhance::transcript_line(s), "Participante: oi");
    s.speaker_label = "B";
    EXPECT_EQ(enhance::transcript_line(s), "B: oi");
    // An empty speaker still counts as set, so it beats the label "B" and the line starts with a
    // bare colon.
    s.speaker = "";
    EXPECT_EQ(enhance::transcript_line(s), ": oi");
    s.speaker = "Ana";
    EXPECT_EQ(enhance::transcript_line(s), "Ana: oi");
}

// Seeding is a separate call, not part of SetUp, so a test can also run against a store with no
// client or project.
class Texts : public AiFixture {
protected:
    static domain::Person person(std::string id, domain::Side side, std::string name, std::optional<std::string> job,
                                 std::optional<std::string> role, bool active = true) {
        return domain::Person{std::move(id), side, std::move(name), {}, {}, std::move(job), std::move(role), active};
    }

    // A client, its project with four people, a group with context and a two-level type.
    void seed_workspace() {
        domain::Client client{"c1", "Acme", {}, std::string(" Indústria de embalagens. "), {}, {}, true};
        domain::Project project{"p1", "c1", "Portal", std::string("Portal do cliente"), {}, {}, false, {}, {}, {}};
        // Each person covers one case of the text in parentheses. Ana has a job and a role, and
        // the job wins; Bruno has only a role, which is used. Carla's blank job counts as given,
        // so her role does not replace it and she appears by name alone. Dora is inactive.
        project.people = {person("ana", domain::Side::Internal, "Ana Souza", " Gerente ", "pm"),
                          person("bruno", domain::Side::Internal, "Bruno", {}, " dev "),
                          person("carla", domain::Side::Client, "Carla", "  ", "Diretora"),
                          person("dora", domain::Side::Client, "Dora", "CFO", {}, false),
                          person("edu", domain::Side::Client, "Edu", "CTO", {})};
        ASSERT_TRUE(store->replace_workspace({client}, {project}));
        ASSERT_TRUE(store->replace_groups(std::string("p1"), {domain::MeetingGroup{"g1", "Financeiro", {}, {}, std::string("Área de finanças")},
                                                             domain::MeetingGroup{"g2", "Sem contexto", {}, {}, std::string("  ")}}));
        // The child type inherits only the context from its parent: both contexts appear, parent
        // first, but the parent's best practices and sections must not.
        domain::MeetingType root;
        root.id = "t1";
        root.name = "Cliente";
        root.context = "Reuniões com clientes";
        root.best_practices = "Não vale para o filho";
        root.sections = {{"Raiz", "não aparece"}};
        domain::MeetingType child;
        child.id = "t2";
        child.parent_id = "t1";
        child.name = "Kickoff";
        child.context = " Primeira reunião ";
        child.best_practices = "Apresentar o time";
        // The padded title is trimmed, a blank instruction leaves out the dash, and a wholly empty
        // section still takes its number, as "3. ".
        child.sections = {{" Objetivos ", "Liste os objetivos"}, {"Riscos", " "}, {"", ""}};
        ASSERT_TRUE(store->replace_meeting_types({root, child}));
    }
};

TEST_F(Texts, TheContextOfAClassifiedMeeting) {
    seed_workspace();
    auto m = meeting("m1", " Kickoff do portal ");
    // This attendee must not show up in the result, because people marked present take the place
    // of the invitation list.
    m.attendees = {{"Fulano", std::string("fulano@x.com")}};
    ASSERT_TRUE(store->insert_meeting(m));
    ASSERT_TRUE(store->set_meeting_project("m1", std::string("p1")));
    ASSERT_TRUE(store->set_meeting_group("m1", std::string("g1")));
    ASSERT_TRUE(store->set_meeting_type("m1", std::string("t2")));
    // Dora is marked present but inactive, and Edu is active but not marked, so neither is listed.
    ASSERT_TRUE(store->set_attendance("m1", {"ana", "bruno", "carla", "dora"}));
    // The whole text is compared, so line order, blank lines and the final newline are all part of
    // what is checked.
    EXPECT_EQ(enhance::context_of(*store, "m1"),
              "Reunião: Kickoff do portal\n"
              "Cliente: Acme\n"
              "Sobre o cliente: Indústria de embalagens.\n"
              "Projeto: Portal\n"
              "Sobre o projeto: Portal do cliente\n"
              "Da Velmora, nesta reunião: Ana Souza (Gerente), Bruno (dev)\n"
              "Do cliente, nesta reunião: Carla\n"
              "Área: Financeiro\n"
              "Sobre esta área: Área de finanças\n"
              "Nomes: a transcrição é automática e erra a grafia de nomes, e as pessoas se chamam por apelido. Quem "
              "for desta lista aparece pelo nome como está aqui; quem for citado e não estiver nela fica como foi dito.\n"
              "\n"
              "Tipo de reunião: Cliente \u203a Kickoff\n"
              "Sobre este tipo de reunião:\n"
              "Reuniões com clientes\n"
              "\n"
              "Primeira reunião\n"
              "Como é uma boa reunião deste tipo:\n"
              "Apresentar o time\n"
              "Escreva a nota nestes tópicos, nesta ordem:\n"
              "1. Objetivos \u2014 Liste os objetivos\n"
              "2. Riscos\n"
              "3. \n"
              "Se a reunião não tratou de um destes tópicos, omita-o em vez de inventar.\n");
}

TEST_F(Texts, TheContextFallsBackToTheAttendees) {
    seed_workspace();
    // Nobody present and active: the attendees of the invitation, then the names paragraph. A
    // group without context writes nothing.
    auto m = meeting("m2", "");
    // Only the names are expected in the text, so the e-mail address of the second attendee must
    // not reach it.
    m.attendees = {{"Fulano", std::nullopt}, {"Beltrana", std::string("b@x.com")}};
    ASSERT_TRUE(store->insert_meeting(m));
    ASSERT_TRUE(store->set_meeting_project("m2", std::string("p1")));
    ASSERT_TRUE(store->set_meeting_group("m2", std::string("g2")));
    ASSERT_TRUE(store->set_attendance("m2", {"dora"}));
    EXPECT_EQ(enhance::context_of(*store, "m2"),
              "Cliente: Acme\n"
              "Sobre o cliente: Indústria de embalagens.\n"
              "Projeto: Portal\n"
              "Sobre o projeto: Portal do cliente\n"
              "Participantes: Fulano, Beltrana\n"
              "Nomes: a transcrição é automática e erra a grafia de nomes, e as pessoas se chamam por apelido. Quem "
              "for desta lista aparece pelo nome como está aqui; quem for citado e não estiver nela fica como foi dito.\n");

    // With no project, attendance or attendees there is nobody to list, so the names paragraph is
    // left out too.
    ASSERT_TRUE(store->insert_meeting(meeting("m3", "Sozinha")));
    EXPECT_EQ(enhance::context_of(*store, "m3"), "Reunião: Sozinha\n");
    // An unknown meeting gives an empty context here, while material_of reports "not_found" for
    // the same id.
    EXPECT_EQ(enhance::context_of(*store, "nao-existe"), "");
}

TEST_F(Texts, TheMaterialSendsTheSharedNoteOnly) {
    auto m = meeting("m1");
    // The private note is set so that the check on the notes below would fail if it were sent in
    // place of the shared one or along with it.
    m.notes = "segredo particular";
    m.shared_notes = "compartilhada\n```lousa\nb1\n```\n";
    ASSERT_TRUE(store->insert_meeting(m));
    add_segment("m1", 1000, "bom dia", domain::SpeakerSource::Me);
    add_segment("m1", 2000, "olá", domain::SpeakerSource::Them, "B");
    auto material = enhance::material_of(*store, "m1");
    // ASSERT ends the test here on failure, before the result is dereferenced.
    ASSERT_TRUE(material);
    EXPECT_EQ(material->notes, "compartilhada\n");
    // Segments are joined by a newline with none after the last.
    EXPECT_EQ(material->transcript, "Eu: bom dia\nB: olá");
    EXPECT_EQ(material->context, "Reunião: Reunião\n");
    auto missing = enhance::material_of(*store, "nao-existe");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), "not_found");
}

} // namespace
} // namespace zel::test
