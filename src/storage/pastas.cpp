// The folder-tree operations shared by the notebook, the chats and the board folders.
#include "storage/pastas.hpp"

#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <string>

namespace zel::storage {

namespace {

// SQL parameters can stand for values but not for table names, so the name is spliced into the
// text here while ids and names stay bound as ?n.
std::string com_tabela(std::string_view antes, std::string_view tabela, std::string_view depois) {
    std::string sql;
    sql.reserve(antes.size() + tabela.size() + depois.size());
    sql.append(antes).append(tabela).append(depois);
    return sql;
}

} // namespace

std::string aparar(std::string_view text) { return std::string(lib::trim(text)); }

std::string_view primeira_palavra(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // next_char moves i past the character it reads, so its start is kept to cut before the
        // space: "oi mundo" stops with antes at 2 and returns "oi". A leading space gives an empty
        // result. The result is a view into text and must not outlive it.
        std::size_t antes = i;
        if (lib::utf8::is_space(lib::utf8::next_char(text, i))) return text.substr(0, antes);
    }
    return text;
}

namespace pastas {

bool existe(Conn& conn, std::string_view tabela, const std::optional<std::string>& id) {
    // No id stands for the top level, which lets criar, mover and mover_item check an optional
    // parent or folder without a special case.
    if (!id) return true;
    return conn.exists(com_tabela("SELECT 1 FROM ", tabela, " WHERE id = ?1"), *id);
}

std::vector<Pasta> listar(Conn& conn, std::string_view tabela) {
    // The column order must match the field order of Pasta, which is filled by position.
    auto st = conn.prepare(com_tabela("SELECT id, parent_id, name, created_at_ms, updated_at_ms FROM ", tabela, ""));
    std::vector<Pasta> out;
    while (st.step()) {
        out.push_back({st.text(0), st.opt_text(1), st.text(2), st.int64(3), st.int64(4)});
    }
    return out;
}

Result<void> criar(Conn& conn, std::string_view tabela, std::string_view id, const std::optional<std::string>& pai,
                   std::string_view nome, std::int64_t agora) {
    if (!existe(conn, tabela, pai)) return StorageError::NotFound;
    conn.run(com_tabela("INSERT INTO ", tabela,
                        " (id, parent_id, name, created_at_ms, updated_at_ms) VALUES (?1, ?2, ?3, ?4, ?4)"),
             id, pai, aparar(nome), agora);
    return {};
}

Result<void> renomear(Conn& conn, std::string_view tabela, std::string_view id, std::string_view nome,
                      std::int64_t agora) {
    auto mudou = conn.run(com_tabela("UPDATE ", tabela, " SET name = ?2, updated_at_ms = ?3 WHERE id = ?1"), id,
                          aparar(nome), agora);
    if (mudou == 0) return StorageError::NotFound;
    return {};
}

Result<void> mover(Conn& conn, std::string_view tabela, std::string_view id, const std::optional<std::string>& pai) {
    if (!existe(conn, tabela, std::string(id))) return StorageError::NotFound;
    if (!existe(conn, tabela, pai)) return StorageError::NotFound;
    if (pai) {
        // Prepared once and rebound for each step of the climb.
        auto ler_pai = conn.prepare(com_tabela("SELECT parent_id FROM ", tabela, " WHERE id = ?1"));
        std::optional<std::string> atual = pai;
        bool chegou_ao_topo = false;
        // Climbs from the new parent to the top, looking for the folder being moved. With C under
        // B under A, moving A below C visits C, B, then A and is refused; moving C below A visits
        // A, then finds no parent and is allowed. Noticing the top takes a pass too, so the chain
        // may hold at most 999 folders, the new parent included. The limit also ends the climb if
        // stored parents already form a loop.
        for (int passo = 0; passo < PASSOS_MAXIMOS; ++passo) {
            if (!atual) {
                chegou_ao_topo = true;
                break;
            }
            if (*atual == id) return StorageError::Invalid;
            // SQLite rejects a bind on a statement that has been stepped and not reset, so the
            // reset must come first.
            ler_pai.reset().clear_bindings();
            ler_pai.bind(1, *atual);
            // A parent id whose row is gone ends the climb as if the top had been reached.
            atual = ler_pai.step() ? ler_pai.opt_text(0) : std::nullopt;
        }
        if (!chegou_ao_topo) return StorageError::Invalid;
    }
    conn.run(com_tabela("UPDATE ", tabela, " SET parent_id = ?2 WHERE id = ?1"), id, pai);
    return {};
}

std::vector<std::string> descendentes(Conn& conn, std::string_view tabela, std::string_view id) {
    // UNION drops ids already found, so the recursion ends even when parents form a loop; UNION
    // ALL would not. The starting id is selected as a plain value, so it is returned even if no
    // such folder exists.
    auto st = conn.query(com_tabela("WITH RECURSIVE arvore(id) AS (SELECT ?1 UNION SELECT f.id FROM ", tabela,
                                    " f JOIN arvore a ON f.parent_id = a.id) SELECT id FROM arvore"),
                         id);
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.text(0));
    return out;
}

Result<void> mover_item(Conn& conn, ParDeTabelas par, std::string_view item_id, const std::optional<std::string>& pasta) {
    if (!existe(conn, par.pastas, pasta)) return StorageError::NotFound;
    auto mudou = conn.run(com_tabela("UPDATE ", par.itens, " SET folder_id = ?2 WHERE id = ?1"), item_id, pasta);
    if (mudou == 0) return StorageError::NotFound;
    return {};
}

Result<void> delete_tree(Conn& conn, ParDeTabelas par, std::string_view id,
                         const std::function<void(Conn&, std::string_view)>& delete_item) {
    // Needed because descendentes returns the id itself for an unknown folder, and the deletes
    // would then report success.
    if (!existe(conn, par.pastas, std::string(id))) return StorageError::NotFound;
    const auto items_of = com_tabela("SELECT id FROM ", par.itens, " WHERE folder_id = ?1");
    const auto delete_folder = com_tabela("DELETE FROM ", par.pastas, " WHERE id = ?1");
    // The full list of ids is gathered before the first delete, since removing a parent row would
    // cut the links that lead to the folders below it.
    for (const auto& folder : descendentes(conn, par.pastas, id)) {
        std::vector<std::string> items;
        {
            // The ids are collected and the statement closed before anything is deleted, because
            // delete_item may remove rows from the very table this query is reading.
            auto st = conn.query(items_of, folder);
            while (st.step()) items.push_back(st.text(0));
        }
        for (const auto& item : items) delete_item(conn, item);
        conn.run(delete_folder, folder);
    }
    return {};
}

} // namespace pastas
} // namespace zel::storage
