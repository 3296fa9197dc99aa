// The full-text index kept by the database, and the SQL function `sem_acento`.
#include "support.hpp"

#include "storage/schema.hpp"
#include "storage/text.hpp"

namespace zel::storage::testing {
namespace {

// Changes rows with plain SQL and checks that the full-text index follows, then does the same for
// the routines that delete chat messages, look up plugin notes and label speakers. The fixture
// opens a new in-memory store for each test; run() alters the tables, and docs(), segments() and
// ids_of() read the result back. Transcript text is matched in busca_transcricao, other text in
// busca_documentos, whose rowid is the id that busca_ids holds for a kind (tipo) and a source row
// (ref_id). The tests outside the fixture open their own store.
class SearchIndex : public ::testing::Test {
protected:
    void SetUp() override { store_ = *Store::open_in_memory(); }
    void run(const std::string& statement) {
        sql(*store_, [&](Conn& c) { c.exec(statement); });
    }
    // Counts documents, not source rows, so one meeting can count twice. The match expression is
    // dereferenced unchecked: pass words that yield one.
    std::int64_t docs(const std::string& words) {
        auto match = fulltext::match_expression(words);
        return sql(*store_, [&](Conn& c) {
            return c.query_int("SELECT COUNT(*) FROM busca_documentos WHERE busca_documentos MATCH ?1", *match).value_or(0);
        });
    }
    // Returns the rowids in order so that a test can compare whole vectors; a rowid here equals
    // the id of the transcript segment.
    std::vector<std::int64_t> segments(const std::string& words) {
        auto match = fulltext::match_expression(words);
        return sql(*store_, [&](Conn& c) {
            auto st = c.query("SELECT rowid FROM busca_transcricao WHERE busca_transcricao MATCH ?1 ORDER BY rowid", *match);
            std::vector<std::int64_t> ids;
            while (st.step()) ids.push_back(st.int64(0));
            return ids;
        });
    }
    // Sorting by tipo lets callers rely on positions, with "notes" before "shared". The id is
    // returned too, so that a test can tell a kept document from one deleted and made again.
    std::vector<std::pair<std::string, std::int64_t>> ids_of(const std::string& ref) {
        return sql(*store_, [&](Conn& c) {
            auto st = c.query("SELECT tipo, id FROM busca_ids WHERE ref_id = ?1 ORDER BY tipo", ref);
            std::vector<std::pair<std::string, std::int64_t>> out;
            while (st.step()) out.emplace_back(st.text(0), st.int64(1));
            return out;
        });
    }
    std::shared_ptr<Store> store_;
};

TEST_F(SearchIndex, MatchingIgnoresCaseAndAccentsOnBothSidesAndFindsPrefixes) {
    run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES "
        "('m1', 'me', 1, 'A AÇÃO começou cedo'), ('m1', 'them', 2, 'nada a ver')");
    EXPECT_EQ(segments("acao"), (std::vector<std::int64_t>{1}));
    // Here the query carries the accents and capitals, and "COMEÇ" is only the start of "começou".
    EXPECT_EQ(segments("Ação COMEÇ"), (std::vector<std::int64_t>{1}));
    EXPECT_TRUE(segments("acao nada").empty()); // every word must match

    // An update has to take the old words out as well as put the new ones in, under the same
    // rowid.
    run("UPDATE transcript_segments SET text = 'outra coisa' WHERE id = 1");
    EXPECT_TRUE(segments("acao").empty());
    EXPECT_EQ(segments("outra"), (std::vector<std::int64_t>{1}));
    run("DELETE FROM transcript_segments WHERE id = 1");
    EXPECT_TRUE(segments("outra").empty());
}

TEST_F(SearchIndex, MeetingDocumentsFollowTitleAndNotesUnderStableIds) {
    run("INSERT INTO meetings (id, title, started_at_ms, notes) VALUES ('m1', 'Orçamento', 1, 'privada')");
    const auto ids = ids_of("m1");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].first, "notes");
    EXPECT_EQ(ids[1].first, "shared");
    // The title is part of both the notes and the shared document, so one meeting gives two hits.
    EXPECT_EQ(docs("orcamento"), 2);

    // This update touches neither title nor notes, and both documents must survive it.
    run("UPDATE meetings SET classificacao_oculta = 1 WHERE id = 'm1'");
    EXPECT_EQ(docs("orcamento"), 2);

    run("UPDATE meetings SET title = 'Planejamento', shared_notes = 'pública' WHERE id = 'm1'");
    // Equal pairs mean the ids were kept through the update, not just the kinds.
    EXPECT_EQ(ids_of("m1"), ids);
    EXPECT_EQ(docs("orcamento"), 0);
    EXPECT_EQ(docs("planejamento"), 2);
    // Shared notes go into the shared document alone, hence 1 where the title gives 2.
    EXPECT_EQ(docs("publica"), 1);

    run("DELETE FROM meetings WHERE id = 'm1'");
    EXPECT_TRUE(ids_of("m1").empty());
    EXPECT_EQ(docs("planejamento"), 0);

    // Leftover documents of a meeting removed behind the triggers' back do not block
    // saving a meeting with the same id again.
    run("INSERT INTO busca_ids (tipo, ref_id) VALUES ('notes', 'm2')");
    // Taking the rowid from busca_ids ties the stale text to the entry that the new meeting 'm2'
    // will collide with.
    run("INSERT INTO busca_documentos (rowid, texto) SELECT id, 'velho' FROM busca_ids WHERE ref_id = 'm2'");
    run("INSERT INTO meetings (id, title, started_at_ms) VALUES ('m2', 'Novo', 1)");
    EXPECT_EQ(docs("velho"), 0);
    EXPECT_EQ(docs("novo"), 2);
}

TEST_F(SearchIndex, NotebookBoardAndChatDocuments) {
    run("INSERT INTO notebook_notes (id, title, body, created_at_ms, updated_at_ms) VALUES ('n1', 'Ideias', 'corpo', 1, 1)");
    EXPECT_EQ(docs("ideias corpo"), 1);
    run("UPDATE notebook_notes SET body = 'texto novo' WHERE id = 'n1'");
    EXPECT_EQ(docs("corpo"), 0);
    EXPECT_EQ(docs("ideias novo"), 1);
    run("DELETE FROM notebook_notes");
    EXPECT_EQ(docs("ideias"), 0);

    run("INSERT INTO whiteboard_snapshots (id, owner_kind, owner_id, texto, updated_at_ms) VALUES ('w1', 'notes', 'm1', 'diagrama', 1)");
    // The kind is derived from owner_kind: 'notes' becomes "lousa_notes".
    EXPECT_EQ(ids_of("w1").front().first, "lousa_notes");
    // The conflict on 'w1' takes the update path and changes the kind, so the entry must move from
    // "lousa_notes" to "lousa_shared" without leaving a second one.
    run("INSERT INTO whiteboard_snapshots (id, owner_kind, owner_id, texto, updated_at_ms) VALUES ('w1', 'shared', 'm1', 'fluxo', 2)"
        " ON CONFLICT(id) DO UPDATE SET owner_kind = excluded.owner_kind, texto = excluded.texto");
    ASSERT_EQ(ids_of("w1").size(), 1u);
    EXPECT_EQ(ids_of("w1").front().first, "lousa_shared");
    EXPECT_EQ(docs("diagrama"), 0);
    EXPECT_EQ(docs("fluxo"), 1);
    // SQLite fires delete triggers for a replaced row only when recursive_triggers is on, and the
    // readers test expects that setting to be 0. The old "lousa_shared" document therefore has to
    // be cleared on the insert path.
    run("INSERT OR REPLACE INTO whiteboard_snapshots (id, owner_kind, owner_id, texto, updated_at_ms) VALUES ('w1', 'notebook', 'n1', 'mapa', 3)");
    EXPECT_EQ(ids_of("w1").size(), 1u);
    EXPECT_EQ(docs("fluxo"), 0);
    run("DELETE FROM whiteboard_snapshots");
    EXPECT_TRUE(ids_of("w1").empty());
    EXPECT_EQ(docs("mapa"), 0);

    run("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES ('c1', 'user', 'pergunta única', 1)");
    // Chat messages have integer ids; the first one is 1, looked up here as the text "1".
    EXPECT_EQ(ids_of("1").front().first, "chat_msg");
    EXPECT_EQ(docs("unica"), 1);
    run("DELETE FROM chat_messages");
    EXPECT_TRUE(ids_of("1").empty());
    EXPECT_EQ(docs("unica"), 0);
}

TEST_F(SearchIndex, LowerUnaccentedFunction) {
    sql(*store_, [](Conn& c) {
        auto st = c.prepare("SELECT sem_acento('AÇÃO Çà'), sem_acento(NULL), sem_acento('ÅÑØ')");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), "acao ca");
        EXPECT_TRUE(st.is_null(1));
        // Only some marks are dropped: Ñ becomes n, while Å and Ø are just lowered.
        EXPECT_EQ(st.text(2), "ånø");
        EXPECT_TRUE(c.exists("SELECT 1 WHERE sem_acento('Reunião') LIKE '%reuniao%' ESCAPE '\\'"));
    });
    // NULL passes through as NULL, but numbers, blobs and malformed UTF-8 are errors. In x'C328'
    // the byte C3 opens a two-byte sequence that 28 cannot continue.
    for (const char* bad : {"SELECT sem_acento(1)", "SELECT sem_acento(1.5)", "SELECT sem_acento(x'00')",
                            "SELECT sem_acento(CAST(x'C328' AS TEXT))"}) {
        auto r = store_->with_conn([&](Conn& c) { c.query_int(bad); });
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), StorageError::Query);
    }
}

TEST(ChatAndPluginRoutines, DeletingAChatsMessagesTakesItsAttachmentsAndIndex) {
    auto store = *Store::open_in_memory();
    sql(*store, [](Conn& c) {
        c.run("INSERT INTO chat_messages (id, chat_id, role, text, at_ms) VALUES (1, 'c1', 'user', 'alfa', 1), "
              "(2, 'c1', 'assistant', 'beta', 2), (3, 'c2', 'user', 'gama', 3)");
        c.run("INSERT INTO chat_images (message_id, name, mime, bytes) VALUES (1, 'a.png', 'image/png', x'00'), "
              "(3, 'c.png', 'image/png', x'01')");
        c.run("INSERT INTO chat_files (message_id, name, kind, mime, size, text) VALUES (2, 'b.pdf', 'pdf', "
              "'application/pdf', 1, 'b')");
        // The result counts messages only: the image and the file deleted with them do not raise
        // it to 4.
        EXPECT_EQ(delete_chat_messages(c, "c1"), 2);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM chat_messages WHERE chat_id = 'c1'"), 0);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM chat_images"), 1);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM chat_files"), 0);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_ids WHERE tipo = 'chat_msg'"), 1);
        EXPECT_EQ(delete_chat_messages(c, "empty"), 0);

        c.run("INSERT INTO plugin_notas (plugin, nota_id, created_at_ms) VALUES ('p', 'n1', 1)");
        c.run("INSERT INTO plugin_notas_lidas (plugin, nota_id, created_at_ms) VALUES ('p', 'n2', 1)");
        EXPECT_TRUE(plugin_created_note(c, "p", "n1"));
        // 'n2' is recorded in plugin_notas_lidas only, which does not make it a note the plugin
        // created.
        EXPECT_FALSE(plugin_created_note(c, "p", "n2"));
        EXPECT_FALSE(plugin_created_note(c, "q", "n1"));
    });
}

// There is no zero digit, so Z (25) is followed by AA (26). One and two letters cover 26 + 676 =
// 702 labels, numbers 0 to 701, which makes 702 the first with three.
TEST(SpeakerLabels, LabelsSkipThoseInUseAndCountInBijectiveBase26) {
    const std::vector<std::pair<std::int64_t, std::string>> labels = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto& [n, label] : labels) EXPECT_EQ(voice_label(n), label) << n;

    auto store = *Store::open_in_memory();
    sql(*store, [](Conn& c) {
        // Label A is already taken in meeting 'm', so Ana and Bruno must get B and C.
        c.run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker_label) VALUES ('m', 'them', 1, 'x', 'A')");
        c.run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker) VALUES "
              "('m', 'them', 2, 'x', 'Ana'), ('m', 'them', 3, 'x', 'Bruno'), ('other', 'them', 1, 'x', 'Caio')");
        // Names P0 to P26 need 27 labels, one more than the single letters offer.
        for (int i = 0; i < 27; ++i) {
            c.run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker) VALUES ('many', 'me', ?1, 'x', ?2)",
                  i, "P" + std::to_string(i));
        }
        // One meeting only: the other meetings keep their names.
        EXPECT_EQ(migrate_speaker_labels(c, "m"), 2);
        // 30 segments had a speaker name (2 in 'm', 1 in 'other', 27 in 'many'); migrating 'm'
        // clears 2 of them.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM transcript_segments WHERE speaker IS NOT NULL"), 28);
        EXPECT_TRUE(c.exists("SELECT 1 FROM meeting_voice_hints WHERE meeting_id = 'm' AND label = 'B' AND hint = 'Ana'"));
        EXPECT_TRUE(c.exists("SELECT 1 FROM meeting_voice_hints WHERE meeting_id = 'm' AND label = 'C' AND hint = 'Bruno'"));
        // Without a meeting id the rest are migrated: 1 in 'other' and 27 in 'many'.
        EXPECT_EQ(migrate_speaker_labels(c), 28);
        EXPECT_TRUE(c.exists("SELECT 1 FROM transcript_segments WHERE meeting_id = 'many' AND at_ms = 26 AND speaker_label = 'AA'"));
        // A repeated run finds no names left and changes nothing.
        EXPECT_EQ(migrate_speaker_labels(c), 0);
    });
}

} // namespace
} // namespace zel::storage::testing
