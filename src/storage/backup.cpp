// The backup table dump: the sixteen tables that exist only on this machine, written as one
// JSON text from one read of the database, and restored, row by row as the text is read, in
// one transaction that a refusal or a failure rolls back whole. The search index follows the
// restored rows in one pass at the end, not a trigger run per row.
#include "storage/backup.hpp"
#include "storage/backup_valor.hpp"
#include "storage/pastas.hpp"
#include "storage/schema.hpp"

#include "domain/json/strict.hpp"

#include <algorithm>
#include <concepts>
#include <functional>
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
// The export hands its text on in pieces of about this size.
constexpr std::size_t PEDACO = 64 * 1024;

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

std::optional<std::size_t> indice_da_tabela(std::string_view nome) {
    const auto& lista = backup::TABELAS;
    for (std::size_t k = 0; k < lista.size(); ++k) {
        if (lista[k].nome == nome) return k;
    }
    return std::nullopt;
}

// Position of each of the table's columns in the dump's rows (none: NULL), from the dump's
// column lists: the string entries of "colunas" → table, in their order.
using Posicoes = std::vector<std::optional<std::size_t>>;

Posicoes posicoes(const json::Value* colunas, const backup::Tabela& tabela) {
    std::vector<std::string> nomes;
    if (colunas) {
        const auto* lista = json::find(*colunas, tabela.nome);
        if (lista && lista->is_array()) {
            for (const auto& n : *lista) {
                if (n.is_string()) nomes.push_back(n.get<std::string>());
            }
        }
    }
    Posicoes out;
    for (auto col : tabela.colunas) {
        auto it = std::find(nomes.begin(), nomes.end(), col);
        out.push_back(it == nomes.end() ? std::nullopt
                                        : std::optional<std::size_t>(static_cast<std::size_t>(it - nomes.begin())));
    }
    return out;
}

std::vector<Posicoes> todas_as_posicoes(const json::Value& dump) {
    const auto* colunas = json::find(dump, "colunas");
    std::vector<Posicoes> out;
    for (const auto& t : backup::TABELAS) out.push_back(posicoes(colunas, t));
    return out;
}

// "formato" must be "zel-backup" and "versao" the integer 1 (1.0 is refused). `ausente_vale`:
// what a member not read yet counts as.
bool versao_e_formato(const json::Value& dump, bool ausente_vale) {
    const auto* formato = json::find(dump, "formato");
    const auto* versao = json::find(dump, "versao");
    if (formato) {
        if (!formato->is_string() || formato->get_ref<const std::string&>() != FORMATO) return false;
    } else if (!ausente_vale) {
        return false;
    }
    if (versao) {
        if (!versao->is_number_integer() || versao->is_number_float()) return false;
        if (versao->is_number_unsigned() ? versao->get<std::uint64_t>() != 1 : versao->get<std::int64_t>() != 1)
            return false;
    } else if (!ausente_vale) {
        return false;
    }
    return true;
}

// Every table of the list given as an array of rows. (A dump that lacks the tables would
// empty every table here: refused.)
bool tabelas_presentes(const json::Value& dump) {
    const auto* todas = json::find(dump, "tabelas");
    if (!todas || !todas->is_object()) return false;
    for (const auto& t : backup::TABELAS) {
        const auto* linhas = json::find(*todas, t.nome);
        if (!linhas || !linhas->is_array()) return false;
    }
    return true;
}

bool e_linhas(std::span<const std::string> path) { return path.size() == 2 && path[0] == "tabelas"; }

void apagar_tudo(Conn& c) {
    for (auto t = backup::TABELAS.rbegin(); t != backup::TABELAS.rend(); ++t) c.exec("DELETE FROM " + std::string(t->nome));
}

// Writes the rows of the dump into the tables as they are read: each table's rows through
// one prepared insert, each value converted as the rows come. The tables are emptied (by
// `esvaziar`) when the first table's rows begin, so a text refused before them (not a dump,
// another format or version) leaves the database untouched.
class Restaurador : public json::Pieces {
public:
    Restaurador(Conn& c, const std::vector<Posicoes>* fixas, std::function<void()> esvaziar)
        : c_(c), fixas_(fixas), esvaziar_(std::move(esvaziar)) {
        insercoes_.resize(backup::TABELAS.size());
        usadas_.resize(backup::TABELAS.size());
        vistas_.resize(backup::TABELAS.size(), false);
    }

    bool wanted(std::span<const std::string> path) override { return e_linhas(path); }

    bool begin(std::span<const std::string> path, const json::Value& ate_aqui) override {
        atual_ = indice_da_tabela(path[1]);
        if (!atual_) return true; // a table the list does not name: its rows are skipped
        if (!versao_e_formato(ate_aqui, true)) {
            erro_ = StorageError::Invalid;
            return false;
        }
        const auto k = *atual_;
        if (fixas_) {
            usadas_[k] = (*fixas_)[k];
        } else {
            const auto* colunas = json::find(ate_aqui, "colunas");
            if (!colunas) {
                faltam_colunas_ = true;
                return false;
            }
            usadas_[k] = posicoes(colunas, backup::TABELAS[k]);
        }
        if (!esvaziou_) {
            esvaziar_();
            esvaziou_ = true;
        }
        // A table given twice: the rows given last stand.
        if (vistas_[k]) c_.exec("DELETE FROM " + std::string(backup::TABELAS[k].nome));
        vistas_[k] = true;
        return true;
    }

    bool element(std::span<const std::string>, json::Value linha) override {
        if (!atual_) return true;
        const auto k = *atual_;
        if (!linha.is_array()) {
            erro_ = StorageError::Invalid;
            return false;
        }
        auto& st = insercao(k);
        st.reset().clear_bindings();
        int i = 0;
        for (const auto& p : usadas_[k]) {
            ++i;
            if (!p || *p >= linha.size()) continue; // NULL
            auto v = backup::valor_de_json(linha[*p]);
            if (!v) {
                erro_ = StorageError::Invalid;
                return false;
            }
            st.bind(i, *v);
        }
        st.run();
        return true;
    }

    std::optional<StorageError> erro() const { return erro_; }
    bool esvaziou() const { return esvaziou_; }
    // The rows came before any column list: the lists must be read first.
    bool faltam_colunas() const { return faltam_colunas_; }
    // Whether the rows were read with the column lists the finished dump gives.
    bool colunas_conferem(const std::vector<Posicoes>& finais) const {
        for (std::size_t k = 0; k < usadas_.size(); ++k) {
            if (vistas_[k] && usadas_[k] != finais[k]) return false;
        }
        return true;
    }

private:
    Statement& insercao(std::size_t k) {
        if (!insercoes_[k]) {
            const auto& t = backup::TABELAS[k];
            std::vector<std::string_view> marcadores(t.colunas.size(), "?");
            insercoes_[k].emplace(c_.prepare("INSERT INTO " + std::string(t.nome) + " (" + juntar(t.colunas, ", ") +
                                             ") VALUES (" + juntar(marcadores, ", ") + ")"));
        }
        return *insercoes_[k];
    }

    Conn& c_;
    const std::vector<Posicoes>* fixas_;
    std::function<void()> esvaziar_;
    bool esvaziou_ = false;
    std::vector<std::optional<Statement>> insercoes_;
    std::vector<Posicoes> usadas_;
    std::vector<bool> vistas_;
    std::optional<std::size_t> atual_;
    std::optional<StorageError> erro_;
    bool faltam_colunas_ = false;
};

// Reads past the rows, for the rest of the dump.
class SoOResto : public json::Pieces {
public:
    bool wanted(std::span<const std::string> path) override { return e_linhas(path); }
    bool element(std::span<const std::string>, json::Value) override { return true; }
};

constexpr json::PieceLimits LIMITES{backup::MAIOR_LINHA, backup::MAIOR_RESTO};

// The export's text, handed on whenever a piece has gathered.
class Escritor {
public:
    explicit Escritor(const backup::Escrita& out) : out_(out) { texto_.reserve(PEDACO * 2); }
    std::string& texto() { return texto_; }
    bool talvez_enviar() { return texto_.size() < PEDACO || enviar(); }
    bool enviar() {
        if (!texto_.empty() && !out_(texto_)) return false;
        texto_.clear();
        return true;
    }

private:
    const backup::Escrita& out_;
    std::string texto_;
};

} // namespace

Result<void> Backup::export_backup_text(const backup::Escrita& out) {
    // The time of the dump is read before its tables (the text holds it first).
    const auto criado = now_ms();
    return read([&](Conn& c) -> Result<void> {
        Escritor w(out);
        auto& s = w.texto();
        const auto tabelas = por_nome();
        s += R"({"colunas":{)";
        for (std::size_t k = 0; k < tabelas.size(); ++k) {
            if (k) s += ',';
            s += '"';
            s += tabelas[k]->nome;
            s += "\":[";
            for (std::size_t col = 0; col < tabelas[k]->colunas.size(); ++col) {
                if (col) s += ',';
                s += '"';
                s += tabelas[k]->colunas[col];
                s += '"';
            }
            s += ']';
        }
        s += R"(},"criadoEmMs":)";
        s += std::to_string(criado);
        s += R"(,"formato":")";
        s += FORMATO;
        s += R"(","tabelas":{)";
        for (std::size_t k = 0; k < tabelas.size(); ++k) {
            const auto& t = *tabelas[k];
            if (k) s += ',';
            s += '"';
            s += t.nome;
            s += "\":[";
            // Rows come in the order the database gives them.
            auto st = c.prepare("SELECT " + juntar(t.colunas, ", ") + " FROM " + std::string(t.nome));
            const int n = static_cast<int>(t.colunas.size());
            for (bool primeira = true; st.step(); primeira = false) {
                if (!primeira) s += ',';
                s += '[';
                for (int col = 0; col < n; ++col) {
                    if (col) s += ',';
                    backup::acrescentar_json(s, st, col);
                }
                s += ']';
                if (!w.talvez_enviar()) return StorageError::Query;
            }
            s += ']';
        }
        s += R"(},"versao":1})";
        if (!w.enviar()) return StorageError::Query;
        return {};
    });
}

Result<json::Value> Backup::export_backup() {
    std::string text;
    auto r = export_backup_text([&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    if (!r) return Result<json::Value>(boost::system::in_place_error, r.error());
    auto dump = json::parse(text);
    if (!dump) return Result<json::Value>(boost::system::in_place_error, StorageError::Query);
    return Result<json::Value>(boost::system::in_place_value, std::move(*dump));
}

zel::Result<void, backup::FalhaDaRestauracao> Backup::restore_backup_text(const backup::Abertura& abrir) {
    std::optional<backup::FalhaDaRestauracao> falha;
    auto r = transaction([&](Conn& c) -> Result<void> {
        auto recusar = [&](std::optional<StorageError> erro) {
            falha = backup::FalhaDaRestauracao{erro};
            return erro.value_or(StorageError::Invalid);
        };
        std::optional<std::vector<Posicoes>> fixas;
        // Every table emptied before the rows are written. The search documents of the
        // replaced rows leave the index then, and those of the rows written go in once the
        // rows stand, in one pass.
        bool fora_do_indice = false;
        auto esvaziar = [&] {
            if (!fora_do_indice) busca::remove_local_documents(c);
            fora_do_indice = true;
            apagar_tudo(c);
        };
        bool esvaziado = false;
        for (;;) {
            // Each table's rows as the text gives them.
            Restaurador escritor(c, fixas ? &*fixas : nullptr, esvaziar);
            auto resto = json::parse_in_pieces(abrir(), escritor, LIMITES);
            if (escritor.faltam_colunas()) {
                // Rows before any column list: the lists first, then the rows once more.
                SoOResto pular;
                auto inteiro = json::parse_in_pieces(abrir(), pular, LIMITES);
                if (!inteiro) return recusar(std::nullopt);
                fixas = todas_as_posicoes(*inteiro);
                continue;
            }
            if (escritor.erro()) return recusar(escritor.erro());
            if (!resto) return recusar(std::nullopt);
            if (!versao_e_formato(*resto, false) || !tabelas_presentes(*resto)) return recusar(StorageError::Invalid);
            if (!fixas) {
                // A column list that came after rows it names (a repeated key): the rows once
                // more, with the lists that stand.
                auto finais = todas_as_posicoes(*resto);
                if (!escritor.colunas_conferem(finais)) {
                    fixas = std::move(finais);
                    continue;
                }
            }
            esvaziado = escritor.esvaziou();
            break;
        }
        if (!esvaziado) esvaziar();
        busca::add_local_documents(c);
        return {};
    });
    if (r) return {};
    if (falha) return *falha;
    return backup::FalhaDaRestauracao{r.error()};
}

Result<void> Backup::restore_backup(const json::Value& dump) {
    const auto text = json::write(dump);
    auto r = restore_backup_text([&text]() -> backup::Leitura {
        return [&text, lido = std::size_t{0}](std::span<char> buffer) mutable -> std::optional<std::size_t> {
            const auto n = std::min(buffer.size(), text.size() - lido);
            std::copy_n(text.data() + lido, n, buffer.data());
            lido += n;
            return n;
        };
    });
    if (r) return {};
    // The text of a JSON value is always one document: only a row over the limit ends here.
    return r.error().erro.value_or(StorageError::Invalid);
}

} // namespace zel::storage
