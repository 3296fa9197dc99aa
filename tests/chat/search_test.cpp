// The search for the AI: the words and the query, the transcript windows and labels, the best
// paragraphs of a note, whiteboards, and the byte budget of the whole result, over a real store.
#include "chat/search.hpp"

#include "workspace/support.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using chat::search::Excerpt;
using testing::ElementsAre;
using Windows = std::vector<std::pair<std::size_t, std::size_t>>;

// Characters of 1, 2, 3 and 4 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    // n counts copies of the piece, not bytes: repeat("€", 3'000) gives 3,000 characters in 9,000
    // bytes. The limits tested below are in characters in some places and in bytes in others, so
    // the two must not be mixed up.
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// The expected strings spell out the query rules. Words are lower-cased and lose their accents, a
// repeated word is kept once, and each one is quoted, followed by * and joined with OR. Words of
// the question come before those of the previous question. When no word is left the result is
// nullopt, not an empty query.
TEST(SearchWords, TheQueryKeepsOnlyContentWords) {
    struct Case {
        std::string question;
        std::optional<std::string> previous;
        std::optional<std::string> query;
    };
    // Length alone does not decide what goes: "q3", "ok" and the two characters of 東京 are too
    // short, while "falamos", "sobre" and "isso" are long enough and still dropped. Digits may be
    // shorter, so "25" stays. The last two cases both have thirteen words. In the first "um" falls
    // out and twelve remain; in the second all thirteen qualify, and "ni13" is cut off by the
    // limit of twelve.
    const std::vector<Case> cases = {
        {"o que falamos sobre o contrato com a ACME?", std::nullopt, R"("contrato"* OR "acme"*)"},
        {"o que falamos sobre o contrato com a ACME?", "E o Orçamento?", R"("contrato"* OR "acme"* OR "orcamento"*)"},
        // The previous question's words that are already there are not repeated.
        {"contrato", "o contrato e o prazo", R"("contrato"* OR "prazo"*)"},
        {"q3 ok 25 2024 x", std::nullopt, R"("25"* OR "2024"*)"},
        {"Ação AÇÃO acao", std::nullopt, R"("acao"*)"},
        {"o que é isso? nós e vocês", std::nullopt, R"("voces"*)"},
        {"? ! — de a o", "", std::nullopt},
        {"Ünïcode naïve ½ Ⅻ 東京 東京都", std::nullopt, R"("unicode"* OR "naive"* OR "東京都"*)"},
        {"um dois tres quatro cinco seis sete oito nove dez onze doze treze", std::nullopt,
         R"("dois"* OR "tres"* OR "quatro"* OR "cinco"* OR "seis"* OR "sete"* OR "oito"* OR "nove"* OR "dez"* OR )"
         R"("onze"* OR "doze"* OR "treze"*)"},
        {"alfa1 beta2 gama3 delta4 epsilon5 zeta6 eta7 teta8 iota9 capa10 lambda11 mi12 ni13", std::nullopt,
         R"("alfa1"* OR "beta2"* OR "gama3"* OR "delta4"* OR "epsilon5"* OR "zeta6"* OR "eta7"* OR "teta8"* OR )"
         R"("iota9"* OR "capa10"* OR "lambda11"* OR "mi12"*)"},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::search::search_query(c.question, c.previous), c.query) << c.question;
    // "²³" has two characters, like "12", but is dropped because its characters are not the digits
    // 0-9. A single digit is too short as well.
    EXPECT_THAT(chat::search::query_words("½ Ⅻ ²³ 12 1"), ElementsAre("12")) << "numbers but not digits 0-9 need 3";
}

// Hits are segment ids, while the windows are pairs of indexes with both ends included. Each hit
// takes three segments on either side: id 110 is index 10 and gives 7-13, id 114 gives 11-17, and
// the two overlap into 7-17. Ids 110 and 118 give 7-13 and 15-21, which stay apart because index
// 14 belongs to neither. At the ends the window is clipped, so id 129, the last segment, gives
// 26-29.
TEST(SearchWords, WindowsAroundTheHitsJoinWhenTheyTouch) {
    std::vector<domain::TranscriptSegment> transcript(30);
    // Ids start at 100 so that an id taken for an index, or the reverse, gives a wrong window
    // instead of passing by chance.
    for (std::size_t i = 0; i < transcript.size(); ++i) transcript[i].id = 100 + static_cast<std::int64_t>(i);
    struct Case {
        std::vector<std::int64_t> hits;
        Windows windows;
    };
    const std::vector<Case> cases = {
        {{100}, {{0, 3}}},
        {{110, 114}, {{7, 17}}},
        {{118, 110}, {{7, 13}, {15, 21}}},
        {{110, 117}, {{7, 20}}}, // 7-13 and 14-20 touch
        {{129, 999}, {{26, 29}}}, // a segment that is gone is ignored
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(chat::search::windows(c.hits, transcript), c.windows);
}

// Labels round down to the whole second, and the hours appear from 3,600,000 ms on: one
// millisecond less still reads 59:59. A negative offset is shown as zero.
TEST(SearchWords, DatesTimesAndCutsCountCharactersNotBytes) {
    EXPECT_EQ(chat::search::time_label(307'000), "05:07");
    EXPECT_EQ(chat::search::time_label(3'599'999), "59:59");
    EXPECT_EQ(chat::search::time_label(3'600'000), "01:00:00");
    EXPECT_EQ(chat::search::time_label(3'907'000), "01:05:07");
    EXPECT_EQ(chat::search::time_label(-5'000), "00:00");
    // 2025-03-07 01:30 UTC is still the 6th in Brazil: the UTC day counts.
    EXPECT_EQ(chat::search::data_utc(1'741'311'000'000), "07/03/2025");
    EXPECT_EQ(chat::search::data_utc(0), "01/01/1970");
    // One millisecond before the epoch belongs to the day before. A plain integer division
    // truncates towards zero and would give 01/01/1970 here.
    EXPECT_EQ(chat::search::data_utc(-1), "31/12/1969");
    // The year 2000 is divisible by 400 and so has a 29 February, although it is a century year.
    EXPECT_EQ(chat::search::data_utc(951'782'400'000), "29/02/2000");

    // The limit is 2,400 characters whatever their width, so the same cut falls at 2,400 bytes for
    // "a" and at 9,600 for "😀". A text of exactly that length comes back unchanged, and the mark
    // is added on top of the 2,400. In the last check the emoji is character 2,400 and has to
    // survive with all four of its bytes.
    for (std::string_view c : {"a", "ç", "€", "😀"}) {
        const auto exact = repeat(c, 2'400);
        EXPECT_EQ(chat::search::cut(exact), exact);
        EXPECT_EQ(chat::search::cut(exact + "ç"), exact + "…") << c;
        EXPECT_EQ(chat::search::cut(repeat(c, 2'399) + "😀" + "b"), repeat(c, 2'399) + "😀…") << c;
    }
}

TEST(SearchWords, TheBestParagraphsOfANote) {
    // The words are given in lower case without accents, the form the query tests above produce,
    // and still match "ACME" and "Prazo" in the text. In the first case the paragraphs score 0, 1,
    // 2 and 2, so the third and fourth are taken, trimmed, and joined by a line holding the mark.
    const std::vector<std::string> words = {"contrato", "acme", "prazo"};
    // The two that hold the most words, in their order, and a tie goes to the earlier one.
    EXPECT_EQ(chat::search::best_paragraphs("Intro\n\nO contrato.\n\n  A ACME e o contrato \n\n\n\nPrazo do contrato",
                                               words),
              "A ACME e o contrato\n…\nPrazo do contrato");
    // One paragraph scores here, so it stands alone: a paragraph without a hit does not fill the
    // second place.
    EXPECT_EQ(chat::search::best_paragraphs("nada\n\no Contrato\n\nmais nada", words), "o Contrato");
    // A word counted as often as it is listed.
    EXPECT_EQ(chat::search::best_paragraphs("acme\n\nprazo\n\ncontrato", {"acme", "prazo", "prazo"}),
              "acme\n…\nprazo");
    // None scores: the first 600 characters of the paragraphs, without a mark, never inside one.
    for (std::string_view c : {"x", "ç", "😀"}) {
        // The run of four line breaks shrinks to two, and these count towards the limit: 300 + 2 +
        // 298 = 600 characters.
        const auto text = repeat(c, 300) + "\n\n\n\n" + repeat(c, 400);
        EXPECT_EQ(chat::search::best_paragraphs(text, words), repeat(c, 300) + "\n\n" + repeat(c, 298)) << c;
    }
    EXPECT_EQ(chat::search::best_paragraphs("  \n\n \n\n", words), "");
}

// Gives each test a store with one meeting, "m1", holding a private note, a shared note and thirty
// segments, and one notebook note, "n1". Each of the three notes has a lousa block that names a
// whiteboard id, but no snapshot is saved here: tests save their own under these ids, or under
// others to get a whiteboard that its note does not show.
class Search : public WorkspaceFixture {
protected:
    void SetUp() override {
        // The inherited set-up has to run first, since everything below writes to the store.
        WorkspaceFixture::SetUp();
        auto m = meeting("m1", "Kickoff ACME");
        m.started_at_ms = 1'741'311'000'000; // 07/03/2025 01:30 UTC
        m.notes = "Pauta\n\nO contrato com a ACME vence em março.\n\n```lousa\nlousaPrivada1\n```\n";
        m.shared_notes = "Compartilhada: revisar o contrato.\n\n```lousa\nlousaCompart1\n```";
        ASSERT_TRUE(store->insert_meeting(m));
        // One segment per second with a single hit at index 10, so the expected window is segments
        // 7-13 and starts at 7,000 ms. Changing the count, the spacing or the place of the hit
        // changes the transcript test.
        for (int i = 0; i < 30; ++i)
            add_segment("m1", i * 1000, i == 10 ? "precisamos fechar o contrato" : "fala " + std::to_string(i));
        ASSERT_TRUE(store->note_create("n1", std::nullopt, "Fornecedores"));
        ASSERT_TRUE(store->note_update(storage::NoteField::Body, "n1",
                                       "Lista\n\nA ACME manda o contrato amanhã.\n\n```lousa\nlousaNota1\n```"));
    }
    // A failed ASSERT leaves this helper, not the test that called it. The test goes on with a
    // segment missing, and later checks may fail as a result.
    void add_segment(const std::string& meeting_id, std::int64_t at_ms, const std::string& text) {
        ASSERT_TRUE(store->append_segment(meeting_id, domain::SpeakerSource::Them, at_ms, text, std::nullopt));
    }
    // ASSERT needs a function returning void, so a failed search is recorded with EXPECT and
    // handed on as an empty list. Tests that index into the result therefore check its size first.
    std::vector<Excerpt> search(std::string_view question, std::vector<std::string> kinds,
                               std::optional<std::string> previous = std::nullopt) {
        auto found = chat::search::search(*store, question, previous, kinds);
        EXPECT_TRUE(found);
        return found ? *found : std::vector<Excerpt>{};
    }
};

TEST_F(Search, TranscriptExcerptsAreLabelledWindows) {
    auto found = search("o que falamos sobre o contrato?", {"transcript"});
    ASSERT_EQ(found.size(), 1u);
    const auto& t = found[0];
    EXPECT_EQ(t.label, "Reunião «Kickoff ACME» · 07/03/2025 · transcrição 00:07");
    // The offset, like the 00:07 in the label, belongs to the first segment of the window and not
    // to the hit, which lies at 10,000 ms.
    EXPECT_EQ(t.offset_ms, 7000);
    EXPECT_EQ(t.ref_id, "m1");
    EXPECT_EQ(t.at_ms, 1'741'311'000'000);
    EXPECT_EQ(t.text, "Participante: fala 7\nParticipante: fala 8\nParticipante: fala 9\nParticipante: precisamos "
                      "fechar o contrato\nParticipante: fala 11\nParticipante: fala 12\nParticipante: fala 13");
    EXPECT_FALSE(t.image);
    // The source stored with the answer.
    EXPECT_EQ(json::write(json::to_value(t.source())),
              R"({"n":1,"kind":"transcript","refId":"m1","title":"Kickoff ACME","atMs":1741311000000,"offsetMs":7000})");
    // Transcripts only when asked for; a question without a word finds nothing.
    EXPECT_TRUE(search("contrato", {"notebook"}).size() == 1);
    // Each word of this question is dropped, so there is no query to run and the answer is an
    // empty list, not an error.
    EXPECT_TRUE(search("o que é isso?", {"transcript", "notes"}).empty());
}

TEST_F(Search, NotesAndWhiteboardsOfEachKindAndTheirLabels) {
    // The ids must equal those in the lousa blocks written by SetUp, since a whiteboard is offered
    // through the note that shows it. The private note's lousaPrivada1 gets no snapshot here,
    // which is why lousa_notes is missing from the expected kinds.
    ASSERT_TRUE(store->whiteboard_snapshot_save("lousaNota1", "notebook", "n1", "fluxo do contrato", std::nullopt));
    ASSERT_TRUE(store->whiteboard_snapshot_save("lousaCompart1", "shared", "m1", "contrato no quadro",
                                                storage::Blob{1, 2, 3}));
    // Taken out of its note: not offered.
    ASSERT_TRUE(store->whiteboard_snapshot_save("lousaSaiu123", "notes", "m1", "contrato antigo", std::nullopt));
    // Whiteboards are not asked for by a kind of their own. They come along with the kind of their
    // note, under that name with "lousa_" in front. "chat" is asked for too, but the store holds
    // nothing of that kind.
    auto found = search("contrato", {"notes", "shared", "notebook", "chat"});
    std::set<std::string> kinds;
    for (const auto& t : found) {
        kinds.insert(t.kind);
        if (t.kind == "notes") {
            EXPECT_EQ(t.label, "Reunião «Kickoff ACME» · 07/03/2025 · sua nota privada");
            EXPECT_EQ(t.text, "O contrato com a ACME vence em março.");
        } else if (t.kind == "shared") {
            EXPECT_EQ(t.label, "Reunião «Kickoff ACME» · 07/03/2025 · nota compartilhada");
            EXPECT_EQ(t.text, "Compartilhada: revisar o contrato.");
        } else if (t.kind == "notebook") {
            EXPECT_EQ(t.label, "Anotação «Fornecedores»");
            EXPECT_EQ(t.text, "A ACME manda o contrato amanhã.");
            EXPECT_EQ(t.ref_id, "n1");
        } else if (t.kind == "lousa_notebook") {
            EXPECT_EQ(t.label, "Lousa na anotação «Fornecedores»");
            EXPECT_EQ(t.ref_id, "n1");
            EXPECT_EQ(t.text, "fluxo do contrato");
        } else if (t.kind == "lousa_shared") {
            EXPECT_EQ(t.label, "Reunião «Kickoff ACME» · 07/03/2025 · lousa da nota compartilhada");
            EXPECT_EQ(t.ref_id, "m1");
            EXPECT_EQ(t.image, (storage::Blob{1, 2, 3}));
        }
        EXPECT_FALSE(t.offset_ms);
    }
    // A std::set iterates in sorted order, so the expected kinds are listed alphabetically and say
    // nothing about the ranking.
    EXPECT_THAT(kinds, ElementsAre("lousa_notebook", "lousa_shared", "notebook", "notes", "shared"));
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].n, i + 1);
}

// Asks for single documents by kind and id, without a query, so the result depends on the state of
// the document and its owner and not on whether a word matched.
TEST_F(Search, AWhiteboardHitYieldsOnlyWhileItsNoteShowsIt) {
    ASSERT_TRUE(store->whiteboard_snapshot_save("lousaPrivada1", "notes", "m1", "", storage::Blob{9}));
    ASSERT_TRUE(store->whiteboard_snapshot_save("lousaVazia12", "notes", "m1", " ", std::nullopt));
    ASSERT_TRUE(store->whiteboard_snapshot_save("lousaFora123", "notebook", "n1", "texto", std::nullopt));
    ASSERT_TRUE(store->whiteboard_snapshot_save("lousaOutra12", "board", "m1", "texto", std::nullopt));
    // Two layers come back: the outer one says whether the lookup worked and must hold in each
    // case, the inner one whether the document has something to offer. A document that is gone is
    // thus an empty inner value and not a failure.
    auto excerpt = [&](const std::string& kind, const std::string& id) {
        auto got = chat::search::excerpt_of_document(*store, kind, id, {"texto"});
        EXPECT_TRUE(got);
        return got ? *got : std::nullopt;
    };
    // Only a drawing: the placeholder and the picture.
    auto drawing = excerpt("lousa_notes", "lousaPrivada1");
    ASSERT_TRUE(drawing);
    EXPECT_EQ(drawing->text, "(só desenho à mão livre, sem texto: veja a imagem)");
    EXPECT_EQ(drawing->image, storage::Blob{9});
    EXPECT_EQ(drawing->label, "Reunião «Kickoff ACME» · 07/03/2025 · lousa da sua nota privada");
    EXPECT_FALSE(excerpt("lousa_notes", "lousaVazia12")) << "no text and no picture";
    EXPECT_FALSE(excerpt("lousa_notebook", "lousaFora123")) << "its note does not show it";
    EXPECT_FALSE(excerpt("lousa_notes", "lousaOutra12")) << "an owner of another kind";
    EXPECT_FALSE(excerpt("lousa_notes", "nenhuma"));
    EXPECT_FALSE(excerpt("notebook", "n-apagada"));
    EXPECT_FALSE(excerpt("notes", "m-nenhuma"));
    // A blank note yields nothing; a note whose paragraphs hold no word gives its start.
    auto m = meeting("m2", "");
    // Whitespace alone counts as blank, so this meeting has no private excerpt although the field
    // is not empty. The empty title brings out the «sem título» label.
    m.notes = "  \n\n";
    m.shared_notes = "Sem as palavras.\n\nNada aqui.";
    ASSERT_TRUE(store->insert_meeting(m));
    EXPECT_FALSE(excerpt("notes", "m2"));
    auto shared = excerpt("shared", "m2");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->text, "Sem as palavras.\n\nNada aqui.");
    EXPECT_EQ(shared->label, "Reunião «sem título» · 14/11/2023 · nota compartilhada");
}

TEST_F(Search, ThePreviousQuestionAndAllItsWordsScore) {
    // Thirteen words: the thirteenth is not queried, but its paragraph scores.
    ASSERT_TRUE(store->note_create("n2", std::nullopt, ""));
    ASSERT_TRUE(store->note_update(storage::NoteField::Body, "n2", "zumbi\n\nnada\n\nzebra treze"));
    // These twelve words already fill the query, so neither "treze" nor "zebra" gets into it and
    // the note is found through "zumbi". Scoring uses the words beyond the limit as well: the
    // paragraphs get 1, 0 and 2, and the two that score are shown in the order of the note.
    const std::string question = "zumbi dois tres quatro cinco seis sete oito nove dez onze doze";
    auto found = search(question, {"notebook"}, "treze zebra");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].label, "Anotação «sem título»");
    EXPECT_EQ(found[0].text, "zumbi\n…\nzebra treze");
    // Only the previous question matches: still found.
    EXPECT_EQ(search("qual era mesmo?", {"notebook"}, "e a zebra?").size(), 1u);
}

TEST_F(Search, TheByteBudgetSkipsLongExcerptsAndTakesLaterShortOnes) {
    // Eight notebook notes of 2,400 three-byte characters (7,200 bytes and more each) and
    // short transcript excerpts: six notes fit under 48,000 bytes, the transcripts all do.
    for (int i = 0; i < 8; ++i) {
        const auto id = "longa" + std::to_string(i);
        ASSERT_TRUE(store->note_create(id, std::nullopt, id));
        // At 3,006 characters the body is over the limit for one excerpt. Cut to 2,400 it takes 6
        // bytes for "prazo ", 2,394 × 3 for the signs and 3 for the mark, 7,191 in all. Six such
        // notes make 43,146 bytes and a seventh would pass 48,000, while a transcript line of 21
        // bytes still fits.
        ASSERT_TRUE(store->note_update(storage::NoteField::Body, id, "prazo " + repeat("€", 3'000)));
    }
    for (int m = 0; m < 8; ++m) {
        const auto id = "r" + std::to_string(m);
        ASSERT_TRUE(store->insert_meeting(meeting(id, id)));
        add_segment(id, 0, "o prazo");
    }
    auto found = search("prazo", {"notebook", "transcript"});
    std::size_t notes = 0, transcripts = 0, bytes = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        // Numbers are given to what is kept, so a skipped note leaves no gap.
        EXPECT_EQ(found[i].n, i + 1);
        bytes += found[i].text.size();
        (found[i].kind == "notebook" ? notes : transcripts)++;
    }
    EXPECT_EQ(notes, 6u);
    EXPECT_EQ(transcripts, 8u);
    EXPECT_LE(bytes, 48'000u);
    // Documents and transcripts alternate until the budget bites.
    ASSERT_GE(found.size(), 4u);
    EXPECT_EQ(found[0].kind, "notebook");
    EXPECT_EQ(found[1].kind, "transcript");
    EXPECT_EQ(found[2].kind, "notebook");
    // After six pairs the remaining two notes no longer fit, and the last two transcripts follow
    // each other at the end. A search that stopped at the first excerpt too long would lose them.
    EXPECT_EQ(found.back().kind, "transcript");
}

} // namespace
} // namespace zel::test
