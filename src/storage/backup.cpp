// The backup table dump: the sixteen tables that exist only on this machine, exported as
// one JSON value and restored, after every check has passed, in one transaction.
#include "storage/backup.hpp"
#include "storage/backup_valor.hpp"
#include "storage/pastas.hpp"

#include "domain/json/strict.hpp"

#include <algorithm>
#include <concepts>
#include <string_view>

namespace zel::storage::backup {

const std::vector<Tabela> TABELAS = {
    {"notebook_folders", {"id", "parent_id", "name", "created_at_ms", "updated_at_ms"}},
    {"notebook_notes", {"id", "folder_id", "title", "body", "created_at_ms", "updated_at_ms"}},
    {"whiteboards", {"id", "elements", "updated_at_ms"}},
    {"kanbans", {"id", "state", "updated_at_ms"}},
    {"whiteboard_files", {"whiteboard_id", "file_id", "mime", "bytes", "created_at_ms"}},
    {"whiteboard_snapshots", {"id", "owner_kind", "owner_id", "texto", "imagem", "updated_at_ms"}},
    {"chat_folders", {"id", "parent_id", "name", "created_at_ms", "updated_at_ms"}},
    {"chats", {"id", "folder_id", "title", "created_at_ms", "updated_at_ms"}},
    {"chat_messages", {"id", "chat_id", "role", "text", "at_ms", "sources"}},
    {"chat_images", {"id", "message_id", "name", "mime", "bytes"}},
    {"chat_files", {"id", "message_id", "name", "kind", "mime", "size", "text", "cut"}},
    {"board_folders", {"id", "parent_id", "name", "created_at_ms", "updated_at_ms"}},
    {"board_places", {"id", "folder_id"}},
    {"plugin_dados", {"plugin", "chave", "valor", "updated_at_ms"}},
    {"plugin_notas", {"plugin", "nota_id", "created_at_ms"}},
    {"plugin_notas_lidas", {"plugin", "nota_id", "created_at_ms"}},
};

} // namespace zel::storage::backup

namespace zel::storage {

namespace {

constexpr std::string_view FORMATO = "zel-backup";

std::string juntar(const std::vector<std::string_view>& partes, std::string_view sep) {
    std::string out;
    for (std::size_t k = 0; k < partes.size(); ++k) {
        if (k > 0) out += sep;
        out += partes[k];
    }
    return out;
}

// The table names in byte order, so the dump's objects list their keys sorted.
std::vector<const backup::Tabela*> por_nome() {
    std::vector<const backup::Tabela*> out;
    for (const auto& t : backup::TABELAS) out.push_back(&t);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->nome < b->nome; });
    return out;
}

using Linhas = std::vector<std::vector<Value>>;

// A JSON value converts from almost anything (the error enum included), so the dump
// travels out of the locked call in a box that only a JSON value builds, and the result
// is then made explicitly.
struct Caixa {
    template <class V>
        requires std::same_as<V, json::Value>
    explicit Caixa(V&& v) : dump(std::forward<V>(v)) {}
    json::Value dump;
};

// Every check of a dump, without touching the database: the converted rows of each table
// in list order, or "invalid".
Result<std::vector<Linhas>> converter(const json::Value& dump) {
    const auto* formato = json::find(dump, "formato");
    if (!formato || !formato->is_string() || formato->get_ref<const std::string&>() != FORMATO) {
        return StorageError::Invalid;
    }
    const auto* versao = json::find(dump, "versao");
    if (!versao || !versao->is_number_integer() || versao->is_number_float()) return StorageError::Invalid;
    if (versao->is_number_unsigned() ? versao->get<std::uint64_t>() != 1 : versao->get<std::int64_t>() != 1) {
        return StorageError::Invalid;
    }
    // A dump that lacks the tables would empty every table here: refused.
    const auto* todas = json::find(dump, "tabelas");
    if (!todas || !todas->is_object()) return StorageError::Invalid;
    const auto* colunas = json::find(dump, "colunas");

    std::vector<Linhas> out;
    for (const auto& tabela : backup::TABELAS) {
        const auto* linhas = json::find(*todas, tabela.nome);
        if (!linhas || !linhas->is_array()) return StorageError::Invalid;

        std::vector<std::string> nomes;
        if (colunas) {
            const auto* lista = json::find(*colunas, tabela.nome);
            if (lista && lista->is_array()) {
                for (const auto& n : *lista) {
                    if (n.is_string()) nomes.push_back(n.get<std::string>());
                }
            }
        }
        // Position of each of the table's columns in the dump's rows (none: NULL).
        std::vector<std::optional<std::size_t>> posicao;
        for (auto col : tabela.colunas) {
            auto it = std::find(nomes.begin(), nomes.end(), col);
            posicao.push_back(it == nomes.end() ? std::nullopt
                                                : std::optional<std::size_t>(static_cast<std::size_t>(it - nomes.begin())));
        }

        Linhas convertidas;
        convertidas.reserve(linhas->size());
        for (const auto& linha : *linhas) {
            if (!linha.is_array()) return StorageError::Invalid;
            std::vector<Value> valores;
            valores.reserve(posicao.size());
            for (const auto& p : posicao) {
                if (!p || *p >= linha.size()) {
                    valores.emplace_back();
                    continue;
                }
                auto v = backup::valor_de_json(linha[*p]);
                if (!v) return StorageError::Invalid;
                valores.push_back(std::move(*v));
            }
            convertidas.push_back(std::move(valores));
        }
        out.push_back(std::move(convertidas));
    }
    return out;
}

} // namespace

Result<json::Value> Backup::export_backup() {
    auto r = read([&](Conn& c) {
        const auto& lista = backup::TABELAS;
        std::vector<json::Value> linhas(lista.size(), json::Value::array());
        for (std::size_t k = 0; k < lista.size(); ++k) {
            const auto& t = lista[k];
            auto st = c.prepare("SELECT " + juntar(t.colunas, ", ") + " FROM " + std::string(t.nome));
            while (st.step()) {
                auto linha = json::Value::array();
                for (int col = 0; col < static_cast<int>(t.colunas.size()); ++col) {
                    linha.push_back(backup::valor_para_json(st.value(col)));
                }
                linhas[k].push_back(std::move(linha));
            }
        }
        auto colunas = json::Value::object();
        auto tabelas = json::Value::object();
        for (const auto* t : por_nome()) {
            auto nomes = json::Value::array();
            for (auto col : t->colunas) nomes.push_back(std::string(col));
            colunas[std::string(t->nome)] = std::move(nomes);
            auto k = static_cast<std::size_t>(t - lista.data());
            tabelas[std::string(t->nome)] = std::move(linhas[k]);
        }
        auto dump = json::Value::object();
        dump["colunas"] = std::move(colunas);
        dump["criadoEmMs"] = agora_ms();
        dump["formato"] = std::string(FORMATO);
        dump["tabelas"] = std::move(tabelas);
        dump["versao"] = 1;
        return Caixa(std::move(dump));
    });
    if (!r) return Result<json::Value>(boost::system::in_place_error, r.error());
    return Result<json::Value>(boost::system::in_place_value, std::move(r->dump));
}

Result<void> Backup::restore_backup(const json::Value& dump) {
    ZEL_TRY(auto convertidas, converter(dump));
    const auto& lista = backup::TABELAS;
    return transaction([&](Conn& c) {
        for (auto t = lista.rbegin(); t != lista.rend(); ++t) {
            c.exec("DELETE FROM " + std::string(t->nome));
        }
        for (std::size_t k = 0; k < lista.size(); ++k) {
            const auto& t = lista[k];
            std::vector<std::string_view> marcadores(t.colunas.size(), "?");
            auto st = c.prepare("INSERT INTO " + std::string(t.nome) + " (" + juntar(t.colunas, ", ") + ") VALUES (" +
                                juntar(marcadores, ", ") + ")");
            for (const auto& linha : (convertidas)[k]) {
                st.reset().clear_bindings();
                for (std::size_t col = 0; col < linha.size(); ++col) st.bind(static_cast<int>(col + 1), linha[col]);
                st.run();
            }
        }
    });
}

} // namespace zel::storage
