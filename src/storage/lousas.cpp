// Local whiteboards, kanbans, their images and snapshots, and the clean-up of the
// boards that a deleted note or meeting held.
#include "storage/lousas.hpp"

#include "storage/pastas.hpp"
#include "storage/boards.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace zel::storage {

namespace {

// A fence opens a board only when the whole trimmed line equals one of these two strings, so extra
// words after the kind leave it as ordinary text.
constexpr std::string_view CERCA_KANBAN = "```kanban";
constexpr std::string_view CERCA_LOUSA = "```lousa";

// Accepts 8 to 64 ASCII letters or digits. An empty id fails the length test, which is how
// blocos_no_texto drops a block that yielded no id.
bool id_de_board_valido(std::string_view id) {
    if (id.size() < 8 || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Splits on '\n' and drops one '\r' before each break: "a\r\nb" gives "a" and "b". Empty text
// gives one empty line, and text ending in a break gives an empty last one. The views point into
// `texto`, which must outlive them.
std::vector<std::string_view> linhas(std::string_view texto) {
    std::vector<std::string_view> out;
    std::size_t inicio = 0;
    while (true) {
        auto fim = texto.find('\n', inicio);
        if (fim == std::string_view::npos) {
            out.push_back(texto.substr(inicio));
            break;
        }
        auto linha = texto.substr(inicio, fim - inicio);
        if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
        out.push_back(linha);
        inicio = fim + 1;
    }
    return out;
}

// A column that must hold a BLOB (not text, a number or NULL).
Blob blob_estrito(const Statement& st, int col) {
    // An ordinary SQLite column can hold a value of another type than the declared one, so the
    // stored type is checked on each read. The error names the statement it came from.
    if (st.type(col) != SQLITE_BLOB) {
        throw SqliteError(0, "coluna não é BLOB", statement_name(sqlite3_sql(st.handle())));
    }
    return st.blob(col);
}

// Whether a note or meeting other than the one being deleted still names the board.
bool citado_em_outro_lugar(Conn& conn, std::string_view board_id, std::string_view nota_excluida,
                           std::string_view reuniao_excluida) {
    // The search is for the bare id anywhere in the text, not only inside a fence, so a passing
    // mention is enough to keep the board. The id being deleted is excluded because its own row
    // may still be there and would match.
    if (conn.exists("SELECT 1 FROM notebook_notes WHERE id <> ?1 AND instr(body, ?2) > 0 LIMIT 1", nota_excluida,
                    board_id)) {
        return true;
    }
    return conn.exists("SELECT 1 FROM meetings WHERE id <> ?1 AND (instr(notes, ?2) > 0 OR instr(shared_notes, ?2) > 0) "
                       "LIMIT 1",
                       reuniao_excluida, board_id);
}

// Callers hold only an id, not its kind, so both board tables are tried; a delete that matches
// nothing is harmless. Removing the snapshot row also fires the trigger busca_lousa_saiu, which
// takes its text out of the search index. No transaction is opened here, so the four deletes stand
// or fall together only inside one the caller holds.
void apagar_board(Conn& conn, std::string_view board_id) {
    conn.run("DELETE FROM whiteboards WHERE id = ?1", board_id);
    conn.run("DELETE FROM kanbans WHERE id = ?1", board_id);
    conn.run("DELETE FROM whiteboard_snapshots WHERE id = ?1", board_id);
    conn.run("DELETE FROM whiteboard_files WHERE whiteboard_id = ?1", board_id);
}

void juntar(std::vector<std::string>& ids, const std::vector<lousas::Bloco>& blocos) {
    for (const auto& b : blocos) {
        if (std::find(ids.begin(), ids.end(), b.id) == ids.end()) ids.push_back(b.id);
    }
}

// Finds boards through the owner recorded in their snapshot, which also catches one whose fence is
// no longer in the text. `sql` must take the owner as ?1 and return the id first. The ids are
// copied out and the statement ends here, before the caller deletes from the same table.
void juntar_snapshots(Conn& conn, std::vector<std::string>& ids, std::string_view sql, std::string_view dono) {
    auto st = conn.query(sql, dono);
    while (st.step()) {
        auto id = st.text(0);
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
}

} // namespace

namespace lousas {

std::vector<Bloco> blocos_no_texto(std::string_view texto) {
    std::vector<Bloco> out;
    auto ls = linhas(texto);
    std::size_t i = 0;
    while (i < ls.size()) {
        auto abertura = aparar(ls[i]);
        bool kanban = abertura == CERCA_KANBAN;
        bool lousa = abertura == CERCA_LOUSA;
        if (!kanban && !lousa) {
            ++i;
            continue;
        }
        // A fence on the last line has no id line after it, so the scan ends.
        if (i + 1 >= ls.size()) break;
        auto linha_id = aparar(ls[i + 1]);
        std::string candidato;
        // A whiteboard's id is the first word of its line, and what follows it is ignored. A
        // kanban needs the "id:" prefix; without it the candidate stays empty and is refused
        // below.
        if (lousa) {
            candidato = std::string(primeira_palavra(linha_id));
        } else if (linha_id.starts_with("id:")) {
            candidato = aparar(std::string_view(linha_id).substr(3));
        }
        // An id counts once, under the kind that named it first.
        if (id_de_board_valido(candidato) &&
            std::none_of(out.begin(), out.end(), [&](const Bloco& b) { return b.id == candidato; })) {
            out.push_back({kanban ? "kanban" : "lousa", std::move(candidato)});
        }
        // The id line is consumed with its fence even when the id was refused, so it is not itself
        // tested as an opening.
        i += 2;
    }
    return out;
}

// Call this while the note's row still exists: its body is read from there, and afterwards only
// boards with a snapshot would be found.
void apagar_boards_da_nota(Conn& conn, std::string_view nota_id) {
    std::vector<std::string> ids;
    {
        auto st = conn.query("SELECT body FROM notebook_notes WHERE id = ?1", nota_id);
        if (st.step()) juntar(ids, blocos_no_texto(st.text_view(0)));
    }
    juntar_snapshots(conn, ids, "SELECT id FROM whiteboard_snapshots WHERE owner_kind = 'notebook' AND owner_id = ?1",
                     nota_id);
    for (const auto& id : ids) {
        if (!citado_em_outro_lugar(conn, id, nota_id, "")) apagar_board(conn, id);
    }
}

// Works as apagar_boards_da_nota does, but over two texts; a board named in both is gathered once.
// The meeting's row must still exist here too.
void apagar_boards_da_reuniao(Conn& conn, std::string_view meeting_id) {
    std::vector<std::string> ids;
    {
        auto st = conn.query("SELECT notes, shared_notes FROM meetings WHERE id = ?1", meeting_id);
        if (st.step()) {
            juntar(ids, blocos_no_texto(st.text_view(0)));
            juntar(ids, blocos_no_texto(st.text_view(1)));
        }
    }
    juntar_snapshots(conn, ids,
                     "SELECT id FROM whiteboard_snapshots WHERE owner_kind IN ('notes', 'shared') AND owner_id = ?1",
                     meeting_id);
    for (const auto& id : ids) {
        // The excluded note id "" matches no note, since note ids are never empty.
        if (!citado_em_outro_lugar(conn, id, "", meeting_id)) apagar_board(conn, id);
    }
}

} // namespace lousas

// ---- Store operations ----

Result<std::optional<Blob>> Boards::kanban_get(std::string_view id) {
    return read([&](Conn& c) -> std::optional<Blob> {
        auto st = c.query("SELECT state FROM kanbans WHERE id = ?1", id);
        // No row gives an empty optional, while a row whose state is not a BLOB throws.
        if (!st.step()) return std::nullopt;
        return blob_estrito(st, 0);
    });
}

Result<void> Boards::kanban_save(std::string_view id, const Blob& state) {
    auto agora = now_ms();
    return with_conn([&](Conn& c) {
        // The whole state is replaced, with no merging: the last save wins.
        c.run("INSERT INTO kanbans (id, state, updated_at_ms) VALUES (?1, ?2, ?3) "
              "ON CONFLICT(id) DO UPDATE SET state = excluded.state, updated_at_ms = excluded.updated_at_ms",
              id, state, agora);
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
    auto agora = now_ms();
    return with_conn([&](Conn& c) {
        c.run("INSERT INTO whiteboards (id, elements, updated_at_ms) VALUES (?1, ?2, ?3) "
              "ON CONFLICT(id) DO UPDATE SET elements = excluded.elements, updated_at_ms = excluded.updated_at_ms",
              id, elements, agora);
    });
}

Result<void> Boards::whiteboard_file_put(std::string_view board_id, std::string_view file_id, std::string_view mime,
                                        const Blob& bytes) {
    // A row is written once: a note's text names an image by its id, so the bytes under an id
    // never change once stored, and a second put under the same id leaves the first row as it is.
    auto agora = now_ms();
    return with_conn([&](Conn& c) {
        c.run("INSERT INTO whiteboard_files (whiteboard_id, file_id, mime, bytes, created_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(whiteboard_id, file_id) DO NOTHING",
              board_id, file_id, mime, bytes, agora);
    });
}

Result<std::optional<WhiteboardFile>> Boards::whiteboard_file_get(std::string_view board_id, std::string_view file_id) {
    return read([&](Conn& c) -> std::optional<WhiteboardFile> {
        auto st = c.query("SELECT mime, bytes FROM whiteboard_files WHERE whiteboard_id = ?1 AND file_id = ?2",
                          board_id, file_id);
        if (!st.step()) return std::nullopt;
        return WhiteboardFile{st.text(0), blob_estrito(st, 1)};
    });
}

Result<std::vector<std::string>> Boards::whiteboard_file_list(std::string_view board_id) {
    return read([&](Conn& c) {
        // A board without images gives an empty list, not an error.
        auto st = c.query("SELECT file_id FROM whiteboard_files WHERE whiteboard_id = ?1 ORDER BY file_id", board_id);
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.text(0));
        return out;
    });
}

Result<void> Boards::whiteboard_file_delete(std::string_view board_id, std::string_view file_id) {
    return with_conn([&](Conn& c) {
        // Deleting an absent image changes nothing. Once a row is gone its id is free, and a later
        // put stores new bytes under it.
        c.run("DELETE FROM whiteboard_files WHERE whiteboard_id = ?1 AND file_id = ?2", board_id, file_id);
    });
}

Result<void> Boards::whiteboard_snapshot_save(std::string_view id, std::string_view owner_kind,
                                             std::string_view owner_id, std::string_view texto,
                                             const std::optional<Blob>& imagem) {
    auto agora = now_ms();
    return with_conn([&](Conn& c) {
        // The update overwrites every field, the image included, so nothing of the earlier
        // snapshot remains. Either path fires a search trigger, busca_lousa_nova or
        // busca_lousa_mudou, so the text is indexed within the same write. The owner stored here
        // is what the clean-up of a deleted note or meeting looks for.
        c.run("INSERT INTO whiteboard_snapshots (id, owner_kind, owner_id, texto, imagem, updated_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
              "ON CONFLICT(id) DO UPDATE SET owner_kind = excluded.owner_kind, owner_id = excluded.owner_id, "
              "texto = excluded.texto, imagem = excluded.imagem, updated_at_ms = excluded.updated_at_ms",
              id, owner_kind, owner_id, texto, imagem, agora);
    });
}

Result<std::optional<WhiteboardSnapshot>> Boards::whiteboard_snapshot(std::string_view id) {
    return read([&](Conn& c) -> std::optional<WhiteboardSnapshot> {
        auto st = c.query("SELECT owner_kind, owner_id, texto, imagem FROM whiteboard_snapshots WHERE id = ?1", id);
        if (!st.step()) return std::nullopt;
        WhiteboardSnapshot s{st.text(0), st.text(1), st.text(2), std::nullopt};
        // NULL is a valid state here, a snapshot without an image; another value that is not a
        // BLOB throws.
        if (!st.is_null(3)) s.imagem = blob_estrito(st, 3);
        return s;
    });
}

} // namespace zel::storage
