// The full-text index the database keeps for itself (step 15 of the open sequence) and
// the SQL functions `sem_acento` and `search_fold`. Transcript segments are indexed as an
// external-content table (their text is stored once); meeting notes, notebook notes,
// board snapshots and chat messages as documents numbered by `busca_ids`, whose rowids
// stay stable across edits. Every open drops and recreates the triggers; the tables and
// their rows stay.
//
// Each kind of document takes its ids from a range of its own (see busca::faixa_do_tipo),
// so a search over some kinds restricts the index by rowid before it ranks anything.
#include "storage/schema.hpp"
#include "storage/texto.hpp"

#include <sqlite3.h>

namespace zel::storage {

namespace {

void sem_acento_sql(sqlite3_context* ctx, int, sqlite3_value** argv) {
    switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_TEXT: {
        auto p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        std::string_view text(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
        if (!e_utf8_valido(text)) {
            sqlite3_result_error(ctx, "sem_acento: texto não é UTF-8 válido", -1);
            return;
        }
        std::string out = sem_acento(text);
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
    std::string out = e_utf8_valido(text) ? sem_acento(text) : sem_acento(utf8_valido(text));
    sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

constexpr const char* GATILHOS_DA_BUSCA[] = {
    "busca_segmento_novo", "busca_segmento_mudou", "busca_segmento_saiu", "busca_reuniao_nova",
    "busca_reuniao_mudou", "busca_reuniao_saiu",   "busca_nota_nova",     "busca_nota_mudou",
    "busca_nota_saiu",     "busca_lousa_nova",     "busca_lousa_mudou",   "busca_lousa_saiu",
    "busca_chat_nova",     "busca_chat_saiu",
};

// The code of a document kind (an SQL expression), as busca::faixa_do_tipo gives it.
std::string codigo_do_tipo(std::string_view tipo) {
    const std::string t(tipo);
    return "(CASE " + t + " WHEN 'notebook' THEN 1 WHEN 'notes' THEN 2 WHEN 'shared' THEN 3"
           " WHEN 'lousa_notebook' THEN 4 WHEN 'lousa_notes' THEN 5 WHEN 'lousa_shared' THEN 6"
           " WHEN 'chat_msg' THEN 7 ELSE 8 END * 1099511627776)";
}

// The next free id in the range of the kind `tipo` (an SQL expression).
std::string proximo_id(std::string_view tipo) {
    const std::string base = codigo_do_tipo(tipo);
    return "(SELECT COALESCE(MAX(id) + 1, " + base + ") FROM busca_ids WHERE id BETWEEN " + base + " AND " + base +
           " + 1099511627775)";
}

// Free ids for the rows of a fill: the highest id in use in the kind's range, plus the
// row's number within its kind.
std::string ids_em_lote(std::string_view tipo, std::string_view ordem) {
    const std::string base = codigo_do_tipo(tipo);
    return "(SELECT COALESCE(MAX(id), " + base + " - 1) FROM busca_ids WHERE id BETWEEN " + base + " AND " + base +
           " + 1099511627775) + ROW_NUMBER() OVER (PARTITION BY " + std::string(tipo) + " ORDER BY " +
           std::string(ordem) + ")";
}

// One document id: INSERT OR IGNORE keeps the id a document already has.
std::string garantir_id(std::string_view tipo, std::string_view ref) {
    return "INSERT OR IGNORE INTO busca_ids (id, tipo, ref_id) SELECT " + proximo_id(tipo) + ", " + std::string(tipo) +
           ", " + std::string(ref) + ";\n";
}

// The vocabularies count, per token, the documents that hold it: `search_vocabulary` for
// `busca_documentos`, `search_vocabulary_transcript` for `busca_transcricao`. A search
// reads there which tokens a typed word stands for and how common they are.
constexpr std::string_view VOCABULARIO = "search_vocabulary";
constexpr std::string_view VOCABULARIO_DA_TRANSCRICAO = "search_vocabulary_transcript";

std::string conta(std::string_view vocabulario, std::string_view texto) {
    return "  INSERT INTO " + std::string(vocabulario) + " (term, documents) SELECT DISTINCT value, 1 FROM json_each(index_tokens(" +
           std::string(texto) + ")) WHERE true ON CONFLICT(term) DO UPDATE SET documents = documents + 1;\n";
}
std::string desconta(std::string_view vocabulario, std::string_view texto) {
    return "  UPDATE " + std::string(vocabulario) + " SET documents = documents - 1 WHERE term IN (SELECT value FROM json_each(index_tokens(" +
           std::string(texto) + ")));\n";
}
// The stored text of the document of kind `tipo` and reference `ref` (SQL expressions).
std::string texto_guardado(std::string_view tipo, std::string_view ref) {
    return "(SELECT texto FROM busca_documentos WHERE rowid = (SELECT id FROM busca_ids WHERE tipo = " + std::string(tipo) +
           " AND ref_id = " + std::string(ref) + "))";
}
std::string desconta_guardado(std::string_view tipo, std::string_view ref) {
    return desconta(VOCABULARIO, texto_guardado(tipo, ref));
}

std::string script_do_indice() {
    std::string s = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS busca_transcricao USING fts5(text, content='transcript_segments', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS busca_ids (id INTEGER PRIMARY KEY AUTOINCREMENT, tipo TEXT NOT NULL, ref_id TEXT NOT NULL, UNIQUE (tipo, ref_id));
CREATE VIRTUAL TABLE IF NOT EXISTS busca_documentos USING fts5(texto, tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS search_vocabulary (term TEXT PRIMARY KEY, documents INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS search_vocabulary_transcript (term TEXT PRIMARY KEY, documents INTEGER NOT NULL) WITHOUT ROWID;
)sql";
    const auto vt = VOCABULARIO_DA_TRANSCRICAO;
    s += "CREATE TRIGGER IF NOT EXISTS busca_segmento_novo AFTER INSERT ON transcript_segments BEGIN\n"
         "  INSERT INTO busca_transcricao (rowid, text) VALUES (NEW.id, NEW.text);\n" +
         conta(vt, "NEW.text") + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_segmento_mudou AFTER UPDATE OF text ON transcript_segments BEGIN\n"
         "  INSERT INTO busca_transcricao (busca_transcricao, rowid, text) VALUES ('delete', OLD.id, OLD.text);\n"
         "  INSERT INTO busca_transcricao (rowid, text) VALUES (NEW.id, NEW.text);\n" +
         desconta(vt, "OLD.text") + conta(vt, "NEW.text") + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_segmento_saiu AFTER DELETE ON transcript_segments BEGIN\n"
         "  INSERT INTO busca_transcricao (busca_transcricao, rowid, text) VALUES ('delete', OLD.id, OLD.text);\n" +
         desconta(vt, "OLD.text") + "END;\n";

    const std::string notas_da_reuniao =
        "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.notes FROM busca_ids WHERE tipo = 'notes' AND ref_id = NEW.id;\n"
        "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.shared_notes FROM busca_ids WHERE tipo = 'shared' AND ref_id = NEW.id;\n" +
        conta(VOCABULARIO, "NEW.title || char(10) || NEW.notes") + conta(VOCABULARIO, "NEW.title || char(10) || NEW.shared_notes");
    auto sai_reuniao = [](std::string_view id) {
        return desconta_guardado("'notes'", id) + desconta_guardado("'shared'", id) +
               "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = " +
               std::string(id) + ");\n";
    };
    s += "CREATE TRIGGER IF NOT EXISTS busca_reuniao_nova AFTER INSERT ON meetings BEGIN\n" + sai_reuniao("NEW.id") +
         garantir_id("'notes'", "NEW.id") + garantir_id("'shared'", "NEW.id") + notas_da_reuniao + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_reuniao_mudou AFTER UPDATE OF title, notes, shared_notes ON meetings BEGIN\n" +
         sai_reuniao("OLD.id") + garantir_id("'notes'", "NEW.id") + garantir_id("'shared'", "NEW.id") + notas_da_reuniao +
         "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_reuniao_saiu AFTER DELETE ON meetings BEGIN\n" + sai_reuniao("OLD.id") +
         "  DELETE FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = OLD.id;\n"
         "END;\n";

    const std::string nota = "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.body FROM "
                             "busca_ids WHERE tipo = 'notebook' AND ref_id = NEW.id;\n" +
                             conta(VOCABULARIO, "NEW.title || char(10) || NEW.body");
    auto sai_nota = [](std::string_view id) {
        return desconta_guardado("'notebook'", id) +
               "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'notebook' AND ref_id = " +
               std::string(id) + ");\n";
    };
    s += "CREATE TRIGGER IF NOT EXISTS busca_nota_nova AFTER INSERT ON notebook_notes BEGIN\n" + sai_nota("NEW.id") +
         garantir_id("'notebook'", "NEW.id") + nota + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_nota_mudou AFTER UPDATE OF title, body ON notebook_notes BEGIN\n" +
         sai_nota("OLD.id") + garantir_id("'notebook'", "NEW.id") + nota + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_nota_saiu AFTER DELETE ON notebook_notes BEGIN\n" + sai_nota("OLD.id") +
         "  DELETE FROM busca_ids WHERE tipo = 'notebook' AND ref_id = OLD.id;\n"
         "END;\n";

    const std::string lousa_tipo = "'lousa_' || NEW.owner_kind";
    const std::string lousa =
        "  INSERT INTO busca_ids (id, tipo, ref_id) SELECT " + proximo_id(lousa_tipo) + ", " + lousa_tipo + ", NEW.id;\n"
        "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.texto FROM busca_ids WHERE tipo = 'lousa_' || NEW.owner_kind AND ref_id = NEW.id;\n" +
        conta(VOCABULARIO, "NEW.texto");
    auto sai_lousa = [](std::string_view id) {
        const std::string i(id);
        return desconta_guardado("'lousa_notebook'", i) + desconta_guardado("'lousa_notes'", i) +
               desconta_guardado("'lousa_shared'", i) +
               "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = " +
               i + ");\n"
               "  DELETE FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = " + i + ";\n";
    };
    s += "CREATE TRIGGER IF NOT EXISTS busca_lousa_nova AFTER INSERT ON whiteboard_snapshots BEGIN\n" + sai_lousa("NEW.id") +
         lousa + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_lousa_mudou AFTER UPDATE OF texto, owner_kind ON whiteboard_snapshots BEGIN\n" +
         sai_lousa("OLD.id") + lousa + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_lousa_saiu AFTER DELETE ON whiteboard_snapshots BEGIN\n" + sai_lousa("OLD.id") +
         "END;\n";

    s += "CREATE TRIGGER IF NOT EXISTS busca_chat_nova AFTER INSERT ON chat_messages BEGIN\n" +
         garantir_id("'chat_msg'", "CAST(NEW.id AS TEXT)") +
         "  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.text FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(NEW.id AS TEXT);\n" +
         conta(VOCABULARIO, "NEW.text") + "END;\n";
    s += "CREATE TRIGGER IF NOT EXISTS busca_chat_saiu AFTER DELETE ON chat_messages BEGIN\n" +
         desconta_guardado("'chat_msg'", "CAST(OLD.id AS TEXT)") +
         "  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(OLD.id AS TEXT));\n"
         "  DELETE FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(OLD.id AS TEXT);\n"
         "END;\n";
    return s;
}

// Merges an index filled in bulk into one segment. A bulk fill leaves many large segments
// behind, and the index's own merging of them would otherwise run in slices inside later
// writes, each slice stalling one write (a segment insert of a running recording) for as
// long as it takes to rewrite a few megabytes.
void compactar(Conn& c, std::string_view tabela) {
    const std::string t(tabela);
    c.exec("INSERT INTO " + t + " (" + t + ") VALUES ('optimize');");
}

// Counts both vocabularies anew from the index itself (after the index was filled in bulk).
void recontar_vocabularios(Conn& c) {
    c.exec("CREATE VIRTUAL TABLE temp.vocabulario_documentos USING fts5vocab(main, busca_documentos, row);"
           "CREATE VIRTUAL TABLE temp.vocabulario_transcricao USING fts5vocab(main, busca_transcricao, row);"
           "DELETE FROM search_vocabulary;"
           "INSERT INTO search_vocabulary (term, documents) SELECT term, doc FROM temp.vocabulario_documentos;"
           "DELETE FROM search_vocabulary_transcript;"
           "INSERT INTO search_vocabulary_transcript (term, documents) SELECT term, doc FROM temp.vocabulario_transcricao;"
           "DROP TABLE temp.vocabulario_documentos; DROP TABLE temp.vocabulario_transcricao;");
}

// Document ids for the rows of `fonte`, a query of (ord, tipo, ref): the rows of a kind
// are numbered in `ord` order on from the highest id in use in its range.
std::string novos_ids(std::string_view fonte) {
    return "INSERT OR IGNORE INTO busca_ids (id, tipo, ref_id) SELECT " + ids_em_lote("src.tipo", "src.ord") +
           ", src.tipo, src.ref FROM (" + std::string(fonte) + ") AS src;\n";
}

// The documents of meetings.
std::string preenchimento_das_reunioes() {
    return novos_ids("SELECT rowid AS ord, 'notes' AS tipo, id AS ref FROM meetings") +
           novos_ids("SELECT rowid AS ord, 'shared' AS tipo, id AS ref FROM meetings") +
           R"sql(INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.title || char(10) || m.notes FROM meetings m JOIN busca_ids i ON i.tipo = 'notes' AND i.ref_id = m.id;
INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.title || char(10) || m.shared_notes FROM meetings m JOIN busca_ids i ON i.tipo = 'shared' AND i.ref_id = m.id;
)sql";
}

// The documents of notebook notes and board snapshots.
std::string preenchimento_das_notas_e_lousas() {
    return novos_ids("SELECT rowid AS ord, 'notebook' AS tipo, id AS ref FROM notebook_notes") +
           "INSERT INTO busca_documentos (rowid, texto) SELECT i.id, n.title || char(10) || n.body FROM notebook_notes n"
           " JOIN busca_ids i ON i.tipo = 'notebook' AND i.ref_id = n.id;\n" +
           novos_ids("SELECT rowid AS ord, 'lousa_' || owner_kind AS tipo, id AS ref FROM whiteboard_snapshots") +
           "INSERT INTO busca_documentos (rowid, texto) SELECT i.id, w.texto FROM whiteboard_snapshots w"
           " JOIN busca_ids i ON i.tipo = 'lousa_' || w.owner_kind AND i.ref_id = w.id;\n";
}

// The documents of meetings, notebook notes and board snapshots (chat messages apart).
std::string preenchimento_dos_documentos() { return preenchimento_das_reunioes() + preenchimento_das_notas_e_lousas(); }

std::string preenchimento_do_chat() {
    return novos_ids("SELECT id AS ord, 'chat_msg' AS tipo, CAST(id AS TEXT) AS ref FROM chat_messages") +
           "INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.text FROM chat_messages m"
           " JOIN busca_ids i ON i.tipo = 'chat_msg' AND i.ref_id = CAST(m.id AS TEXT);\n";
}

} // namespace

void registrar_funcoes(Conn& c) {
    int rc = sqlite3_create_function_v2(c.handle(), "sem_acento", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        &sem_acento_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "sem_acento");
    rc = sqlite3_create_function_v2(c.handle(), "search_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, &search_fold_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "search_fold");
    registrar_funcoes_do_indice(c);
}

namespace busca {

namespace {
void criar(Conn& c) {
    for (const char* name : GATILHOS_DA_BUSCA) c.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";");
    c.exec(script_do_indice());
}
} // namespace

void preparar_indice(Conn& c) {
    // 1.
    const bool existed = c.exists("SELECT 1 FROM sqlite_master WHERE name = ?1", "busca_documentos");
    // 2, 3.
    criar(c);
    // 4.
    if (!existed) {
        Transaction tx(c);
        c.exec("INSERT INTO busca_transcricao (busca_transcricao) VALUES ('rebuild');");
        c.exec(preenchimento_dos_documentos());
        compactar(c, "busca_transcricao");
        compactar(c, "busca_documentos");
        recontar_vocabularios(c);
        tx.commit();
    }
    // 5. Chat messages joined the index later: add them once.
    if (!c.exists("SELECT 1 FROM busca_ids WHERE tipo = 'chat_msg' LIMIT 1") &&
        c.exists("SELECT 1 FROM chat_messages LIMIT 1")) {
        Transaction tx(c);
        c.exec(preenchimento_do_chat());
        compactar(c, "busca_documentos");
        recontar_vocabularios(c);
        tx.commit();
    }
}

void refazer_documentos(Conn& c) {
    c.exec("DROP TABLE IF EXISTS busca_documentos; DELETE FROM busca_ids;");
    criar(c);
    c.exec(preenchimento_dos_documentos());
    c.exec(preenchimento_do_chat());
    compactar(c, "busca_documentos");
    recontar_vocabularios(c);
}

namespace {

// The triggers that index notebook notes, board snapshots and chat messages.
constexpr const char* GATILHOS_DOS_LOCAIS[] = {
    "busca_nota_nova",  "busca_nota_mudou", "busca_nota_saiu",  "busca_lousa_nova",
    "busca_lousa_mudou", "busca_lousa_saiu", "busca_chat_nova", "busca_chat_saiu",
};

// The id ranges of the documents that are not a meeting's: notebook (1), and the board
// snapshots of every owner with the chat messages (4 to 8). Meetings hold 2 and 3.
constexpr std::pair<std::int64_t, std::int64_t> FAIXAS_DOS_LOCAIS[] = {
    {1 * FAIXA, 2 * FAIXA - 1},
    {4 * FAIXA, 9 * FAIXA - 1},
};

// The tokens counted at most at once before they go into the vocabulary.
constexpr std::size_t TOKENS_DE_UMA_VEZ = 50'000;

// Adds `sinal` to the vocabulary's count of every token, once per local document that holds
// it. A token that gains only ever gains; one that loses keeps its row (at zero when no
// document holds it any more), as the triggers leave it.
void contar_locais(Conn& c, std::int64_t sinal) {
    auto ganha = c.prepare("INSERT INTO search_vocabulary (term, documents) VALUES (?1, ?2)"
                           " ON CONFLICT(term) DO UPDATE SET documents = documents + excluded.documents");
    auto perde = c.prepare("UPDATE search_vocabulary SET documents = documents + ?2 WHERE term = ?1");
    auto gravar = [&](std::unordered_map<std::string, std::int64_t>& counts) {
        for (const auto& [termo, n] : counts) {
            auto& st = n > 0 ? ganha : perde;
            st.reset().bind_all(termo, n);
            st.run();
        }
        counts.clear();
    };
    std::unordered_map<std::string, std::int64_t> counts;
    auto textos = c.prepare("SELECT texto FROM busca_documentos WHERE rowid BETWEEN ?1 AND ?2");
    for (auto [de, ate] : FAIXAS_DOS_LOCAIS) {
        textos.reset().bind_all(de, ate);
        count_documents_per_token(c, textos, sinal, counts, TOKENS_DE_UMA_VEZ, gravar);
    }
    gravar(counts);
}

} // namespace

void remove_local_documents(Conn& c) {
    for (const char* name : GATILHOS_DOS_LOCAIS) c.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";");
    contar_locais(c, -1);
    for (auto [de, ate] : FAIXAS_DOS_LOCAIS) {
        c.run("DELETE FROM busca_documentos WHERE rowid BETWEEN ?1 AND ?2", de, ate);
        c.run("DELETE FROM busca_ids WHERE id BETWEEN ?1 AND ?2", de, ate);
    }
}

void add_local_documents(Conn& c) {
    c.exec(preenchimento_das_notas_e_lousas());
    c.exec(preenchimento_do_chat());
    contar_locais(c, +1);
    criar(c);
}

std::pair<std::int64_t, std::int64_t> faixa_do_tipo(std::string_view tipo) {
    std::int64_t codigo = 8;
    if (tipo == "notebook") codigo = 1;
    else if (tipo == "notes") codigo = 2;
    else if (tipo == "shared") codigo = 3;
    else if (tipo == "lousa_notebook") codigo = 4;
    else if (tipo == "lousa_notes") codigo = 5;
    else if (tipo == "lousa_shared") codigo = 6;
    else if (tipo == "chat_msg") codigo = 7;
    return {codigo * FAIXA, codigo * FAIXA + FAIXA - 1};
}

} // namespace busca

} // namespace zel::storage
