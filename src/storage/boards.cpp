// Local whiteboards, kanbans, their images and snapshots, and the clean-up of the
// boards that a deleted note or meeting held.
#include "storage/board_blocks.hpp"

#include "storage/folders.hpp"
#include "storage/boards.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace zel::storage {

namespace {

constexpr std::string_view KANBAN_FENCE = "```kanban";
constexpr std::string_view WHITEBOARD_FENCE = "```lousa";

// Letters are tested by explicit ASCII ranges, so the locale plays no part. "abcd1234" passes at
// the minimum of 8; "board-12" fails on its hyphen. The empty string fails too, which
// `board_blocks_in` relies on.
bool is_valid_board_id(std::string_view id) {
    if (id.size() < 8 || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Splits at line feeds and drops the carriage return before each: "a\r\nb" gives "a" and "b".
// Empty text gives one empty line. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            out.push_back(text.substr(start));
            break;
        }
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        start = end + 1;
    }
    return out;
}

// A column that must hold a BLOB (not text, a number or NULL).
Blob strict_blob(const Statement& st, int col) {
    // The type is tested first because SQLite converts text and numbers when asked for a blob.
    // NULL throws as well, so callers must test nullable columns themselves; an empty BLOB passes.
    if (st.type(col) != SQLITE_BLOB) {
        throw SqliteError(0, "coluna não é BLOB", statement_name(sqlite3_sql(st.handle())));
    }
    return st.blob(col);
}

// Whether a note or meeting other than the one being deleted still names the board.
bool named_elsewhere(Conn& conn, std::string_view board_id, std::string_view deleted_note,
                     std::string_view deleted_meeting) {
    // The id is looked for anywhere in the body, not just in a board block, so even a mention in
    // plain prose keeps the board. The note being deleted is excluded by id because its row is
    // still there.
    if (conn.exists("SELECT 1 FROM notebook_notes WHERE id <> ?1 AND instr(body, ?2) > 0 LIMIT 1", deleted_note,
                    board_id)) {
        return true;
    }
    return conn.exists("SELECT 1 FROM meetings WHERE id <> ?1 AND (instr(notes, ?2) > 0 OR instr(shared_notes, ?2) > 0) "
                       "LIMIT 1",
                       deleted_meeting, board_id);
}

// The id is tried in every board table, so the caller need not know the kind; a table without such
// a row is left as it is.
void delete_board(Conn& conn, std::string_view board_id) {
    conn.run("DELETE FROM whiteboards WHERE id = ?1", board_id);
    conn.run("DELETE FROM kanbans WHERE id = ?1", board_id);
    conn.run("DELETE FROM whiteboard_snapshots WHERE id = ?1", board_id);
    conn.run("DELETE FROM whiteboard_files WHERE whiteboard_id = ?1", board_id);
}

// Keeps the first occurrence and the order. The check is needed across calls, as a meeting's two
// notes may name the same board.
void add_ids(std::vector<std::string>& ids, const std::vector<BoardBlock>& blocks) {
    for (const auto& b : blocks) {
        if (std::find(ids.begin(), ids.end(), b.id) == ids.end()) ids.push_back(b.id);
    }
}

// Finds boards whose block is gone from the text but whose snapshot still belongs to the owner.
// `sql` must take the owner as its only parameter and return the board id in the first column.
void add_snapshot_ids(Conn& conn, std::vector<std::string>& ids, std::string_view sql, std::string_view owner) {
    auto st = conn.query(sql, owner);
    while (st.step()) {
        auto id = st.text(0);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
}

} // namespace

// Walks the lines, taking a fence and the line after it as a pair. For "```kanban", "id:
// abcd1234", "```" it records abcd1234 as a kanban, jumps to the third line, finds no opening
// fence there and ends.
std::vector<BoardBlock> board_blocks_in(std::string_view text) {
    std::vector<BoardBlock> out;
    auto lines = lines_of(text);
    std::size_t i = 0;
    while (i < lines.size()) {
        // The whole trimmed line must equal the fence, so "```kanban x" opens no block.
        auto fence = trimmed_text(lines[i]);
        bool kanban = fence == KANBAN_FENCE;
        bool whiteboard = fence == WHITEBOARD_FENCE;
        if (!kanban && !whiteboard) {
            ++i;
            continue;
        }
        // A fence on the last line has no id line, and nothing is left to scan.
        if (i + 1 >= lines.size()) break;
        auto id_line = trimmed_text(lines[i + 1]);
        // Stays empty when a kanban's line lacks "id:", and the validity check then refuses it.
        std::string candidate;
        if (whiteboard) {
            candidate = std::string(first_word(id_line));
        } else if (id_line.starts_with("id:")) {
            candidate = trimmed_text(std::string_view(id_line).substr(3));
        }
        // Uniqueness goes by id alone: an id seen first as a kanban is not added again as a
        // whiteboard.
        if (is_valid_board_id(candidate) &&
            std::none_of(out.begin(), out.end(), [&](const BoardBlock& b) { return b.id == candidate; })) {
            out.push_back({kanban ? "kanban" : "lousa", std::move(candidate)});
        }
        // Steps over both lines, whether or not the id was accepted.
        i += 2;
    }
    return out;
}

// Gathers all the ids first, from the body and from the snapshots, then decides board by board. A
// board named elsewhere keeps its rows in every table.
void delete_boards_of_note(Conn& conn, std::string_view note_id) {
    std::vector<std::string> ids;
    {
        auto st = conn.query("SELECT body FROM notebook_notes WHERE id = ?1", note_id);
        // The text is parsed while the statement is still open, since the view belongs to its
        // current row; the blocks hold their own copies of the ids.
        if (st.step()) add_ids(ids, board_blocks_in(st.text_view(0)));
    }
    add_snapshot_ids(conn, ids, "SELECT id FROM whiteboard_snapshots WHERE owner_kind = 'notebook' AND owner_id = ?1",
                     note_id);
    for (const auto& id : ids) {
        if (!named_elsewhere(conn, id, note_id, "")) delete_board(conn, id);
    }
}

void delete_boards_of_meeting(Conn& conn, std::string_view meeting_id) {
    std::vector<std::string> ids;
    {
        auto st = conn.query("SELECT notes, shared_notes FROM meetings WHERE id = ?1", meeting_id);
        // Without a meeting row no ids come from the notes, but the snapshots are still searched.
        if (st.step()) {
            add_ids(ids, board_blocks_in(st.text_view(0)));
            add_ids(ids, board_blocks_in(st.text_view(1)));
        }
    }
    add_snapshot_ids(conn, ids,
                     "SELECT id FROM whiteboard_snapshots WHERE owner_kind IN ('notes', 'shared') AND owner_id = ?1",
                     meeting_id);
    for (const auto& id : ids) {
        // The excluded note id "" matches no note, since note ids are never empty.
        if (!named_elsewhere(conn, id, "", meeting_id)) delete_board(conn, id);
    }
}


// ---- Store operations ----

Result<std::optional<Blob>> Boards::kanban_get(std::string_view id) {
    return read([&](Conn& c) -> std::optional<Blob> {
        auto st = c.query("SELECT state FROM kanbans WHERE id = ?1", id);
        // An unknown id is an empty optional inside a successful result, so callers can tell it
        // from a database failure.
        if (!st.step()) return std::nullopt;
        return strict_blob(st, 0);
    });
}

Result<void> Boards::kanban_save(std::string_view id, const Blob& state) {
    auto now = now_ms();
    return with_conn([&](Conn& c) {
        // Replaces the whole state: the last save wins, with no comparison to what was stored
        // before.
        c.run("INSERT INTO kanbans (id, state, updated_at_ms) VALUES (?1, ?2, ?3) "
              "ON CONFLICT(id) DO UPDATE SET state = excluded.state, updated_at_ms = excluded.updated_at_ms",
              id, state, now);
    });
}

Result<std::optional<std::string>> Boards::whiteboard_get(std::string_view id) {
    return read([&](Conn& c) -> std::optional<std::string> {
        auto st = c.query("SELECT elements FROM whiteboards WHERE id = ?1", id);
        if (!st.step()) return std::nullopt;
        return st.text(0);
    });
}

Result<void> Boards::whiteboard_save(std::string_view id, std::string_view elements) {
    auto now = now_ms();
    return with_conn([&](Conn& c) {
        c.run("INSERT INTO whiteboards (id, elements, updated_at_ms) VALUES (?1, ?2, ?3) "
              "ON CONFLICT(id) DO UPDATE SET elements = excluded.elements, updated_at_ms = excluded.updated_at_ms",
              id, elements, now);
    });
}

Result<void> Boards::whiteboard_file_put(std::string_view board_id, std::string_view file_id, std::string_view mime,
                                        const Blob& bytes) {
    // A row is written once: a note's text names an image by its id, so the bytes under an id
    // never change once stored, and a second put under the same id leaves the first row as it is.
    auto now = now_ms();
    return with_conn([&](Conn& c) {
        // A put that finds the pair already there succeeds just the same, so success does not tell
        // the caller that these bytes were the ones stored.
        c.run("INSERT INTO whiteboard_files (whiteboard_id, file_id, mime, bytes, created_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(whiteboard_id, file_id) DO NOTHING",
              board_id, file_id, mime, bytes, now);
    });
}

Result<std::optional<WhiteboardFile>> Boards::whiteboard_file_get(std::string_view board_id, std::string_view file_id) {
    return read([&](Conn& c) -> std::optional<WhiteboardFile> {
        auto st = c.query("SELECT mime, bytes FROM whiteboard_files WHERE whiteboard_id = ?1 AND file_id = ?2",
                          board_id, file_id);
        if (!st.step()) return std::nullopt;
        return WhiteboardFile{st.text(0), strict_blob(st, 1)};
    });
}

Result<std::vector<std::string>> Boards::whiteboard_file_list(std::string_view board_id) {
    return read([&](Conn& c) {
        // Sorted by file id, not by age, so the order stays the same between calls. A board
        // without images gives an empty list.
        auto st = c.query("SELECT file_id FROM whiteboard_files WHERE whiteboard_id = ?1 ORDER BY file_id", board_id);
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.text(0));
        return out;
    });
}

Result<void> Boards::whiteboard_file_delete(std::string_view board_id, std::string_view file_id) {
    return with_conn([&](Conn& c) {
        // Deleting a pair that is not there changes nothing and is no error.
        c.run("DELETE FROM whiteboard_files WHERE whiteboard_id = ?1 AND file_id = ?2", board_id, file_id);
    });
}

Result<void> Boards::whiteboard_snapshot_save(std::string_view id, std::string_view owner_kind,
                                             std::string_view owner_id, std::string_view text,
                                             const std::optional<Blob>& image) {
    auto now = now_ms();
    return with_conn([&](Conn& c) {
        // The row is keyed by board id alone, so saving under another owner moves the snapshot to
        // that owner. The owner pair decides which deletion finds it: 'notebook' for a note,
        // 'notes' or 'shared' for a meeting. Saving without an image clears the one stored before.
        c.run("INSERT INTO whiteboard_snapshots (id, owner_kind, owner_id, texto, imagem, updated_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
              "ON CONFLICT(id) DO UPDATE SET owner_kind = excluded.owner_kind, owner_id = excluded.owner_id, "
              "texto = excluded.texto, imagem = excluded.imagem, updated_at_ms = excluded.updated_at_ms",
              id, owner_kind, owner_id, text, image, now);
    });
}

Result<std::optional<WhiteboardSnapshot>> Boards::whiteboard_snapshot(std::string_view id) {
    return read([&](Conn& c) -> std::optional<WhiteboardSnapshot> {
        auto st = c.query("SELECT owner_kind, owner_id, texto, imagem FROM whiteboard_snapshots WHERE id = ?1", id);
        if (!st.step()) return std::nullopt;
        WhiteboardSnapshot s{st.text(0), st.text(1), st.text(2), std::nullopt};
        // The NULL test must come first: a snapshot without an image is normal, but `strict_blob`
        // throws on NULL.
        if (!st.is_null(3)) s.image = strict_blob(st, 3);
        return s;
    });
}

} // namespace zel::storage
