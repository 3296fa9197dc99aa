// The core schema (step 5 of the open sequence), the upload-queue triggers and the
// tables of the notebook, chats, boards and plug-ins (steps 9 to 14). Every statement
// can run again on an up-to-date database without changing it. Table texts are written
// on one line with ", " between columns, the way ALTER TABLE ADD COLUMN extends them, so
// an upgraded database ends up with the same schema text as a new one.
#include "storage/schema.hpp"

#include "lib/log.hpp"
#include "storage/meeting_index.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace zel::storage {

namespace {

// Upload queue. The database, not each writer, marks a meeting as changed, so no write
// path can forget it. One row per meeting: INSERT OR REPLACE writes a fresh row, which
// also clears a refusal (`refused_at_ms` NULL, `refusals` 0). The statements name their
// columns so that adding a queue column does not break them.
//
// Ordering time: the queue is read by ascending `queued_at_ms`, so every trigger writes a
// time since the epoch. A meeting change takes the meeting's start; a tip or message its
// own time. A transcript segment's `at_ms` counts from the start of the recording, so the
// segment triggers add the meeting's start to it (the moment the words were spoken);
// a segment of a meeting without a row keeps its bare offset so it is still queued.
// (Taking the bare offset would put every meeting with a new segment ahead of all others.)
constexpr std::string_view QUEUE_TRIGGERS = R"sql(
CREATE TRIGGER IF NOT EXISTS queue_on_meeting AFTER UPDATE ON meetings BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (NEW.id, NEW.started_at_ms);
END;
CREATE TRIGGER IF NOT EXISTS queue_on_meeting_new AFTER INSERT ON meetings BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (NEW.id, NEW.started_at_ms);
END;
CREATE TRIGGER IF NOT EXISTS queue_on_segment AFTER INSERT ON transcript_segments BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (NEW.meeting_id,
    COALESCE((SELECT started_at_ms FROM meetings WHERE id = NEW.meeting_id) + NEW.at_ms, NEW.at_ms));
END;
CREATE TRIGGER IF NOT EXISTS queue_on_segment_gone AFTER DELETE ON transcript_segments BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (OLD.meeting_id,
    COALESCE((SELECT started_at_ms FROM meetings WHERE id = OLD.meeting_id) + OLD.at_ms, OLD.at_ms));
END;
CREATE TRIGGER IF NOT EXISTS queue_on_tip AFTER INSERT ON meeting_tips BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (NEW.meeting_id, NEW.at_ms);
END;
CREATE TRIGGER IF NOT EXISTS queue_on_tip_gone AFTER DELETE ON meeting_tips BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (OLD.meeting_id, OLD.at_ms);
END;
CREATE TRIGGER IF NOT EXISTS queue_on_message AFTER INSERT ON meeting_messages BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (NEW.meeting_id, NEW.at_ms);
END;
CREATE TRIGGER IF NOT EXISTS queue_on_message_gone AFTER DELETE ON meeting_messages BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (OLD.meeting_id, OLD.at_ms);
END;
)sql";

// The guest triggers read the meeting's start: a guest of a meeting without a row fails
// its write (NULL time), on purpose.
constexpr std::string_view GUEST_ADDED_TRIGGER = R"sql(
CREATE TRIGGER IF NOT EXISTS queue_on_guest AFTER INSERT ON meeting_guests BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms)
    VALUES (NEW.meeting_id, (SELECT started_at_ms FROM meetings WHERE id = NEW.meeting_id));
END;
)sql";
constexpr std::string_view GUEST_GONE_TRIGGER = R"sql(
CREATE TRIGGER IF NOT EXISTS queue_on_guest_gone AFTER DELETE ON meeting_guests BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms)
    VALUES (OLD.meeting_id, (SELECT started_at_ms FROM meetings WHERE id = OLD.meeting_id));
END;
)sql";

constexpr std::string_view GROUP_COLUMNS =
    "(id TEXT PRIMARY KEY, project_id TEXT, name TEXT NOT NULL, icon TEXT, color TEXT, context TEXT)";

std::string core_schema() {
    std::string s = R"sql(
CREATE TABLE IF NOT EXISTS meetings (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', started_at_ms INTEGER NOT NULL, notes TEXT NOT NULL DEFAULT '', attendees TEXT NOT NULL DEFAULT '[]', calendar_event_id TEXT);
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS transcript_segments (id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, source TEXT NOT NULL, at_ms INTEGER NOT NULL, text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS transcript_by_meeting ON transcript_segments (meeting_id, at_ms, id);
CREATE TABLE IF NOT EXISTS meeting_recaps (meeting_id TEXT PRIMARY KEY, source_id TEXT NOT NULL, summary TEXT NOT NULL DEFAULT '', items TEXT NOT NULL DEFAULT '[]', created_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS meeting_guests (meeting_id TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL, side TEXT NOT NULL DEFAULT 'client', PRIMARY KEY (meeting_id, id));
CREATE TABLE IF NOT EXISTS meeting_voice_hints (meeting_id TEXT NOT NULL, label TEXT NOT NULL, hint TEXT NOT NULL, PRIMARY KEY (meeting_id, label));
CREATE TABLE IF NOT EXISTS meeting_speakers (meeting_id TEXT NOT NULL, label TEXT NOT NULL, person_id TEXT, name TEXT NOT NULL, PRIMARY KEY (meeting_id, label));
DROP TABLE IF EXISTS meeting_costs;
CREATE TABLE IF NOT EXISTS meeting_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, role TEXT NOT NULL, text TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS messages_by_meeting ON meeting_messages (meeting_id, id);
CREATE TABLE IF NOT EXISTS clients (id TEXT PRIMARY KEY, name TEXT NOT NULL, logo TEXT, context TEXT, city TEXT, state TEXT, active INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, client_id TEXT NOT NULL, title TEXT NOT NULL, context TEXT, start_date TEXT, end_date TEXT, done INTEGER NOT NULL DEFAULT 0, role TEXT);
CREATE INDEX IF NOT EXISTS projects_by_client ON projects (client_id);
CREATE TABLE IF NOT EXISTS project_people (project_id TEXT NOT NULL, person_id TEXT NOT NULL, side TEXT NOT NULL, name TEXT NOT NULL, email TEXT, job_title TEXT, role TEXT, active INTEGER NOT NULL DEFAULT 1, PRIMARY KEY (project_id, side, person_id));
CREATE INDEX IF NOT EXISTS people_by_project ON project_people (project_id);
)sql";
    s += "CREATE TABLE IF NOT EXISTS meeting_groups ";
    s += GROUP_COLUMNS;
    s += R"sql(;
CREATE INDEX IF NOT EXISTS idx_meeting_groups_project ON meeting_groups (project_id);
CREATE TABLE IF NOT EXISTS meeting_types (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, context TEXT NOT NULL DEFAULT '', best_practices TEXT NOT NULL DEFAULT '', copilot_prompt TEXT NOT NULL DEFAULT '', icon TEXT, color TEXT, sections TEXT NOT NULL DEFAULT '[]', active INTEGER NOT NULL DEFAULT 1, sort INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS types_by_parent ON meeting_types (parent_id);
CREATE TABLE IF NOT EXISTS meeting_tips (id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, kind TEXT NOT NULL, severity TEXT NOT NULL, text TEXT NOT NULL, moment TEXT, at_ms INTEGER NOT NULL, answer TEXT);
CREATE INDEX IF NOT EXISTS tips_by_meeting ON meeting_tips (meeting_id, id);
CREATE TABLE IF NOT EXISTS stt_sessions (id TEXT PRIMARY KEY, meeting_id TEXT NOT NULL, channel TEXT NOT NULL, usd_per_hour REAL NOT NULL DEFAULT 0, opened_at_ms INTEGER NOT NULL, closed_at_ms INTEGER);
CREATE INDEX IF NOT EXISTS sessions_open ON stt_sessions (closed_at_ms);
CREATE TABLE IF NOT EXISTS sync_queue (meeting_id TEXT PRIMARY KEY, queued_at_ms INTEGER NOT NULL, refused_at_ms INTEGER, refusals INTEGER NOT NULL DEFAULT 0);
)sql";
    s += QUEUE_TRIGGERS;
    s += GUEST_ADDED_TRIGGER;
    s += GUEST_GONE_TRIGGER;
    s += R"sql(
CREATE INDEX IF NOT EXISTS meetings_keyset ON meetings (started_at_ms DESC, id DESC);
DROP INDEX IF EXISTS meetings_started_at;
CREATE INDEX IF NOT EXISTS meetings_calendar_event ON meetings (calendar_event_id);
)sql";
    return s;
}

struct ColumnMigration {
    std::string_view table, column, type, then;
};

constexpr ColumnMigration COLUMN_MIGRATIONS[] = {
    {"meetings", "enhanced_notes", "TEXT NOT NULL DEFAULT ''", {}},
    {"meetings", "enhanced_at_ms", "INTEGER", {}},
    {"transcript_segments", "speaker", "TEXT", {}},
    {"transcript_segments", "speaker_label", "TEXT", {}},
    {"meetings", "project_id", "TEXT", {}},
    {"meetings", "meeting_type_id", "TEXT", {}},
    {"meetings", "group_id", "TEXT", {}},
    {"meetings", "classificacao_oculta", "INTEGER NOT NULL DEFAULT 0", {}},
    {"meetings", "shared_notes", "TEXT NOT NULL DEFAULT ''", {}},
    {"meetings", "live_meeting_id", "TEXT",
     "CREATE INDEX IF NOT EXISTS meetings_live_room ON meetings(live_meeting_id);"},
    {"meetings", "meeting_key", "TEXT", {}},
    {"transcript_segments", "room_seq", "INTEGER",
     "CREATE INDEX IF NOT EXISTS segments_room_seq ON transcript_segments(meeting_id, room_seq);"},
    {"meeting_recaps", "basis", "TEXT", {}},
    {"sync_queue", "refused_at_ms", "INTEGER", {}},
    {"sync_queue", "refusals", "INTEGER NOT NULL DEFAULT 0", {}},
    {"meeting_types", "icon", "TEXT", {}},
    {"meeting_types", "color", "TEXT", {}},
    {"meeting_types", "sections", "TEXT NOT NULL DEFAULT '[]'", {}},
    {"meeting_tips", "moment", "TEXT", {}},
    {"meetings", "present_people", "TEXT", {}},
    {"project_people", "image", "TEXT", {}},
    {"meeting_guests", "email", "TEXT", {}},
    {"meeting_guests", "image", "TEXT", {}},
    {"meetings", "shared_note_state", "BLOB", {}},
    {"meeting_groups", "context", "TEXT", {}},
};

} // namespace

void drop_old_triggers(Conn& c) {
    for (std::string_view name : {"queue_on_meeting", "queue_on_meeting_new", "queue_on_segment",
                                  "queue_on_segment_gone", "queue_on_tip", "queue_on_tip_gone", "queue_on_message",
                                  "queue_on_message_gone", "queue_on_cost"}) {
        c.exec("DROP TRIGGER IF EXISTS " + std::string(name) + ";");
    }
}

namespace {

// `text` (what follows a '(') split at its commas outside quotes and nested parentheses, up
// to the ')' that closes it; `close` gets that one's position (npos when nothing closes it).
std::vector<std::string_view> list_items(std::string_view text, std::size_t& close) {
    std::vector<std::string_view> out;
    std::size_t depth = 0, start = 0;
    char quote = 0;
    close = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')' && depth > 0) {
            --depth;
        } else if (ch == ')' || (ch == ',' && depth == 0)) {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
            if (ch == ')') {
                close = i;
                break;
            }
        }
    }
    return out;
}

std::string_view leading_word(std::string_view item) {
    const auto b = item.find_first_not_of(" \t\n");
    if (b == std::string_view::npos) return {};
    item.remove_prefix(b);
    return item.substr(0, item.find_first_of(" \t\n("));
}

// The main schema with the columns later versions added written into their tables' CREATE
// TABLE where the upgrades would put them (after the last column, before the table's
// constraints, as ALTER TABLE ADD COLUMN does): a table made now gets them at once, instead
// of one ALTER TABLE each, every one of which has SQLite read the whole schema again (most
// of a new store's set-up). A table that already exists is left to the upgrades, which add
// what it lacks the same way, so new and upgraded stores have the same schema.
std::string with_new_columns(std::string sql) {
    static constexpr std::string_view CONSTRAINTS[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
    for (const auto& m : COLUMN_MIGRATIONS) {
        const std::string head = "CREATE TABLE IF NOT EXISTS " + std::string(m.table) + " (";
        const auto at = sql.find(head);
        if (at == std::string::npos) continue;
        const std::string_view list = std::string_view(sql).substr(at + head.size());
        std::size_t where = 0;
        const auto items = list_items(list, where);
        if (where == std::string_view::npos) continue;
        bool declared = false;
        for (auto item : items) {
            const auto word = leading_word(item);
            if (item.data() > list.data() &&
                std::find(std::begin(CONSTRAINTS), std::end(CONSTRAINTS), word) != std::end(CONSTRAINTS)) {
                where = static_cast<std::size_t>(item.data() - list.data()) - 1; // the comma before it
                break;
            }
            declared = declared || word == m.column;
        }
        if (declared) continue;
        sql.insert(at + head.size() + where, ", " + std::string(m.column) + " " + std::string(m.type));
    }
    return sql;
}

} // namespace

void create_core_schema(Conn& c) { c.exec(with_new_columns(core_schema())); }

void ensure_column(Conn& c, std::string_view table, std::string_view column, std::string_view type) {
    auto st = c.prepare("PRAGMA table_info(" + std::string(table) + ")");
    while (st.step()) {
        if (st.text_view(1) == column) return;
    }
    c.exec("ALTER TABLE " + std::string(table) + " ADD COLUMN " + std::string(column) + " " + std::string(type));
}

void migrate_columns(Conn& c) {
    for (const auto& m : COLUMN_MIGRATIONS) {
        ensure_column(c, m.table, m.column, m.type);
        if (!m.then.empty()) c.exec(m.then);
    }
    // Every open looks for speaker names still waiting for a label; without this (almost
    // always empty) index that look reads the whole transcript table.
    c.exec("CREATE INDEX IF NOT EXISTS segments_unlabelled ON transcript_segments (meeting_id)"
           " WHERE speaker IS NOT NULL AND speaker_label IS NULL;");
    // The upload reads a meeting's segments in id order, a batch at a time, from where the
    // server's mark stands.
    c.exec("CREATE INDEX IF NOT EXISTS transcript_by_meeting_id ON transcript_segments (meeting_id, id);");
    // The meeting list filtered by project, group or type reads these in its own order
    // (start time, then id, both descending), and the live-room join finds a meeting by
    // its key.
    c.exec("CREATE INDEX IF NOT EXISTS meetings_by_project ON meetings (project_id, started_at_ms DESC, id DESC);\n"
           "CREATE INDEX IF NOT EXISTS meetings_by_group ON meetings (group_id, started_at_ms DESC, id DESC);\n"
           "CREATE INDEX IF NOT EXISTS meetings_by_type ON meetings (meeting_type_id, started_at_ms DESC, id DESC);\n"
           "CREATE INDEX IF NOT EXISTS meetings_by_key ON meetings (meeting_key);");
}

void rebuild_groups_table(Conn& c) {
    bool not_null = false;
    {
        auto st = c.prepare("PRAGMA table_info(meeting_groups)");
        while (st.step()) {
            if (st.text_view(1) == "project_id") not_null = st.int64(3) == 1;
        }
    }
    if (!not_null) return;
    // A savepoint: all or nothing on its own, and inside the open sequence's transaction.
    std::string script = "SAVEPOINT refazer_grupos;\nCREATE TABLE meeting_groups_novo ";
    script += GROUP_COLUMNS;
    script += ";\n"
              "INSERT INTO meeting_groups_novo (id, project_id, name, icon, color, context)"
              " SELECT id, project_id, name, icon, color, context FROM meeting_groups;\n"
              "DROP TABLE meeting_groups;\n"
              "ALTER TABLE meeting_groups_novo RENAME TO meeting_groups;\n"
              "CREATE INDEX IF NOT EXISTS idx_meeting_groups_project ON meeting_groups (project_id);\n"
              "RELEASE refazer_grupos;";
    c.exec(script);
}

std::string voice_label(std::int64_t n) {
    if (n < 0) n = 0;
    std::string out;
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    while (n >= 26) {
        n = n / 26 - 1;
        out.insert(out.begin(), static_cast<char>('A' + n % 26));
    }
    return out;
}

std::int64_t migrate_speaker_labels(Conn& c, std::optional<std::string_view> meeting_id) {
    std::vector<std::string> meetings;
    if (meeting_id) {
        meetings.emplace_back(*meeting_id);
    } else {
        auto st = c.prepare("SELECT DISTINCT meeting_id FROM transcript_segments"
                            " WHERE speaker IS NOT NULL AND speaker_label IS NULL");
        while (st.step()) meetings.push_back(st.text(0));
    }
    std::int64_t total = 0;
    for (const auto& meeting : meetings) {
        std::vector<std::string> names;
        {
            auto st = c.query("SELECT speaker FROM transcript_segments"
                              " WHERE meeting_id = ?1 AND speaker IS NOT NULL AND speaker_label IS NULL"
                              " GROUP BY speaker ORDER BY MIN(at_ms), MIN(id)",
                              meeting);
            while (st.step()) names.push_back(st.text(0));
        }
        if (names.empty()) continue;
        std::vector<std::string> used;
        {
            auto st = c.query("SELECT DISTINCT speaker_label FROM transcript_segments"
                              " WHERE meeting_id = ?1 AND speaker_label IS NOT NULL",
                              meeting);
            while (st.step()) used.push_back(st.text(0));
        }
        auto in_use = [&](const std::string& l) { return std::find(used.begin(), used.end(), l) != used.end(); };
        std::int64_t counter = 0;
        auto relabel = c.prepare("UPDATE transcript_segments SET speaker_label = ?3, speaker = NULL"
                                 " WHERE meeting_id = ?1 AND speaker = ?2 AND speaker_label IS NULL");
        auto hint = c.prepare("INSERT OR REPLACE INTO meeting_voice_hints (meeting_id, label, hint) VALUES (?1, ?2, ?3)");
        for (const auto& name : names) {
            std::string label = voice_label(counter++);
            while (in_use(label)) label = voice_label(counter++);
            relabel.reset().bind_all(meeting, name, label).run();
            total += c.changes();
            hint.reset().bind_all(meeting, label, name).run();
        }
    }
    return total;
}

void delete_orphans(Conn& c) {
    auto version = c.query_int("PRAGMA user_version");
    if (version && *version > 0) return;
    std::int64_t total = 0;
    for (std::string_view table : MEETING_TABLES) {
        const std::string del =
            "DELETE FROM " + std::string(table) + " WHERE meeting_id NOT IN (SELECT id FROM meetings)";
        std::int64_t removed = 0;
        if (table == "meeting_guests") {
            // The guest-gone trigger reads the meeting's start, which an orphan does not
            // have: set it aside while the orphans go, then put it back unchanged.
            c.exec("DROP TRIGGER IF EXISTS queue_on_guest_gone;");
            try {
                removed = c.run(del);
            } catch (...) {
                c.exec(GUEST_GONE_TRIGGER);
                throw;
            }
            c.exec(GUEST_GONE_TRIGGER);
        } else {
            removed = c.run(del);
        }
        if (removed > 0) {
            log::info("storage", "órfãos de reunião apagados", {{"tabela", table}, {"linhas", removed}});
            total += removed;
        }
    }
    if (total > 0) log::info("storage", "limpeza de órfãos concluída", {{"total", total}});
    c.exec("PRAGMA user_version = 1");
}

void reindex_search(Conn& c) {
    const auto version = c.query_int("PRAGMA user_version").value_or(0);
    if (version >= SCHEMA_VERSION) return;
    Transaction tx(c);
    // Version 2: the documents in their kinds' id ranges. Version 3: the meeting text index
    // with its trigram list (a version 2 database fills it anew).
    if (version < 2) fulltext::rebuild_documents(c);
    meeting_index::fill(c);
    c.exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION));
    tx.commit();
}

// ---------------------------------------------------------------- local tables

void create_folder_table(Conn& c, std::string_view table) {
    const std::string t(table);
    c.exec("CREATE TABLE IF NOT EXISTS " + t +
           " (id TEXT PRIMARY KEY, parent_id TEXT, name TEXT NOT NULL, created_at_ms INTEGER NOT NULL,"
           " updated_at_ms INTEGER NOT NULL);\n"
           "CREATE INDEX IF NOT EXISTS " +
           t + "_parent ON " + t + " (parent_id);");
}

void create_notebook_tables(Conn& c) {
    create_folder_table(c, "notebook_folders");
    c.exec("CREATE TABLE IF NOT EXISTS notebook_notes (id TEXT PRIMARY KEY, folder_id TEXT,"
           " title TEXT NOT NULL DEFAULT '', body TEXT NOT NULL DEFAULT '', created_at_ms INTEGER NOT NULL,"
           " updated_at_ms INTEGER NOT NULL);\n"
           "CREATE INDEX IF NOT EXISTS notebook_notes_folder ON notebook_notes (folder_id);");
}

void create_chat_tables(Conn& c) {
    create_folder_table(c, "chat_folders");
    c.exec(R"sql(
CREATE TABLE IF NOT EXISTS chats (id TEXT PRIMARY KEY, folder_id TEXT, title TEXT NOT NULL DEFAULT '', created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS chats_folder ON chats (folder_id);
CREATE TABLE IF NOT EXISTS chat_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id TEXT NOT NULL, role TEXT NOT NULL, text TEXT NOT NULL, at_ms INTEGER NOT NULL, sources TEXT);
CREATE INDEX IF NOT EXISTS chat_messages_chat ON chat_messages (chat_id, id);
CREATE TABLE IF NOT EXISTS chat_images (id INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL, name TEXT NOT NULL, mime TEXT NOT NULL, bytes BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS chat_images_message ON chat_images (message_id);
CREATE TABLE IF NOT EXISTS chat_files (id INTEGER PRIMARY KEY AUTOINCREMENT, message_id INTEGER NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, mime TEXT NOT NULL, size INTEGER NOT NULL, text TEXT NOT NULL, cut INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS chat_files_message ON chat_files (message_id);
)sql");
    ensure_column(c, "chat_messages", "sources", "TEXT");
}

std::int64_t delete_chat_messages(Conn& c, std::string_view chat_id) {
    c.run("DELETE FROM chat_images WHERE message_id IN (SELECT id FROM chat_messages WHERE chat_id = ?1)", chat_id);
    c.run("DELETE FROM chat_files WHERE message_id IN (SELECT id FROM chat_messages WHERE chat_id = ?1)", chat_id);
    return c.run("DELETE FROM chat_messages WHERE chat_id = ?1", chat_id);
}

void create_board_tables(Conn& c) {
    c.exec(R"sql(
CREATE TABLE IF NOT EXISTS whiteboards (id TEXT PRIMARY KEY, elements TEXT NOT NULL, updated_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS whiteboard_snapshots (id TEXT PRIMARY KEY, owner_kind TEXT NOT NULL, owner_id TEXT NOT NULL, texto TEXT NOT NULL, imagem BLOB, updated_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS kanbans (id TEXT PRIMARY KEY, state BLOB NOT NULL, updated_at_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS whiteboard_files (whiteboard_id TEXT NOT NULL, file_id TEXT NOT NULL, mime TEXT NOT NULL, bytes BLOB NOT NULL, created_at_ms INTEGER NOT NULL, PRIMARY KEY (whiteboard_id, file_id));
)sql");
}

void create_board_folder_tables(Conn& c) {
    create_folder_table(c, "board_folders");
    c.exec("CREATE TABLE IF NOT EXISTS board_places (id TEXT PRIMARY KEY, folder_id TEXT);\n"
           "CREATE INDEX IF NOT EXISTS board_places_folder ON board_places (folder_id);");
}

void create_plugin_data_table(Conn& c) {
    c.exec("CREATE TABLE IF NOT EXISTS plugin_dados (plugin TEXT NOT NULL, chave TEXT NOT NULL,"
           " valor TEXT NOT NULL, updated_at_ms INTEGER NOT NULL, PRIMARY KEY (plugin, chave));");
}

void create_plugin_note_tables(Conn& c) {
    c.exec("CREATE TABLE IF NOT EXISTS plugin_notas (plugin TEXT NOT NULL, nota_id TEXT NOT NULL,"
           " created_at_ms INTEGER NOT NULL, PRIMARY KEY (plugin, nota_id));\n"
           "CREATE TABLE IF NOT EXISTS plugin_notas_lidas (plugin TEXT NOT NULL, nota_id TEXT NOT NULL,"
           " created_at_ms INTEGER NOT NULL, PRIMARY KEY (plugin, nota_id));");
}

bool plugin_created_note(Conn& c, std::string_view plugin, std::string_view note_id) {
    return c.exists("SELECT 1 FROM plugin_notas WHERE plugin = ?1 AND nota_id = ?2", plugin, note_id);
}

} // namespace zel::storage
