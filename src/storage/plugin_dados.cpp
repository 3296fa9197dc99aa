// Plug-ins' private key/value data with its quota, and the notebook notes plug-ins create,
// update and are granted.
#include "storage/pastas.hpp"
#include "storage/schema.hpp"
#include "storage/plugin_dados.hpp"
#include "storage/texto.hpp"

#include <limits>

namespace zel::storage {

// Stores text values per plug-in and key, and controls which notebook notes a plug-in can reach.
// Each data statement filters on the plug-in's name, so two plug-ins can use the same key without
// seeing each other's value. Note access rests on two tables: plugin_notas gets a row when a
// plug-in saves a new note, and plugin_notas_lidas gets one when a note is granted to it. Either
// kind of access lets the plug-in read, but a grant alone does not let it update. A missing key or
// note comes back as an empty optional, not as an error.
Result<std::optional<std::string>> PluginData::plugin_dados_ler(std::string_view plugin, std::string_view chave) {
    return read([&](Conn& c) -> std::optional<std::string> {
        auto st = c.query("SELECT valor FROM plugin_dados WHERE plugin = ?1 AND chave = ?2", plugin, chave);
        if (!st.step()) return std::nullopt;
        return st.text(0);
    });
}

// Measures what the plug-in's other keys already use, adds the new value and writes only if both
// limits hold. Counting and writing share one transaction, so the totals still apply when the row
// is written. Key names and the old value of the same key do not count towards the bytes.
Result<bool> PluginData::plugin_dados_gravar(std::string_view plugin, std::string_view chave, std::string_view valor,
                                        std::uint64_t limite_bytes, std::uint64_t limite_chaves) {
    auto agora = now_ms();
    return transaction([&](Conn& c) -> Result<bool> {
        std::uint64_t bytes = 0;
        std::uint64_t chaves = 0;
        {
            // Leaving out the key being written lets an overwrite replace its old size. The cast
            // to BLOB makes length count bytes, as valor.size() does, where TEXT would count
            // characters. SUM over no rows is NULL, hence the COALESCE.
            auto st = c.query("SELECT COALESCE(SUM(length(CAST(valor AS BLOB))), 0), COUNT(*) FROM plugin_dados "
                              "WHERE plugin = ?1 AND chave <> ?2",
                              plugin, chave);
            st.step();
            bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.int64(0)));
            chaves = static_cast<std::uint64_t>(std::max<std::int64_t>(0, st.int64(1)));
        }
        constexpr auto maximo = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t novo = valor.size();
        // Stops at the maximum instead of wrapping round to a small total that would pass the
        // limit. With a limit of 100 and 60 bytes in other keys, 40 new bytes fit and 41 are
        // refused. With a limit of 2 keys, a third is refused, but either stored key can be
        // rewritten since only the other one is counted.
        std::uint64_t total = bytes > maximo - novo ? maximo : bytes + novo;
        // A refusal writes nothing.
        if (total > limite_bytes || chaves >= limite_chaves) return false;
        c.run("INSERT INTO plugin_dados (plugin, chave, valor, updated_at_ms) VALUES (?1, ?2, ?3, ?4) "
              "ON CONFLICT(plugin, chave) DO UPDATE SET valor = excluded.valor, updated_at_ms = excluded.updated_at_ms",
              plugin, chave, valor, agora);
        return true;
    });
}

// Deleting a key that is not stored also succeeds, as the number of rows removed is not looked at.
Result<void> PluginData::plugin_dados_apagar(std::string_view plugin, std::string_view chave) {
    return with_conn(
        [&](Conn& c) { c.run("DELETE FROM plugin_dados WHERE plugin = ?1 AND chave = ?2", plugin, chave); });
}

Result<std::vector<std::string>> PluginData::plugin_dados_listar(std::string_view plugin, std::string_view prefixo) {
    // An exact comparison of the key's first characters: LIKE would read "_" and "%" in
    // the prefix as wildcards.
    return read([&](Conn& c) {
        auto st = c.query("SELECT chave FROM plugin_dados WHERE plugin = ?1 AND substr(chave, 1, length(?2)) = ?2 "
                          "ORDER BY chave",
                          plugin, prefixo);
        std::vector<std::string> out;
        while (st.step()) out.push_back(st.text(0));
        return out;
    });
}

Result<std::optional<NotebookNote>> PluginData::plugin_nota_ler(std::string_view plugin, std::string_view nota_id) {
    return read([&](Conn& c) -> std::optional<NotebookNote> {
        bool pode = plugin_notas::e_dono(c, plugin, nota_id) ||
                    c.exists("SELECT 1 FROM plugin_notas_lidas WHERE plugin = ?1 AND nota_id = ?2", plugin, nota_id);
        // A note the plug-in may not read gives the same empty result as one that does not exist.
        if (!pode) return std::nullopt;
        auto st = c.query(
            "SELECT id, folder_id, title, body, created_at_ms, updated_at_ms FROM notebook_notes WHERE id = ?1",
            nota_id);
        if (!st.step()) return std::nullopt;
        return NotebookNote{st.text(0), st.opt_text(1), st.text(2), st.text(3), st.int64(4), st.int64(5)};
    });
}

// An update ignores caminho and leaves the note in its folder. When nota_id is absent, not the
// plug-in's own or already deleted, a new note is made under id_nova, so the caller must keep the
// id in the result, whose flag tells whether the note is new.
Result<NotaSalva> PluginData::plugin_nota_salvar(std::string_view plugin, const std::vector<std::string>& caminho,
                                            std::string_view titulo, std::string_view texto,
                                            const std::optional<std::string>& nota_id, std::string_view id_nova,
                                            const std::function<std::string()>& nova_pasta_id) {
    auto agora = now_ms();
    return transaction([&](Conn& c) -> Result<NotaSalva> {
        // 1. A note this plug-in created and that still exists is updated in place.
        if (nota_id && plugin_notas::e_dono(c, plugin, *nota_id) &&
            c.exists("SELECT 1 FROM notebook_notes WHERE id = ?1", *nota_id)) {
            c.run("UPDATE notebook_notes SET title = ?2, body = ?3, updated_at_ms = ?4 WHERE id = ?1", *nota_id,
                  aparar(titulo), texto, agora);
            return NotaSalva{*nota_id, false};
        }
        // 2-3. Otherwise a new note, in the folder path resolved from the root (folders
        // matched by name without case or accents, created when missing).
        auto existentes = pastas::listar(c, PASTAS_DO_NOTEBOOK);
        std::vector<Pasta> criadas;
        // Empty means the root, which is also how a top-level folder's parent_id reads, so the
        // first name is matched among top-level folders. An empty caminho leaves the note at the
        // root.
        std::optional<std::string> atual;
        auto procurar = [&](const std::vector<Pasta>& lista, const std::string& dobrado) -> const Pasta* {
            for (const auto& p : lista) {
                if (p.parent_id == atual && sem_acento(p.name) == dobrado) return &p;
            }
            return nullptr;
        };
        for (const auto& bruto : caminho) {
            auto nome = aparar(bruto);
            auto dobrado = sem_acento(nome);
            const Pasta* achada = procurar(existentes, dobrado);
            if (!achada) achada = procurar(criadas, dobrado);
            if (achada) {
                atual = achada->id;
                continue;
            }
            // An id is requested only for a folder that is missing. For the path A, B, C with only
            // A stored, B is inserted under A, C under B, and the note goes into C.
            Pasta nova{nova_pasta_id(), atual, nome, agora, agora};
            c.run("INSERT INTO notebook_folders (id, parent_id, name, created_at_ms, updated_at_ms) "
                  "VALUES (?1, ?2, ?3, ?4, ?4)",
                  nova.id, nova.parent_id, nova.name, agora);
            // The id is copied before the move below, which leaves nova's strings unspecified.
            atual = nova.id;
            criadas.push_back(std::move(nova));
        }
        // 4-5. The note, and the record that this plug-in created it.
        c.run("INSERT INTO notebook_notes (id, folder_id, title, body, created_at_ms, updated_at_ms) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?5)",
              id_nova, atual, aparar(titulo), texto, agora);
        c.run("INSERT OR REPLACE INTO plugin_notas (plugin, nota_id, created_at_ms) VALUES (?1, ?2, ?3)", plugin,
              id_nova, agora);
        return NotaSalva{std::string(id_nova), true};
    });
}

Result<std::vector<NotaConcedida>> PluginData::plugin_nota_conceder(std::string_view plugin,
                                                              const std::vector<std::string>& notas) {
    auto agora = now_ms();
    return transaction([&](Conn& c) {
        std::vector<NotaConcedida> out;
        for (const auto& id : notas) {
            // Stays empty only when the note has no row, so a note with a blank title is still
            // granted.
            std::optional<std::string> titulo;
            {
                auto st = c.query("SELECT title FROM notebook_notes WHERE id = ?1", id);
                if (st.step()) titulo = st.text(0);
            }
            if (!titulo) continue;
            // A repeated grant keeps the first row and its time, yet the note is listed in the
            // result again. Ids without a note are skipped, so the result can be shorter than the
            // request.
            c.run("INSERT OR IGNORE INTO plugin_notas_lidas (plugin, nota_id, created_at_ms) VALUES (?1, ?2, ?3)",
                  plugin, id, agora);
            out.push_back({id, std::move(*titulo)});
        }
        return out;
    });
}

} // namespace zel::storage
