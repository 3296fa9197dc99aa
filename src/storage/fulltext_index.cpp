// The full-text index the database keeps for itself (step 15 of the open sequence) and
// the SQL functions `sem_acento` and `search_fold`. Transcript segments are indexed as an
// external-content table (their text is stored once); meeting notes, notebook notes,
// board snapshots and chat messages as documents numbered by `busca_ids`, whose rowids
// stay stable across edits. Every open drops and recreates the triggers; the tables and
// their rows stay.
//
// Each kind of document takes its ids from a range of its own (see fulltext::range_of_kind),
// so a search over some kinds restricts the index by rowid before it ranks anything.
#include "storage/schema.hpp"
#include "storage/text.hpp"

#include <sqlite3.h>

namespace zel::storage {

namespace {

void lower_unaccented_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
        if (!is_valid_utf8(text)) {
            sqlite3_result_error(ctx, "sem_acento: texto não é UTF-8 válido", -1);
            return;
        }
        std::string out = lower_unaccented(text);
        sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
    }
    default: sqlite3_result_error(ctx, "sem_acento: o argumento precisa ser texto", -1); return;
    }
}

// The text the meeting text index holds: `sem_acento` of any value, never failing (NULL
// stays NULL; invalid UTF-8 is repaired first), since it runs inside the triggers of
// every meeting and segment write.
void search_fold_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    auto p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    std::string out = is_valid_utf8(text) ? lower_unaccented(text) : lower_unaccented(valid_utf8(text));
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

constexpr const char* SEARCH_TRIGGERS[] = {
    "busca_segmento_novo", "busca_segmento_mudou", "busca_segmento_saiu", "busca_reuniao_nova",
    "busca_reuniao_mudou", "busca_reuniao_saiu",   "busca_nota_nova",     "busca_nota_mudou",
    "busca_nota_saiu",     "busca_lousa_nova",     "busca_lousa_mudou",   "busca_lousa_saiu",
    "busca_chat_nova",     "busca_chat_saiu",
};

// The code of a document kind (an SQL expression), as fulltext::range_of_kind gives it.
std::string kind_code(std::string_view kind) {
    const std::string t(kind);
    return "(CASE " + t + " WHEN 'notebook' THEN 1 WHEN 'notes' THEN 2 WHEN 'shared' THEN 3"
           " WHEN 'lousa_notebook' THEN 4 WHEN 'lousa_notes' THEN 5 WHEN 'lousa_shared' THEN 6"
           " WHEN 'chat_msg' THEN 7 ELSE 8 END * 1099511627776)";
}

// The next free id in the range of the kind `kind` (an SQL expression).
std::string next_id(std::string_view kind) {
    const std::string base = kind_code(kind);
    return "(SELECT COALESCE(MAX(id) + 1, " + base + ") FROM busca_ids WHERE id BETWEEN " + base + " AND " + base +
           " + 1099511627775)";
}

// Free ids for the rows of a fill: the highest id in use in the kind's range, plus the
// row's number within its kind.
std::string batch_ids(std::string_view kind, std::string_view order) {
    const std::string base = kind_code(kind);
    return "(SELECT COALESCE(MAX(id), " + base + " - 1) FROM busca_ids WHERE id BETWEEN " + base + " AND " + base +
           " + 1099511627775) + ROW_NUMBER() OVER (PARTITION BY " + std::string(kind) + " ORDER BY " +
           std::string(order) + ")";
}

// One document id: INSERT OR IGNORE keeps the id a document already has.
std::string ensure_id(std::string_view kind, std::string_view ref) {
    return "INSERT OR IGNORE INTO busca_ids (id, tipo, ref_id) SELECT " + next_id(kind) + ", " + std::string(kind) +
           ", " + std::string(ref) + ";\n";
}

// The vocabularies count, per token, the documents that hold it: `search_vocabulary` for
// `busca_documentos`, `search_vocabulary_transcript` for `busca_transcricao`. A search
// reads there which tokens a typed word stands for and how common they are.
constexpr std::string_view VOCABULARY = "search_vocabulary";
constexpr std::string_view TRANSCRIPT_VOCABULARY = "search_vocabulary_transcript";

std::string count_in(std::string_view vocabulary, std::string_view text) {
    return "  INSERT INTO " + std::string(vocabulary) + " (term, documents) SELECT DISTINCT value, 1 FROM json_each(index_tokens(" +
           std::string(text) + ")) WHERE true ON CONFLICT(term) DO UPDATE SET documents = documents + 1;\n";
}
std::string count_out(std::string_view vocabulary, std::string_view text) {
    return "  UPDATE " + std::string(vocabulary) + " SET documents = documents - 1 WHERE term IN (SELECT value FROM json_each(index_tokens(" +
           std::string(text) + ")));\n";
}
// The stored text of the document of kind `kind` and reference `ref` (SQL expressions).
std::string stored_text(std::string_view kind, std::string_view ref) {
    return "(SELECT texto FROM busca_documentos WHERE rowid = (SELECT id FROM busca_ids WHERE tipo = " + std::string(kind) +
           " AND ref_id = " + std::string(ref) + "))";
}
std::string count_out_stored(std::string_view kind, std::string_view ref) {
    return count_out(VOCABULARY, stored_text(kind, ref));
}

std::string index_script() {
    std::string s = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS busca_transcricao USING fts5(text, content='transcript_segments', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS busca_ids (id INTEGER PRIMARY KEY AUTOINCREMENT, tipo TEXT NOT NULL, ref_id TEXT NOT NULL, UNIQUE (tipo, ref_id));
CREATE VIRTUAL TABLE IF NOT EXISTS busca_documentos USING fts5(texto, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS search_vocabulary (term TEXT PRIMARY KEY, documents INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS search_vocabulary_transcript (term TEXT PRIMARY KEY, documents INTEGER NOT NULL) WITHOUT ROWID;
)sql";
    const auto vt = TRANSCRIPT_VOCABULARY;
    s += "CREATE TRIGGER IF NOT EXISTS busca_segmento_novo AFTER INSERT ON transcript_segments BEGIN\n"
         "  INSERT INTO busca_transcricao (rowid, text) VALUES (NEW.id, NEW.text);\n" +
         count_in(vt, "NEW.text") + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_segmento_mudou AFTER UPDATE OF text ON transcript_segments BEGIN\n"
         "  INSERT INTO busca_transcricao (busca_transcricao, rowid, text) VALUES ('delete', OLD.id, OLD.text);\n"
         "  INSERT INTO busca_transcricao (rowid, text) VALUES (NEW.id, NEW.text);\n" +
         count_out(vt, "OLD.text") + count_in(vt, "NEW.text") + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_segmento_saiu AFTER DELETE ON transcript_segments BEGIN\n"
         "  INSERT INTO busca_transcricao (busca_transcricao, rowid, text) VALUES ('delete', OLD.id, OLD.text);\n" +
         count_out(vt, "OLD.text") + "END;\n";

    const std::string meeting_notes =
        "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.notes FROM busca_ids WHERE tipo = 'notes' AND ref_id = NEW.id;\n"
        "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.shared_notes FROM busca_ids WHERE tipo = 'shared' AND ref_id = NEW.id;\n" +
        count_in(VOCABULARY, "NEW.title || char(10) || NEW.notes") + count_in(VOCABULARY, "NEW.title || char(10) || NEW.shared_notes");
    auto meeting_out = [](std::string_view id) {
        return count_out_stored("'notes'", id) + count_out_stored("'shared'", id) +
               "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = " +
               std::string(id) + ");\n";
    };
    s += "CREATE TRIGGER IF NOT EXISTS busca_reuniao_nova AFTER INSERT ON meetings BEGIN\n" + meeting_out("NEW.id") +
         ensure_id("'notes'", "NEW.id") + ensure_id("'shared'", "NEW.id") + meeting_notes + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_reuniao_mudou AFTER UPDATE OF title, notes, shared_notes ON meetings BEGIN\n" +
         meeting_out("OLD.id") + ensure_id("'notes'", "NEW.id") + ensure_id("'shared'", "NEW.id") + meeting_notes +
         "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_reuniao_saiu AFTER DELETE ON meetings BEGIN\n" + meeting_out("OLD.id") +
         "  DELETE FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = OLD.id;\n"
         "END;\n";

    const std::string note = "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.body FROM "
                             "busca_ids WHERE tipo = 'notebook' AND ref_id = NEW.id;\n" +
                             count_in(VOCABULARY, "NEW.title || char(10) || NEW.body");
    auto note_out = [](std::string_view id) {
        return count_out_stored("'notebook'", id) +
               "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'notebook' AND ref_id = " +
               std::string(id) + ");\n";
    };
    s += "CREATE TRIGGER IF NOT EXISTS busca_nota_nova AFTER INSERT ON notebook_notes BEGIN\n" + note_out("NEW.id") +
         ensure_id("'notebook'", "NEW.id") + note + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_nota_mudou AFTER UPDATE OF title, body ON notebook_notes BEGIN\n" +
         note_out("OLD.id") + ensure_id("'notebook'", "NEW.id") + note + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_nota_saiu AFTER DELETE ON notebook_notes BEGIN\n" + note_out("OLD.id") +
         "  DELETE FROM busca_ids WHERE tipo = 'notebook' AND ref_id = OLD.id;\n"
         "END;\n";

    const std::string whiteboard_kind = "'lousa_' || NEW.owner_kind";
    const std::string whiteboard =
        "  INSERT INTO busca_ids (id, tipo, ref_id) SELECT " + next_id(whiteboard_kind) + ", " + whiteboard_kind + ", NEW.id;\n"
        "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.texto FROM busca_ids WHERE tipo = 'lousa_' || NEW.owner_kind AND ref_id = NEW.id;\n" +
        count_in(VOCABULARY, "NEW.texto");
    auto whiteboard_out = [](std::string_view id) {
        const std::string i(id);
        return count_out_stored("'lousa_notebook'", i) + count_out_stored("'lousa_notes'", i) +
               count_out_stored("'lousa_shared'", i) +
               "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = " +
               i + ");\n"
               "  DELETE FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = " + i + ";\n";
    };
    s += "CREATE TRIGGER IF NOT EXISTS busca_lousa_nova AFTER INSERT ON whiteboard_snapshots BEGIN\n" + whiteboard_out("NEW.id") +
         whiteboard + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_lousa_mudou AFTER UPDATE OF texto, owner_kind ON whiteboard_snapshots BEGIN\n" +
         whiteboard_out("OLD.id") + whiteboard + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_lousa_saiu AFTER DELETE ON whiteboard_snapshots BEGIN\n" + whiteboard_out("OLD.id") +
         "END;\n";

    s += "CREATE TRIGGER IF NOT EXISTS busca_chat_nova AFTER INSERT ON chat_messages BEGIN\n" +
         ensure_id("'chat_msg'", "CAST(NEW.id AS TEXT)") +
         "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.text FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(NEW.id AS TEXT);\n" +
         count_in(VOCABULARY, "NEW.text") + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_chat_saiu AFTER DELETE ON chat_messages BEGIN\n" +
         count_out_stored("'chat_msg'", "CAST(OLD.id AS TEXT)") +
         "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(OLD.id AS TEXT));\n"
         "  DELETE FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(OLD.id AS TEXT);\n"
         "END;\n";
    return s;
}

// Merges an index filled in bulk into one segment. A bulk fill leaves many large segments
// behind, and the index's own merging of them would otherwise run in slices inside later
// writes, each slice stalling one write (a segment insert of a running recording) for as
// long as it takes to rewrite a few megabytes.
void merge_segments(Conn& c, std::string_view table) {
    const std::string t(table);
    c.exec("INSERT INTO " + t + " (" + t + ") VALUES ('optimize');");
}

// Counts both vocabularies anew from the index itself (after the index was filled in bulk).
void recount_vocabularies(Conn& c) {
    c.exec("CREATE VIRTUAL TABLE temp.vocabulario_documentos USING fts5vocab(main, busca_documentos, row);"
           "CREATE VIRTUAL TABLE temp.vocabulario_transcricao USING fts5vocab(main, busca_transcricao, row);"
           "DELETE FROM search_vocabulary;"
           "INSERT INTO search_vocabulary (term, documents) SELECT term, doc FROM temp.vocabulario_documentos;"
           "DELETE FROM search_vocabulary_transcript;"
           "INSERT INTO search_vocabulary_transcript (term, documents) SELECT term, doc FROM temp.vocabulario_transcricao;"
           "DROP TABLE temp.vocabulario_documentos; DROP TABLE temp.vocabulario_transcricao;");
}

// Document ids for the rows of `source`, a query of (ord, tipo, ref): the rows of a kind
// are numbered in `ord` order on from the highest id in use in its range.
std::string new_ids(std::string_view source) {
    return "INSERT OR IGNORE INTO busca_ids (id, tipo, ref_id) SELECT " + batch_ids("src.tipo", "src.ord") +
           ", src.tipo, src.ref FROM (" + std::string(source) + ") AS src;\n";
}

// The documents of meetings.
std::string meeting_documents_fill() {
    return new_ids("SELECT rowid AS ord, 'notes' AS tipo, id AS ref FROM meetings") +
           new_ids("SELECT rowid AS ord, 'shared' AS tipo, id AS ref FROM meetings") +
           R"sql(INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.title || char(10) || m.notes FROM meetings m JOIN busca_ids i ON i.tipo = 'notes' AND i.ref_id = m.id;
INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.title || char(10) || m.shared_notes FROM meetings m JOIN busca_ids i ON i.tipo = 'shared' AND i.ref_id = m.id;
)sql";
}

// The documents of notebook notes and board snapshots.
std::string note_and_whiteboard_documents_fill() {
    return new_ids("SELECT rowid AS ord, 'notebook' AS tipo, id AS ref FROM notebook_notes") +
           "INSERT INTO busca_documentos (rowid, texto) SELECT i.id, n.title || char(10) || n.body FROM notebook_notes n"
           " JOIN busca_ids i ON i.tipo = 'notebook' AND i.ref_id = n.id;\n" +
           new_ids("SELECT rowid AS ord, 'lousa_' || owner_kind AS tipo, id AS ref FROM whiteboard_snapshots") +
           "INSERT INTO busca_documentos (rowid, texto) SELECT i.id, w.texto FROM whiteboard_snapshots w"
           " JOIN busca_ids i ON i.tipo = 'lousa_' || w.owner_kind AND i.ref_id = w.id;\n";
}

// The documents of meetings, notebook notes and board snapshots (chat messages apart).
std::string documents_fill() { return meeting_documents_fill() + note_and_whiteboard_documents_fill(); }

std::string chat_documents_fill() {
    return new_ids("SELECT id AS ord, 'chat_msg' AS tipo, CAST(id AS TEXT) AS ref FROM chat_messages") +
           "INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.text FROM chat_messages m"
           " JOIN busca_ids i ON i.tipo = 'chat_msg' AND i.ref_id = CAST(m.id AS TEXT);\n";
}

} // namespace

void register_sql_functions(Conn& c) {
    int rc = sqlite3_create_function_v2(c.handle(), "sem_acento", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        &lower_unaccented_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "sem_acento");
    rc = sqlite3_create_function_v2(c.handle(), "search_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, &search_fold_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "search_fold");
    register_index_functions(c);
}

namespace fulltext {

namespace {
void create_index(Conn& c) {
    for (const char* name : SEARCH_TRIGGERS) c.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";");
    c.exec(index_script());
}
} // namespace

void prepare_index(Conn& c) {
    // 1.
    const bool existed = c.exists("SELECT 1 FROM sqlite_master WHERE name = ?1", "busca_documentos");
    // 2, 3.
    create_index(c);
    // 4.
    if (!existed) {
        Transaction tx(c);
        c.exec("INSERT INTO busca_transcricao (busca_transcricao) VALUES ('rebuild');");
        c.exec(documents_fill());
        merge_segments(c, "busca_transcricao");
        merge_segments(c, "busca_documentos");
        recount_vocabularies(c);
        tx.commit();
    }
    // 5. Chat messages joined the index later: add them once.
    if (!c.exists("SELECT 1 FROM busca_ids WHERE tipo = 'chat_msg' LIMIT 1") &&
        c.exists("SELECT 1 FROM chat_messages LIMIT 1")) {
        Transaction tx(c);
        c.exec(chat_documents_fill());
        merge_segments(c, "busca_documentos");
        recount_vocabularies(c);
        tx.commit();
    }
}

void rebuild_documents(Conn& c) {
    c.exec("DROP TABLE IF EXISTS busca_documentos; DELETE FROM busca_ids;");
    create_index(c);
    c.exec(documents_fill());
    c.exec(chat_documents_fill());
    merge_segments(c, "busca_documentos");
    recount_vocabularies(c);
}

namespace {

// The triggers that index notebook notes, board snapshots and chat messages.
constexpr const char* LOCAL_TRIGGERS[] = {
    "busca_nota_nova",  "busca_nota_mudou", "busca_nota_saiu",  "busca_lousa_nova",
    "busca_lousa_mudou", "busca_lousa_saiu", "busca_chat_nova", "busca_chat_saiu",
};

// The id ranges of the documents that are not a meeting's: notebook (1), and the board
// snapshots of every owner with the chat messages (4 to 8). Meetings hold 2 and 3.
constexpr std::pair<std::int64_t, std::int64_t> LOCAL_RANGES[] = {
    {1 * KIND_RANGE, 2 * KIND_RANGE - 1},
    {4 * KIND_RANGE, 9 * KIND_RANGE - 1},
};

// The tokens counted at most at once before they go into the vocabulary.
constexpr std::size_t TOKENS_AT_ONCE = 50'000;

// Adds `sign` to the vocabulary's count of every token, once per local document that holds
// it. A token that gains only ever gains; one that loses keeps its row (at zero when no
// document holds it any more), as the triggers leave it.
void count_local_documents(Conn& c, std::int64_t sign) {
    auto gain = c.prepare("INSERT INTO search_vocabulary (term, documents) VALUES (?1, ?2)"
                          " ON CONFLICT(term) DO UPDATE SET documents = documents + excluded.documents");
    auto lose = c.prepare("UPDATE search_vocabulary SET documents = documents + ?2 WHERE term = ?1");
    auto flush = [&](std::unordered_map<std::string, std::int64_t>& counts) {
        for (const auto& [term, n] : counts) {
            auto& st = n > 0 ? gain : lose;
            st.reset().bind_all(term, n);
            st.run();
        }
        counts.clear();
    };
    std::unordered_map<std::string, std::int64_t> counts;
    auto texts = c.prepare("SELECT texto FROM busca_documentos WHERE rowid BETWEEN ?1 AND ?2");
    for (auto [first, last] : LOCAL_RANGES) {
        texts.reset().bind_all(first, last);
        count_documents_per_token(c, texts, sign, counts, TOKENS_AT_ONCE, flush);
    }
    flush(counts);
}

} // namespace

void remove_local_documents(Conn& c) {
    for (const char* name : LOCAL_TRIGGERS) c.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";");
    count_local_documents(c, -1);
    for (auto [first, last] : LOCAL_RANGES) {
        c.run("DELETE FROM busca_documentos WHERE rowid BETWEEN ?1 AND ?2", first, last);
        c.run("DELETE FROM busca_ids WHERE id BETWEEN ?1 AND ?2", first, last);
    }
}

void add_local_documents(Conn& c) {
    c.exec(note_and_whiteboard_documents_fill());
    c.exec(chat_documents_fill());
    count_local_documents(c, +1);
    create_index(c);
}

std::pair<std::int64_t, std::int64_t> range_of_kind(std::string_view kind) {
    std::int64_t code = 8;
    if (kind == "notebook") code = 1;
    else if (kind == "notes") code = 2;
    else if (kind == "shared") code = 3;
    else if (kind == "lousa_notebook") code = 4;
    else if (kind == "lousa_notes") code = 5;
    else if (kind == "lousa_shared") code = 6;
    else if (kind == "chat_msg") code = 7;
    return {code * KIND_RANGE, code * KIND_RANGE + KIND_RANGE - 1};
}

} // namespace fulltext

} // namespace zel::storage
