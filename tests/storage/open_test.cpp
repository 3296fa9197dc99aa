// Opening the store: a new database, a second open of the same file, and databases
// written by older versions of the program.
#include "support.hpp"

#include "storage/schema.hpp"

#include <sys/stat.h>

#include <fstream>

namespace zel::storage::testing {
namespace {

// Opens stores on new, damaged, older and newer files and checks the schema, the rows and the file
// itself afterwards. Most tests prepare a file in an inner scope, through a store or a raw
// connection that skips the opening sequence, close it, and then open it as the program would. The
// schema of a new store, taken here, is the measure for the upgraded, temporary and in-memory
// ones. Closing before the next step matters: it settles the write-ahead log, whose size some
// tests use to tell whether an open wrote anything.
Schema fresh_schema() {
    TempDir dir;
    auto store = open_ok(dir.path());
    return sql(*store, [](Conn& c) { return schema_of(c); });
}

// Masks off the file type bits that st_mode also carries; with them a directory would never equal
// 0700.
mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Neither a nor b exists beforehand, so opening has to create the whole path. The parent it makes
// on the way must be as private as the last directory.
TEST(StoreOpen, NewDirectoryGetsPrivateFileAndTheWholeSchema) {
    TempDir tmp;
    const auto dir = tmp.path() / "a" / "b";
    auto store = open_ok(dir);

    EXPECT_EQ(store->file(), dir / "zel.db");
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(tmp.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "zel.db"), 0600u);

    // Asked on the store's own connection, because recursive_triggers and busy_timeout belong to a
    // connection and not to the file; another connection would answer with its own settings.
    sql(*store, [](Conn& c) {
        auto mode = c.prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.text(0), "wal");
        EXPECT_EQ(c.query_int("PRAGMA user_version"), SCHEMA_VERSION); // the newest this program knows
        // While this is off, SQLite runs no delete triggers for the rows that a REPLACE pushes
        // out. Turning it on would change what the triggers do on such writes.
        EXPECT_EQ(c.query_int("PRAGMA recursive_triggers"), 0);
        // In milliseconds: how long a statement waits for another connection's lock before it
        // fails as busy.
        EXPECT_EQ(c.query_int("PRAGMA busy_timeout"), 5000);
    });
    // The write-ahead log takes the database file's mode.
    sql(*store, [](Conn& c) { c.run("INSERT INTO settings (key, value) VALUES ('a', 'b')"); });
    EXPECT_EQ(mode_of(dir / "zel.db-wal"), 0600u);

    // The tables, indexes and triggers that must exist. The loop below looks each one up by type
    // and name, so an object missing from this list goes unnoticed; add new ones here.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"table", "meetings"}, {"table", "settings"}, {"table", "transcript_segments"},
        {"table", "meeting_recaps"}, {"table", "meeting_guests"}, {"table", "meeting_voice_hints"},
        {"table", "meeting_speakers"}, {"table", "meeting_messages"}, {"table", "clients"},
        {"table", "projects"}, {"table", "project_people"}, {"table", "meeting_groups"},
        {"table", "meeting_types"}, {"table", "meeting_tips"}, {"table", "stt_sessions"},
        {"table", "sync_queue"}, {"table", "notebook_folders"}, {"table", "notebook_notes"},
        {"table", "chat_folders"}, {"table", "chats"}, {"table", "chat_messages"}, {"table", "chat_images"},
        {"table", "chat_files"}, {"table", "whiteboards"}, {"table", "whiteboard_snapshots"},
        {"table", "kanbans"}, {"table", "whiteboard_files"}, {"table", "board_folders"},
        {"table", "board_places"}, {"table", "plugin_dados"}, {"table", "plugin_notas"},
        {"table", "plugin_notas_lidas"}, {"table", "busca_ids"}, {"table", "busca_transcricao"},
        {"table", "busca_documentos"},
        {"index", "meetings_keyset"}, {"index", "meetings_calendar_event"}, {"index", "meetings_live_room"},
        {"index", "transcript_by_meeting"}, {"index", "segments_room_seq"}, {"index", "segments_unlabelled"},
        {"index", "messages_by_meeting"},
        {"index", "projects_by_client"}, {"index", "people_by_project"}, {"index", "idx_meeting_groups_project"},
        {"index", "types_by_parent"}, {"index", "tips_by_meeting"}, {"index", "sessions_open"},
        {"index", "notebook_folders_parent"}, {"index", "notebook_notes_folder"}, {"index", "chat_folders_parent"},
        {"index", "chats_folder"}, {"index", "chat_messages_chat"}, {"index", "chat_images_message"},
        {"index", "chat_files_message"}, {"index", "board_folders_parent"}, {"index", "board_places_folder"},
        {"trigger", "queue_on_meeting"}, {"trigger", "queue_on_meeting_new"}, {"trigger", "queue_on_segment"},
        {"trigger", "queue_on_segment_gone"}, {"trigger", "queue_on_tip"}, {"trigger", "queue_on_tip_gone"},
        {"trigger", "queue_on_message"}, {"trigger", "queue_on_message_gone"}, {"trigger", "queue_on_guest"},
        {"trigger", "queue_on_guest_gone"}, {"trigger", "busca_segmento_novo"}, {"trigger", "busca_segmento_mudou"},
        {"trigger", "busca_segmento_saiu"}, {"trigger", "busca_reuniao_nova"}, {"trigger", "busca_reuniao_mudou"},
        {"trigger", "busca_reuniao_saiu"}, {"trigger", "busca_nota_nova"}, {"trigger", "busca_nota_mudou"},
        {"trigger", "busca_nota_saiu"}, {"trigger", "busca_lousa_nova"}, {"trigger", "busca_lousa_mudou"},
        {"trigger", "busca_lousa_saiu"}, {"trigger", "busca_chat_nova"}, {"trigger", "busca_chat_saiu"},
    };
    sql(*store, [&](Conn& c) {
        for (const auto& [type, name] : expected) {
            EXPECT_TRUE(c.exists("SELECT 1 FROM sqlite_master WHERE type = ?1 AND name = ?2", type, name))
                << type << " " << name;
        }
        // Names that older databases carried and a new one must not have. The old-database text
        // further down still creates the cost table, the start-time index and the cost trigger, so
        // the upgrade has something to remove.
        EXPECT_FALSE(c.exists("SELECT 1 FROM sqlite_master WHERE name IN ('meeting_costs', 'meetings_started_at', "
                              "'queue_on_cost', 'meeting_groups_novo')"));
        // A new database holds no rows, the search index included.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_ids"), 0);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_documentos"), 0);
    });

    // Column order of a new meetings table: the later columns in the order they were added.
    std::vector<std::string> columns;
    // Field 1 of a table_info row is the column's name, and the rows come in the order of the
    // columns.
    sql(*store, [&](Conn& c) {
        auto st = c.prepare("PRAGMA table_info(meetings)");
        while (st.step()) columns.push_back(st.text(1));
    });
    // Compared as a whole, so a missing, extra or moved column fails. A new column belongs at the
    // end, where adding it to an existing table would also put it.
    EXPECT_EQ(columns, (std::vector<std::string>{"id", "title", "started_at_ms", "notes", "attendees",
                                                 "calendar_event_id", "enhanced_notes", "enhanced_at_ms",
                                                 "project_id", "meeting_type_id", "group_id", "classificacao_oculta",
                                                 "shared_notes", "live_meeting_id", "meeting_key", "present_people",
                                                 "shared_note_state"}));
}

// Fills a store, closes it and opens it again. The second open must leave the schema equal and
// must neither index the rows a second time nor queue the meeting again.
TEST(StoreOpen, SecondOpenChangesNeitherSchemaNorRows) {
    TempDir dir;
    Schema first;
    {
        // This store closes at the end of the inner scope. When its last connection goes, SQLite
        // moves the log into the database and removes it, so the log size checked after the second
        // open counts that open's writes alone.
        auto store = open_ok(dir.path());
        sql(*store, [&](Conn& c) {
            c.run("INSERT INTO meetings (id, title, started_at_ms, notes) VALUES ('m1', 'Título', 1000, 'nota')");
            c.run("INSERT INTO transcript_segments (meeting_id, source, at_ms, text) VALUES ('m1', 'me', 5, 'olá')");
            c.run("INSERT INTO chats (id, title, created_at_ms, updated_at_ms) VALUES ('c1', 't', 1, 1)");
            c.run("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES ('c1', 'user', 'oi', 1)");
            // The inserts above queued the meeting through the triggers. With the queue emptied,
            // any row found in it after the second open was put there by opening.
            c.run("DELETE FROM sync_queue");
            first = schema_of(c);
        });
    }
    auto store = open_ok(dir.path());
    // The same program opens it again with nothing changed since: it runs none of the
    // sequence and writes nothing, so the write-ahead log is still empty.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "zel.db-wal"), 0u);
    sql(*store, [&](Conn& c) {
        EXPECT_EQ(schema_of(c), first);
        // Two documents for the meeting, its notes and its shared notes, and one for the chat
        // message. The segment is indexed in a table of its own. Indexing again would raise these
        // counts.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_ids"), 3);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_documentos"), 3);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM sync_queue"), 0);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM meeting_voice_hints"), 0);
        // The triggers work after such an open.
        c.run("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES ('c1', 'user', 'depois', 2)");
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_documentos WHERE busca_documentos MATCH 'depois'"), 1);
    });
}

// The whole sequence runs again when the schema changed since this program ran it (an
// outside tool dropped a trigger or a table: both come back) or another program ran it
// last (another build, which may have made other triggers).
TEST(StoreOpen, TheSequenceRunsAgainWhenTheSchemaOrTheProgramChanged) {
    // outside is the change made to the closed file, and check a query that must count exactly 1
    // once the store has opened it again.
    struct Case {
        const char* name;
        const char* outside;
        const char* check;
    };
    const Case cases[] = {
        {"a dropped trigger", "DROP TRIGGER busca_nota_nova",
         "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'busca_nota_nova'"},
        {"a dropped table", "DROP TABLE plugin_notas_lidas",
         "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'plugin_notas_lidas'"},
        {"another program", "UPDATE schema_check SET program = 'another build'",
         "SELECT COUNT(*) FROM schema_check WHERE program <> 'another build'"},
        {"no mark", "DELETE FROM schema_check", "SELECT COUNT(*) FROM schema_check"},
    };
    // Each case takes three steps: open and close to get a complete file, change it through a raw
    // connection, then open it again. A new directory for each keeps one case's change out of the
    // next.
    for (const auto& k : cases) {
        TempDir dir;
        // reset closes the store at once, so the raw connection below has the file to itself.
        open_ok(dir.path()).reset();
        {
            RawDb raw(dir.path() / "zel.db");
            raw.exec(k.outside);
        }
        {
            auto store = open_ok(dir.path());
            // It ran and committed.
            EXPECT_GT(std::filesystem::file_size(dir.path() / "zel.db-wal"), 0u) << k.name;
        }
        RawDb raw(dir.path() / "zel.db");
        // Counted after the store has closed and through a raw connection, so what is seen is what
        // was saved in the file. For the last two cases it shows that the mark was written anew
        // with this program's name, as a single row.
        EXPECT_EQ(raw.count(k.check), 1) << k.name;
    }
}

TEST(StoreOpen, FailuresAreStorageOpen) {
    TempDir tmp;
    // A file where the directory should be.
    { std::ofstream(tmp.path() / "file") << "x"; }
    // The path names a plain file, so the directory for the database cannot be made or used.
    auto r = Store::open(tmp.path() / "file");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::Open);
    // A file that is not a database.
    std::filesystem::create_directory(tmp.path() / "d");
    { std::ofstream(tmp.path() / "d" / "zel.db") << std::string(4096, 'x'); }
    // Here the directory is fine and the fault is in zel.db: 4096 bytes of x, without the header
    // by which SQLite knows its files. Both kinds of failure give the same error.
    r = Store::open(tmp.path() / "d");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::Open);
}

// What a much older version of the program left behind: meetings with six columns,
// groups whose project was required, speaker names not yet turned into labels, rows of
// a meeting deleted without its children, an obsolete cost table, index and trigger,
// and no version number.
constexpr const char* OLD_DATABASE = R"sql(
CREATE TABLE meetings (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT '', started_at_ms INTEGER NOT NULL, notes TEXT NOT NULL DEFAULT '', attendees TEXT NOT NULL DEFAULT '[]', calendar_event_id TEXT);
CREATE INDEX meetings_started_at ON meetings (started_at_ms);
CREATE TABLE transcript_segments (id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, source TEXT NOT NULL, at_ms INTEGER NOT NULL, text TEXT NOT NULL, speaker TEXT);
CREATE TABLE meeting_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, role TEXT NOT NULL, text TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE TABLE meeting_tips (id INTEGER PRIMARY KEY AUTOINCREMENT, meeting_id TEXT NOT NULL, kind TEXT NOT NULL, severity TEXT NOT NULL, text TEXT NOT NULL, moment TEXT, at_ms INTEGER NOT NULL, answer TEXT);
CREATE TABLE meeting_guests (meeting_id TEXT NOT NULL, id TEXT NOT NULL, name TEXT NOT NULL, side TEXT NOT NULL DEFAULT 'client', PRIMARY KEY (meeting_id, id));
CREATE TABLE meeting_groups (id TEXT PRIMARY KEY, project_id TEXT NOT NULL, name TEXT NOT NULL, icon TEXT, color TEXT);
CREATE TABLE sync_queue (meeting_id TEXT PRIMARY KEY, queued_at_ms INTEGER NOT NULL);
CREATE TABLE chats (id TEXT PRIMARY KEY, folder_id TEXT, title TEXT NOT NULL DEFAULT '', created_at_ms INTEGER NOT NULL, updated_at_ms INTEGER NOT NULL);
CREATE TABLE chat_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, chat_id TEXT NOT NULL, role TEXT NOT NULL, text TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE TABLE meeting_costs (meeting_id TEXT PRIMARY KEY, usd REAL);
CREATE TRIGGER queue_on_cost AFTER INSERT ON meeting_costs BEGIN
  INSERT OR REPLACE INTO sync_queue (meeting_id, queued_at_ms) VALUES (NEW.meeting_id, 0);
END;
CREATE TRIGGER queue_on_segment AFTER INSERT ON transcript_segments BEGIN
  INSERT OR REPLACE INTO sync_queue VALUES (NEW.meeting_id, 0);
END;

INSERT INTO meetings (id, title, started_at_ms, notes) VALUES ('m1', 'Reunião de orçamento', 1700000000000, 'Decisões');
INSERT INTO transcript_segments (meeting_id, source, at_ms, text, speaker) VALUES
  ('m1', 'them', 5000, 'Começamos pelo orçamento', 'Bruno'),
  ('m1', 'them', 10000, 'Concordo', 'Ana'),
  ('m1', 'them', 20000, 'Próximo ponto', 'Ana'),
  ('gone', 'me', 1, 'texto perdido', NULL);
INSERT INTO meeting_messages (meeting_id, role, text, at_ms) VALUES ('gone', 'user', 'q', 1), ('m1', 'user', 'p', 2);
INSERT INTO meeting_tips (meeting_id, kind, severity, text, at_ms) VALUES ('gone', 'k', 's', 't', 1);
INSERT INTO meeting_guests (meeting_id, id, name) VALUES ('gone', 'g1', 'Visitante'), ('m1', 'g2', 'Convidada');
INSERT INTO meeting_groups (id, project_id, name) VALUES ('g1', 'p1', 'Comitê'), ('g2', 'p2', 'Diretoria');
INSERT INTO chats (id, title, created_at_ms, updated_at_ms) VALUES ('c1', 'Conversa', 1, 1);
INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES ('c1', 'user', 'pergunta sobre orçamento', 1);
DELETE FROM sync_queue;
INSERT INTO sync_queue (meeting_id, queued_at_ms) VALUES ('gone', 1);
)sql";

// The file is made by the raw connection alone, so the store meets it for the first time in its
// old shape. The schema is compared first, then the rows that each step of the upgrade had to
// change, keep or remove.
TEST(StoreOpen, OldDatabaseIsBroughtToTheCurrentSchemaKeepingItsData) {
    TempDir dir;
    { RawDb(dir.path() / "zel.db").exec(OLD_DATABASE); }

    auto store = open_ok(dir.path());
    const Schema upgraded = sql(*store, [](Conn& c) { return schema_of(c); });
    // Equal to a new store's schema, so nothing obsolete is left and nothing is missing, whichever
    // way the database came to be.
    EXPECT_EQ(upgraded, fresh_schema());

    sql(*store, [](Conn& c) {
        // Existing rows take the defaults of the added columns.
        auto m = c.prepare("SELECT title, notes, enhanced_notes, shared_notes, classificacao_oculta, enhanced_at_ms,"
                           " project_id, present_people, shared_note_state FROM meetings WHERE id = 'm1'");
        ASSERT_TRUE(m.step());
        EXPECT_EQ(m.text(0), "Reunião de orçamento");
        EXPECT_EQ(m.text(1), "Decisões");
        EXPECT_EQ(m.text(2), "");
        EXPECT_EQ(m.text(3), "");
        EXPECT_EQ(m.int64(4), 0);
        // Columns 5 to 8 are enhanced_at_ms, project_id, present_people and shared_note_state.
        // They have no default, so an old row holds null in them and not an empty text or 0.
        for (int col = 5; col <= 8; ++col) EXPECT_TRUE(m.is_null(col)) << col;

        // Groups: project now optional, rows kept, index rebuilt.
        auto g = c.prepare("SELECT id, project_id, name, context FROM meeting_groups ORDER BY id");
        ASSERT_TRUE(g.step());
        EXPECT_EQ(g.text(0), "g1");
        EXPECT_EQ(g.text(1), "p1");
        EXPECT_EQ(g.text(2), "Comitê");
        // context is a column the old table did not have.
        EXPECT_TRUE(g.is_null(3));
        ASSERT_TRUE(g.step());
        EXPECT_EQ(g.text(0), "g2");
        // No third row: making the project optional copied each group once.
        EXPECT_FALSE(g.step());
        // The old table declared project_id NOT NULL and would refuse this row, so the insert
        // itself is the check that the rule is gone.
        c.run("INSERT INTO meeting_groups (id, project_id, name) VALUES ('geral', NULL, 'Geral')");

        // Speaker names became labels in order of first appearance, with hints.
        auto s = c.prepare("SELECT at_ms, speaker, speaker_label FROM transcript_segments"
                           " WHERE meeting_id = 'm1' ORDER BY at_ms");
        // Bruno speaks first, at 5000, and becomes A. Ana follows at 10000 and becomes B, and her
        // line at 20000 takes B again.
        std::vector<std::string> labels;
        while (s.step()) {
            // The name has moved to the hints, so the old column is emptied; otherwise a later
            // open could take it for a name still to be turned into a label.
            EXPECT_TRUE(s.is_null(1));
            labels.push_back(s.text(2));
        }
        EXPECT_EQ(labels, (std::vector<std::string>{"A", "B", "B"}));
        auto h = c.prepare("SELECT label, hint FROM meeting_voice_hints WHERE meeting_id = 'm1' ORDER BY label");
        ASSERT_TRUE(h.step());
        // Label and hint joined, so one comparison covers both: "A" and "Bruno".
        EXPECT_EQ(h.text(0) + h.text(1), "ABruno");
        ASSERT_TRUE(h.step());
        EXPECT_EQ(h.text(0) + h.text(1), "BAna");

        // The rows of the deleted meeting are gone, queue included; m1's stay.
        for (auto table : MEETING_TABLES) {
            // The table name cannot be a bound parameter, so it is put into the text; it comes
            // from the program's own list of tables that hold a meeting_id.
            EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM " + std::string(table) + " WHERE meeting_id = 'gone'"), 0)
                << table;
        }
        // The counterpart of the loop above: m1 had a row beside the orphan in the same two
        // tables, and the cleanup must leave it.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM meeting_guests WHERE meeting_id = 'm1'"), 1);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM meeting_messages WHERE meeting_id = 'm1'"), 1);
        EXPECT_EQ(c.query_int("PRAGMA user_version"), SCHEMA_VERSION);

        // The chat message gained `sources` and, like the rest, the search index.
        EXPECT_TRUE(c.exists("SELECT 1 FROM chat_messages WHERE sources IS NULL"));
        // The search word has no cedilla, yet it finds "orçamento": the index ignores accents. The
        // three are the meeting's two documents, which both hold its title, and the chat message.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_documentos WHERE busca_documentos MATCH 'orcamento'"), 3);
        // One of the four old segments says the word, "Começamos pelo orçamento".
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_transcricao WHERE busca_transcricao MATCH 'orcamento'"), 1);
    });

    // And the upgraded file opens again without change.
    store.reset();
    // A second open of the upgraded file must find nothing left to do; a step that is not safe to
    // repeat would show as a changed schema.
    auto again = open_ok(dir.path());
    EXPECT_EQ(sql(*again, [](Conn& c) { return schema_of(c); }), upgraded);
}

// Gives the file's exact bytes, so a test can show that it was not written to at all, which a
// comparison of schema or rows could not.
std::string bytes_of(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A database of a newer version of the program (copied from another machine, or left by a
// downgrade) is refused before anything is written, with a sentence that says why.
TEST(StoreOpen, NewerDatabaseIsRefusedUntouched) {
    TempDir tmp;
    const auto file = tmp.path() / "zel.db";
    {
        RawDb raw(file);
        raw.exec(OLD_DATABASE);
        // One above the newest version this program knows, the smallest difference that must be
        // refused. The tables are the old ones, so the version number alone decides.
        raw.exec("PRAGMA user_version = " + std::to_string(SCHEMA_VERSION + 1));
    }
    ::chmod(file.c_str(), 0600);
    // Read after the raw connection has closed, when its writes are in the file, and before the
    // open under test.
    const auto before = bytes_of(file);
    auto r = Store::open(tmp.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::TooNew);
    // The code is storage_open, so callers that go by the code treat it as a failed open. What
    // tells the user about the newer version is the text.
    EXPECT_EQ(code(r.error()), "storage_open");
    EXPECT_NE(text(r.error()).find("versão mais nova"), std::string_view::npos);
    EXPECT_EQ(bytes_of(file), before);
    // Switching to write-ahead logging changes the file's header and makes this log, so the
    // version has to be checked before the switch.
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "zel.db-wal"));
}

// The open sequence is one transaction: a step that fails late (here a notebook table of a
// foreign shape) leaves every earlier step undone, the dropped triggers included.
TEST(StoreOpen, AFailureMidwayLeavesTheFileAsItWas) {
    // Takes the schema before the failing open, compares it afterwards, and then shows that the
    // file is still good for a full upgrade.
    TempDir tmp;
    const auto file = tmp.path() / "zel.db";
    Schema before;
    {
        RawDb raw(file);
        raw.exec(OLD_DATABASE);
        // The table already exists under the right name but without most of its columns, so a
        // later step that relies on them fails.
        raw.exec("CREATE TABLE notebook_notes (id TEXT PRIMARY KEY, title TEXT);");
        before = schema_of(raw.conn());
    }
    auto r = Store::open(tmp.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), StorageError::Open);
    {
        RawDb raw(file);
        EXPECT_EQ(schema_of(raw.conn()), before);
        EXPECT_EQ(raw.count("PRAGMA user_version"), 0);
        // The three named segments of m1, Bruno once and Ana twice, still have their names. Had
        // the labelling step been kept, the column would be null.
        EXPECT_EQ(raw.count("SELECT COUNT(*) FROM transcript_segments WHERE speaker IS NOT NULL"), 3);
        // The orphan guest is back as well, so the cleanup of the deleted meeting was undone with
        // the rest.
        EXPECT_EQ(raw.count("SELECT COUNT(*) FROM meeting_guests WHERE meeting_id = 'gone'"), 1);
        {
            // "delete" is SQLite's default journal mode. The mode cannot be switched to
            // write-ahead logging inside a transaction, so undoing the sequence would not bring it
            // back; it must still be the default after a failed open.
            auto mode = raw.conn().prepare("PRAGMA journal_mode");
            ASSERT_TRUE(mode.step());
            EXPECT_EQ(mode.text(0), "delete");
        }
        // Removes the one obstacle and nothing else, so the open below starts from the same old
        // file.
        raw.exec("DROP TABLE notebook_notes;");
    }
    // Once the foreign table is gone, the same file opens and upgrades in full.
    auto store = open_ok(tmp.path());
    // The version, the removed cost trigger and the journal mode are the three things the failed
    // open had left as they were.
    sql(*store, [](Conn& c) {
        EXPECT_EQ(c.query_int("PRAGMA user_version"), SCHEMA_VERSION);
        EXPECT_FALSE(c.exists("SELECT 1 FROM sqlite_master WHERE name = 'queue_on_cost'"));
        auto mode = c.prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.step());
        EXPECT_EQ(mode.text(0), "wal");
    });
}

// The upgrade of an old file removes rows whose meeting is gone. A file that has already been
// through the sequence is not cleaned again, so a row for an unknown meeting stays.
TEST(StoreOpen, VersionOneKeepsOrphanRows) {
    TempDir dir;
    open_ok(dir.path()).reset();
    {
        RawDb raw(dir.path() / "zel.db");
        // The triggers are stored in the file, so they also run for this raw connection: the
        // insert queues nobody for syncing, and the check below expects that queue row to survive
        // the open too.
        raw.exec("INSERT INTO meeting_messages (meeting_id, role, text, at_ms) VALUES ('nobody', 'user', 'q', 1)");
    }
    auto store = open_ok(dir.path());
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM meeting_messages WHERE meeting_id = 'nobody'"), 1);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM sync_queue WHERE meeting_id = 'nobody'"), 1);
}

// Takes the chat messages out of the index by hand, then opens the file twice. The first open must
// add them, and the second must not add them again.
TEST(StoreOpen, ChatMessagesMissingFromAnOlderIndexAreAddedOnce) {
    TempDir dir;
    {
        auto store = open_ok(dir.path());
        sql(*store, [](Conn& c) {
            // One insert with two rows, of the user and of the assistant, so that both roles are
            // seen to be indexed. The triggers index them at once, which is why they are deleted
            // from the index next.
            c.run("INSERT INTO chat_messages (chat_id, role, text, at_ms) VALUES ('c1', 'user', 'alfa', 1), "
                  "('c1', 'assistant', 'beta', 2)");
            // An index from before chat messages were indexed.
            c.run("DELETE FROM busca_documentos WHERE rowid IN (SELECT id FROM busca_ids WHERE tipo = 'chat_msg')");
            // Comes after the delete above, which finds its rows through these ids; the other way
            // round the documents would stay behind with nothing pointing to them.
            c.run("DELETE FROM busca_ids WHERE tipo = 'chat_msg'");
            // Left so by an older version, which marks nothing.
            c.run("DELETE FROM schema_check");
        });
    }
    // This open does the adding and closes again. The next one is there to show that it is done
    // once: 2 messages and not 4.
    open_ok(dir.path()).reset();
    auto store = open_ok(dir.path());
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM busca_ids WHERE tipo = 'chat_msg'"), 2);
    EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM busca_documentos WHERE busca_documentos MATCH 'beta'"), 1);
}

// A database of version 1: document ids numbered in one sequence for every kind, and no
// meeting text index, tallies or vocabularies yet. Opening it builds them from what is
// stored.
TEST(StoreOpen, VersionOneGetsTheSearchIndexesBuiltFromItsRows) {
    // Fills a current store, takes the file back to version 1 by hand, and opens it. What the
    // upgrade builds must then match the rows, both in the tables and through the store's
    // searches.
    TempDir dir;
    {
        auto store = open_ok(dir.path());
        // The meetings start at 0, 1000 and 2000 ms, so m2 is the newest, which the order of the
        // hits relies on. Notes and segments have the same words in each, and just the title tells
        // them apart.
        for (int i = 0; i < 3; ++i) {
            domain::Meeting m;
            m.id = "m" + std::to_string(i);
            m.started_at_ms = 1000 * i;
            m.title = "Reunião " + std::to_string(i);
            m.notes = "orçamento do trimestre";
            // No project p1 is ever created; the count of orphan meetings at the end depends on
            // that.
            m.project_id = "p1";
            ASSERT_TRUE(store->insert_meeting(m));
            ASSERT_TRUE(store->append_segment(m.id, domain::SpeakerSource::Me, 5, "falamos do orçamento", {}));
        }
        ASSERT_TRUE(store->note_create("n1", std::nullopt, "Ideias de orçamento"));
        ASSERT_TRUE(store->chat_create("c1", std::nullopt, "Conversa"));
        ASSERT_TRUE(store->chat_append_with_files("c1", "user", "e o orçamento?", {}, {}, {}));
    }
    {
        RawDb raw(dir.path() / "zel.db");
        // Drops what version 1 did not have yet. The block after it numbers the documents from 1
        // on, copying their texts aside first because id and text must keep matching, and sets the
        // version to 1, which makes the next open upgrade the file.
        raw.exec("DROP TRIGGER search_meeting_new; DROP TRIGGER search_meeting_changed; DROP TRIGGER search_meeting_gone;"
                 "DROP TRIGGER search_meeting_moved; DROP TRIGGER search_segment_new; DROP TRIGGER search_segment_changed;"
                 "DROP TRIGGER search_segment_gone; DROP TRIGGER tally_meeting_new; DROP TRIGGER tally_meeting_changed;"
                 "DROP TRIGGER tally_meeting_gone; DROP TABLE search_meeting_text; DROP TABLE search_segment_text;"
                 "DROP TABLE search_meeting_keys; DROP TABLE search_segment_keys; DROP TABLE meeting_tallies;"
                 "DROP TABLE search_vocabulary; DROP TABLE search_vocabulary_transcript; DROP TABLE search_trigrams;"
                 "DROP INDEX meetings_by_project; DROP INDEX meetings_by_group; DROP INDEX meetings_by_type;"
                 "DROP INDEX meetings_by_key;");
        // The ids one sequence gave, in the order the documents came.
        raw.exec("CREATE TEMP TABLE renumbered AS SELECT id AS old, ROW_NUMBER() OVER (ORDER BY id) AS new FROM busca_ids;"
                 "CREATE TEMP TABLE docs AS SELECT r.new AS id, d.texto FROM busca_documentos d JOIN renumbered r ON r.old = d.rowid;"
                 "DELETE FROM busca_documentos;"
                 "INSERT INTO busca_documentos (rowid, texto) SELECT id, texto FROM docs;"
                 "UPDATE busca_ids SET id = (SELECT new FROM renumbered WHERE old = id);"
                 "PRAGMA user_version = 1;");
        // Two documents for each of the three meetings, one for the note and one for the chat
        // message: 8, numbered without gaps. It proves that the old numbering is in place before
        // the upgrade is tried.
        EXPECT_EQ(raw.count("SELECT MAX(id) FROM busca_ids"), 8);
    }
    auto store = open_ok(dir.path());
    sql(*store, [](Conn& c) {
        EXPECT_EQ(c.query_int("PRAGMA user_version"), SCHEMA_VERSION);
        // Each kind in its own range of ids, the documents with them.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_ids WHERE id / (1 << 40) <> CASE tipo WHEN 'notebook' THEN 1"
                              " WHEN 'notes' THEN 2 WHEN 'shared' THEN 3 WHEN 'chat_msg' THEN 7 END"),
                  0);
        // Moving the ids to their ranges neither lost nor doubled a document.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_ids"), 8);
        // Three meetings' notes, the note's title and the chat message. The shared notes are empty
        // and the titles do not have the word, so those three documents do not match.
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM busca_documentos WHERE busca_documentos MATCH 'orcamento'"), 5);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM search_meeting_keys"), 3);
        EXPECT_EQ(c.query_int("SELECT COUNT(*) FROM search_segment_keys"), 3);
        // A sum, so the check holds however many tally rows the project's meetings are spread
        // over.
        EXPECT_EQ(c.query_int("SELECT SUM(meetings) FROM meeting_tallies WHERE project_id = 'p1'"), 3);
        // How many documents hold each token.
        EXPECT_EQ(c.query_int("SELECT documents FROM search_vocabulary WHERE term = 'orcamento'"), 5);
        // Transcripts have a vocabulary of their own: the three segments count here and not among
        // the five above.
        EXPECT_EQ(c.query_int("SELECT documents FROM search_vocabulary_transcript WHERE term = 'orcamento'"), 3);
    });
    auto hits = store->search_meetings("trimestre", 10).value();
    ASSERT_EQ(hits.size(), 3u);
    // The three meetings match equally well, so the newest comes first.
    EXPECT_EQ(hits[0].id, "m2");
    // With a limit of 1 the one hit must still be the newest. The word stands in the segments
    // alone, so this also goes through the rebuilt transcript index.
    EXPECT_EQ(store->search_meetings("falamos", 1).value().at(0).id, "m2");
    // Words of one or two characters, through the trigram list the upgrade filled.
    EXPECT_EQ(store->search_meetings("do", 10).value().size(), 3u);
    // The digit stands only in the title of m2.
    EXPECT_EQ(store->search_meetings("2", 10).value().at(0).id, "m2");
    // A pair of letters that no stored text has gives an empty list and not an error.
    EXPECT_TRUE(store->search_meetings("zq", 10).value().empty());
    // The full-text syntax for words that begin with orcamento: a quoted term and a star. The hit
    // is the chat c1, not the message in which the word was found.
    auto chat = store->chat_search("\"orcamento\"*", 10).value();
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].id, "c1");
    EXPECT_EQ(store->notebook_search("\"orcamento\"*", 10).value().size(), 4u); // 3 meetings' notes, 1 note
    EXPECT_EQ(store->meeting_counts().value().orphan, 3);                          // "p1" is not mirrored
}

// The two stores without a lasting file go through the same sequence as a new one on disk, so
// tests and callers that use them see the same tables. The path is kept outside the scope, because
// the directory is looked for again after its store is gone.
TEST(StoreOpen, TemporaryAndInMemoryStoresHaveTheSameSchema) {
    std::filesystem::path where;
    {
        auto temp = Store::open_temporary();
        ASSERT_TRUE(temp);
        where = (*temp)->file().parent_path();
        EXPECT_TRUE(std::filesystem::exists(where));
        EXPECT_EQ(sql(**temp, [](Conn& c) { return schema_of(c); }), fresh_schema());
    }
    // The temporary store owns its directory: it was there while the store was open and is removed
    // with it.
    EXPECT_FALSE(std::filesystem::exists(where));
    auto memory = Store::open_in_memory();
    ASSERT_TRUE(memory);
    EXPECT_EQ(sql(**memory, [](Conn& c) { return schema_of(c); }), fresh_schema());
}

} // namespace
} // namespace zel::storage::testing
