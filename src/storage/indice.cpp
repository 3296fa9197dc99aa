// The full-text index the database keeps for itself (step 15 of the open sequence) and
// the SQL function `sem_acento`. Transcript segments are indexed as an external-content
// table (their text is stored once); meeting notes, notebook notes, board snapshots and
// chat messages as documents numbered by `busca_ids`, whose rowids stay stable across
// edits. Every open drops and recreates the triggers; the tables and their rows stay.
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

constexpr const char* GATILHOS_DA_BUSCA[] = {
    "busca_segmento_novo", "busca_segmento_mudou", "busca_segmento_saiu", "busca_reuniao_nova",
    "busca_reuniao_mudou", "busca_reuniao_saiu",   "busca_nota_nova",     "busca_nota_mudou",
    "busca_nota_saiu",     "busca_lousa_nova",     "busca_lousa_mudou",   "busca_lousa_saiu",
    "busca_chat_nova",     "busca_chat_saiu",
};

constexpr std::string_view SCRIPT_DO_INDICE = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS busca_transcricao USING fts5(text, content='transcript_segments', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TABLE IF NOT EXISTS busca_ids (id INTEGER PRIMARY KEY AUTOINCREMENT, tipo TEXT NOT NULL, ref_id TEXT NOT NULL, UNIQUE (tipo, ref_id));
CREATE VIRTUAL TABLE IF NOT EXISTS busca_documentos USING fts5(texto, tokenize='unicode61 remove_diacritics 2');

CREATE TRIGGER IF NOT EXISTS busca_segmento_novo AFTER INSERT ON transcript_segments BEGIN
  INSERT INTO busca_transcricao (rowid, text) VALUES (NEW.id, NEW.text);
END;
CREATE TRIGGER IF NOT EXISTS busca_segmento_mudou AFTER UPDATE OF text ON transcript_segments BEGIN
  INSERT INTO busca_transcricao (busca_transcricao, rowid, text) VALUES ('delete', OLD.id, OLD.text);
  INSERT INTO busca_transcricao (rowid, text) VALUES (NEW.id, NEW.text);
END;
CREATE TRIGGER IF NOT EXISTS busca_segmento_saiu AFTER DELETE ON transcript_segments BEGIN
  INSERT INTO busca_transcricao (busca_transcricao, rowid, text) VALUES ('delete', OLD.id, OLD.text);
END;

CREATE TRIGGER IF NOT EXISTS busca_reuniao_nova AFTER INSERT ON meetings BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = NEW.id);
  INSERT OR IGNORE INTO busca_ids (tipo, ref_id) VALUES ('notes', NEW.id), ('shared', NEW.id);
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.notes FROM busca_ids WHERE tipo = 'notes' AND ref_id = NEW.id;
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.shared_notes FROM busca_ids WHERE tipo = 'shared' AND ref_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS busca_reuniao_mudou AFTER UPDATE OF title, notes, shared_notes ON meetings BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = OLD.id);
  INSERT OR IGNORE INTO busca_ids (tipo, ref_id) VALUES ('notes', NEW.id), ('shared', NEW.id);
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.notes FROM busca_ids WHERE tipo = 'notes' AND ref_id = NEW.id;
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.shared_notes FROM busca_ids WHERE tipo = 'shared' AND ref_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS busca_reuniao_saiu AFTER DELETE ON meetings BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = OLD.id);
  DELETE FROM busca_ids WHERE tipo IN ('notes', 'shared') AND ref_id = OLD.id;
END;

CREATE TRIGGER IF NOT EXISTS busca_nota_nova AFTER INSERT ON notebook_notes BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'notebook' AND ref_id = NEW.id);
  INSERT OR IGNORE INTO busca_ids (tipo, ref_id) VALUES ('notebook', NEW.id);
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.body FROM busca_ids WHERE tipo = 'notebook' AND ref_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS busca_nota_mudou AFTER UPDATE OF title, body ON notebook_notes BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'notebook' AND ref_id = OLD.id);
  INSERT OR IGNORE INTO busca_ids (tipo, ref_id) VALUES ('notebook', NEW.id);
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.title || char(10) || NEW.body FROM busca_ids WHERE tipo = 'notebook' AND ref_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS busca_nota_saiu AFTER DELETE ON notebook_notes BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'notebook' AND ref_id = OLD.id);
  DELETE FROM busca_ids WHERE tipo = 'notebook' AND ref_id = OLD.id;
END;

CREATE TRIGGER IF NOT EXISTS busca_lousa_nova AFTER INSERT ON whiteboard_snapshots BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = NEW.id);
  DELETE FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = NEW.id;
  INSERT INTO busca_ids (tipo, ref_id) VALUES ('lousa_' || NEW.owner_kind, NEW.id);
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.texto FROM busca_ids WHERE tipo = 'lousa_' || NEW.owner_kind AND ref_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS busca_lousa_mudou AFTER UPDATE OF texto, owner_kind ON whiteboard_snapshots BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = OLD.id);
  DELETE FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = OLD.id;
  INSERT INTO busca_ids (tipo, ref_id) VALUES ('lousa_' || NEW.owner_kind, NEW.id);
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.texto FROM busca_ids WHERE tipo = 'lousa_' || NEW.owner_kind AND ref_id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS busca_lousa_saiu AFTER DELETE ON whiteboard_snapshots BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = OLD.id);
  DELETE FROM busca_ids WHERE tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND ref_id = OLD.id;
END;

CREATE TRIGGER IF NOT EXISTS busca_chat_nova AFTER INSERT ON chat_messages BEGIN
  INSERT OR IGNORE INTO busca_ids (tipo, ref_id) VALUES ('chat_msg', CAST(NEW.id AS TEXT));
  INSERT INTO busca_documentos (rowid, texto) SELECT id, NEW.text FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(NEW.id AS TEXT);
END;
CREATE TRIGGER IF NOT EXISTS busca_chat_saiu AFTER DELETE ON chat_messages BEGIN
  DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(OLD.id AS TEXT));
  DELETE FROM busca_ids WHERE tipo = 'chat_msg' AND ref_id = CAST(OLD.id AS TEXT);
END;
)sql";

constexpr std::string_view PRIMEIRO_PREENCHIMENTO = R"sql(
INSERT INTO busca_transcricao (busca_transcricao) VALUES ('rebuild');
INSERT OR IGNORE INTO busca_ids (tipo, ref_id) SELECT 'notes', id FROM meetings;
INSERT OR IGNORE INTO busca_ids (tipo, ref_id) SELECT 'shared', id FROM meetings;
INSERT OR IGNORE INTO busca_ids (tipo, ref_id) SELECT 'notebook', id FROM notebook_notes;
INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.title || char(10) || m.notes FROM meetings m JOIN busca_ids i ON i.tipo = 'notes' AND i.ref_id = m.id;
INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.title || char(10) || m.shared_notes FROM meetings m JOIN busca_ids i ON i.tipo = 'shared' AND i.ref_id = m.id;
INSERT INTO busca_documentos (rowid, texto) SELECT i.id, n.title || char(10) || n.body FROM notebook_notes n JOIN busca_ids i ON i.tipo = 'notebook' AND i.ref_id = n.id;
INSERT OR IGNORE INTO busca_ids (tipo, ref_id) SELECT 'lousa_' || owner_kind, id FROM whiteboard_snapshots;
INSERT INTO busca_documentos (rowid, texto) SELECT i.id, w.texto FROM whiteboard_snapshots w JOIN busca_ids i ON i.tipo = 'lousa_' || w.owner_kind AND i.ref_id = w.id;
)sql";

constexpr std::string_view PREENCHIMENTO_DO_CHAT = R"sql(
INSERT OR IGNORE INTO busca_ids (tipo, ref_id) SELECT 'chat_msg', CAST(id AS TEXT) FROM chat_messages;
INSERT INTO busca_documentos (rowid, texto) SELECT i.id, m.text FROM chat_messages m JOIN busca_ids i ON i.tipo = 'chat_msg' AND i.ref_id = CAST(m.id AS TEXT);
)sql";

} // namespace

void registrar_funcoes(Conn& c) {
    int rc = sqlite3_create_function_v2(c.handle(), "sem_acento", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        &sem_acento_sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SqliteError(rc, "sem_acento");
}

namespace busca {

void preparar_indice(Conn& c) {
    // 1.
    const bool existed = c.exists("SELECT 1 FROM sqlite_master WHERE name = ?1", "busca_documentos");
    // 2.
    for (const char* name : GATILHOS_DA_BUSCA) c.exec(std::string("DROP TRIGGER IF EXISTS ") + name + ";");
    // 3.
    c.exec(SCRIPT_DO_INDICE);
    // 4.
    if (!existed) {
        Transaction tx(c);
        c.exec(PRIMEIRO_PREENCHIMENTO);
        tx.commit();
    }
    // 5. Chat messages joined the index later: add them once.
    if (!c.exists("SELECT 1 FROM busca_ids WHERE tipo = 'chat_msg' LIMIT 1") &&
        c.exists("SELECT 1 FROM chat_messages LIMIT 1")) {
        Transaction tx(c);
        c.exec(PREENCHIMENTO_DO_CHAT);
        tx.commit();
    }
}

} // namespace busca

} // namespace zel::storage
