// Full-text searches: chats, the notebook with meeting notes and whiteboards, and the
// chat's sources.
#include "storage/text.hpp"

#include "support.hpp"

namespace zel::storage::testing {
namespace {

using Search = DocumentsTest;

// Text without a searchable word gives no expression and turns into an empty string here, so a
// caller has to pass at least one word. Tests about text that holds none call match_expression
// themselves.
std::string expression_of(const std::string& text) { return fulltext::match_expression(text).value_or(""); }

// The second note shares no word with the inputs, so a single hit shows that the search filters
// and does not just list the notebook.
TEST_F(Search, NotebookFindsAccentsPrefixesAndMarksTheWords) {
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "Orçamento anual"));
    ASSERT_TRUE(store().note_update(NoteField::Body, "n1", "revisão do orçamento de 2025 com a diretoria"));
    ASSERT_TRUE(store().note_create("n2", std::nullopt, "Outra"));

    // Each input reaches n1 in its own way: capitals, a missing cedilla, a word broken off after
    // four letters, and two body words that are neither adjacent nor fully accented.
    for (const char* typed : {"ORÇAMENTO", "orcamento", "orça", "Revisao diretoria"}) {
        auto hits = store().notebook_search(expression_of(typed), 200);
        ASSERT_TRUE(hits) << typed;
        ASSERT_EQ(hits->size(), 1u) << typed;
        EXPECT_EQ((*hits)[0].id, "n1");
        // Bytes 2 and 3 open and close a marked word in the snippet. Only their presence is
        // checked here, because the marked words differ from input to input.
        EXPECT_NE((*hits)[0].snippet.find('\x02'), std::string::npos) << typed;
        EXPECT_NE((*hits)[0].snippet.find('\x03'), std::string::npos) << typed;
    }
    auto hits = store().notebook_search(expression_of("diretoria"), 200);
    // The literal is split after \x02 because a hex escape takes in as many hex digits as follow:
    // joined up, the d of diretoria would become part of the escape.
    EXPECT_NE((*hits)[0].snippet.find("\x02" "diretoria\x03"), std::string::npos) << (*hits)[0].snippet;
    // Every word must match.
    EXPECT_TRUE(store().notebook_search(expression_of("orçamento girafa"), 200)->empty());
}

// The note holds exactly the eight words that count. Since a hit needs every word of the
// expression, letting "nove" through as a ninth would bring the result down to zero.
TEST_F(Search, OnlyTheFirstEightWordsCount) {
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "um dois tres quatro cinco seis sete oito"));
    // The ninth and tenth words are not in the note and are ignored.
    auto expr = expression_of("um dois tres quatro cinco seis sete oito nove dez");
    EXPECT_EQ(store().notebook_search(expr, 200)->size(), 1u);
    // Punctuation alone yields no expression at all, so callers must test the optional before they
    // search.
    EXPECT_FALSE(fulltext::match_expression("!!! ... ---").has_value());
}

// The word is planted in both notes of one meeting, in boards, in a chat and in an orphaned
// document. The search should return references to notes, with a board reported under the note
// that shows it.
TEST_F(Search, NotebookReportsNotesMeetingsAndBoardsOncePerReference) {
    meeting("m1", "Planejamento", 1, "falar do pinguim", "pinguim compartilhado");
    // This board belongs to the private note of m1, which matches by itself too. Both lead to
    // privada:m1, and that reference may appear only once.
    ASSERT_TRUE(store().whiteboard_snapshot_save("w1", "notes", "m1", "pinguim pinguim pinguim", std::nullopt));
    ASSERT_TRUE(store().note_create("n1", std::nullopt, "sem"));
    // Neither the title nor the body of n1 has the word, so the note can be found only through
    // this board.
    ASSERT_TRUE(store().whiteboard_snapshot_save("w2", "notebook", "n1", "pinguim", std::nullopt));
    ASSERT_TRUE(store().whiteboard_snapshot_save("w3", "shared", "m9", "outra", std::nullopt));
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, ""));
    ASSERT_TRUE(store().chat_append_with_files("c1", "user", "pinguim no chat", {}, {}, {}));
    // A whiteboard document whose snapshot row is gone has no reference and is dropped.
    exec("INSERT INTO busca_ids (tipo, ref_id) VALUES ('lousa_notes', 'orfa')");
    // The text row must carry the same row id as the busca_ids row, which is how the two are
    // joined. No other insert may come between the statements, or last_insert_rowid() would name a
    // different row.
    exec("INSERT INTO busca_documentos (rowid, texto) VALUES (last_insert_rowid(), 'pinguim')");

    auto hits = store().notebook_search(expression_of("pinguim"), 200);
    ASSERT_TRUE(hits);
    std::vector<std::string> refs;
    for (const auto& h : *hits) refs.push_back(h.id);
    // Sorting takes the ranking out of the comparison but keeps duplicates, so a reference
    // reported twice would still fail.
    std::sort(refs.begin(), refs.end());
    EXPECT_EQ(refs, (std::vector<std::string>{"compartilhada:m1", "n1", "privada:m1"}));
    // The title is indexed with both meeting notes.
    EXPECT_EQ(store().notebook_search(expression_of("planejamento"), 200)->size(), 2u);
}

TEST_F(Search, ChatSearchGivesEachChatOnceWithItsBestMessage) {
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, ""));
    ASSERT_TRUE(store().chat_create("c2", std::nullopt, ""));
    ASSERT_TRUE(store().chat_append_with_files("c1", "user", "um texto longo que fala de muitas coisas e de tartaruga",
                                               {}, {}, {}));
    // Shorter than the first message and with the word twice, this one should rank as the better
    // match for c1.
    ASSERT_TRUE(store().chat_append_with_files("c1", "assistant", "tartaruga tartaruga", {}, {}, {}));
    ASSERT_TRUE(store().chat_append_with_files("c2", "user", "nada a ver", {}, {}, {}));
    auto hits = store().chat_search(expression_of("tartaruga"), 200);
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ((*hits)[0].id, "c1");
    // Two marked words and nothing else prove that the snippet comes from the second message; the
    // first would show its long sentence with one mark.
    EXPECT_EQ((*hits)[0].snippet, "\x02tartaruga\x03 \x02tartaruga\x03");
    // Chat messages never appear in the notebook search.
    EXPECT_TRUE(store().notebook_search(expression_of("tartaruga"), 200)->empty());
}

// A note that holds the searched words very often gets the window around its first match
// without the index's own snippet (whose cost grows with the square of the matches), and that
// window is the one the index's snippet shows for such notes.
TEST_F(Search, ANoteThatMatchesVeryOftenGetsTheIndexsWindow) {
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    // Twenty repeats make forty words ahead of the first match, far more than the twelve-token
    // window. The window therefore has to move away from the start of the text.
    const std::string filler = repeat("texto comum ", 20);
    struct Case {
        const char* name;
        std::string body;
        const char* typed;
    };
    // The bodies hold 81, 81, 80, 80 and 70 matches in this order. In the two-word case each word
    // occurs just 40 times, so it passes 64 only because the matches of both words are added up.
    const Case cases[] = {
        {"first word", "zircônio" + repeat(" a zircônio", 80) + ".", "zircônio"},
        {"after a sentence begins", filler + "fim. Depois veio o zircônio" + repeat(" e zircônio", 80), "zirc"},
        {"within a sentence", filler + repeat("zircônio b ", 80) + "fim", "zirconio"},
        {"two words", repeat("Zircônio, cobalto; ", 40), "zircônio cobalto"},
        {"at the end", filler + repeat(" zircônio", 70), "zircônio"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto id = "n" + std::to_string(++n);
        ASSERT_TRUE(store().note_create(id, std::nullopt, ""));
        ASSERT_TRUE(store().note_update(NoteField::Body, id, c.body));
        const auto expr = expression_of(c.typed);
        auto hits = store().notebook_search(expr, 200);
        ASSERT_TRUE(hits) << c.name;
        ASSERT_EQ(hits->size(), 1u) << c.name;
        // The expected text is taken from SQLite's snippet() over the same expression, with the
        // same marker bytes, and not written out by hand. The join through busca_ids picks out the
        // document of this note.
        auto own = store().with_conn([&](Conn& conn) {
            auto st = conn.query("SELECT match_instances(busca_documentos), snippet(busca_documentos, 0, char(2), char(3), "
                                 "'…', 12) FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid "
                                 "WHERE busca_documentos MATCH ?1 AND i.ref_id = ?2",
                                 expr, id);
            EXPECT_TRUE(st.step()) << c.name;
            // Guards the premise of the test: a case with 64 matches or fewer would say nothing
            // about notes that match very often.
            EXPECT_GT(st.int64(0), 64) << c.name;
            return st.text(1);
        });
        ASSERT_TRUE(own) << c.name;
        EXPECT_EQ((*hits)[0].snippet, *own) << c.name;
        // The cases share their words, so a note left behind would give the next case two hits
        // where it demands one.
        ASSERT_TRUE(store().note_delete(id));
    }
}

TEST_F(Search, SourceHitsByKindAndTranscriptLimit) {
    meeting("m1", "Reunião", 1, "cavalo marinho");
    // The segment goes in by plain SQL, so finding it below does not depend on a store call that
    // saves transcripts.
    exec("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES ('m1', 'me', 5, 'o cavalo correu')");
    ASSERT_TRUE(store().chat_create("c1", std::nullopt, ""));
    ASSERT_TRUE(store().chat_append_with_files("c1", "user", "cavalo", {}, {}, {}));
    auto expr = expression_of("cavalo");

    // The chat message matches as well but stays out of the result, because its kind is not in the
    // list. The shared note of m1 lacks the word, which leaves the private one.
    auto all = store().search_hits(expr, 24, 10, {"notes", "shared", "notebook"});
    ASSERT_TRUE(all);
    ASSERT_EQ(all->transcript.size(), 1u);
    EXPECT_EQ(all->transcript[0].second, "m1");
    EXPECT_EQ(all->documents, (std::vector<std::pair<std::string, std::string>>{{"notes", "m1"}}));

    // A transcript limit of zero and an empty list of kinds are valid input: the call succeeds
    // with nothing in it.
    auto none = store().search_hits(expr, 0, 10, {});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->transcript.empty());
    EXPECT_TRUE(none->documents.empty());

    auto chats = store().search_hits(expr, 0, 10, {"chat_msg"});
    ASSERT_EQ(chats->documents.size(), 1u);
    EXPECT_EQ(chats->documents[0].first, "chat_msg");
}

TEST_F(Search, MalformedExpressionIsAQueryFailure) {
    // The raw string bypasses match_expression, so the unclosed quote reaches the index as a
    // syntax error and must come back as Query, not as an empty result.
    EXPECT_EQ(store().notebook_search("\"unterminated", 10).error(), StorageError::Query);
    // The store stays usable.
    EXPECT_TRUE(store().notebook_search(expression_of("x"), 10));
}

} // namespace
} // namespace zel::storage::testing
