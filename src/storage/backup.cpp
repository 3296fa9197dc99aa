// The backup table dump: the sixteen tables that exist only on this machine, written as one
// JSON text from one read of the database, and restored, row by row as the text is read, in
// one transaction that a refusal or a failure rolls back whole. The search index follows the
// restored rows in one pass at the end, not a trigger run per row.
#include "storage/backup.hpp"
#include "storage/backup_value.hpp"
#include "storage/folders.hpp"
#include "storage/schema.hpp"

#include "domain/json/strict.hpp"

#include <algorithm>
#include <concepts>
#include <functional>
#include <string_view>

namespace zel::storage::backup {

const std::vector<Table> TABLES = {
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

constexpr std::string_view FORMAT = "zel-backup";
// The export hands its text on in pieces of about this size.
constexpr std::size_t PIECE = 64 * 1024;

std::string joined(const std::vector<std::string_view>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += sep;
        out += parts[k];
    }
    return out;
}

// The table names in byte order, so the dump's objects list their keys sorted.
std::vector<const backup::Table*> tables_by_name() {
    std::vector<const backup::Table*> out;
    for (const auto& t : backup::TABLES) out.push_back(&t);
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->name < b->name; });
    return out;
}

std::optional<std::size_t> table_index(std::string_view name) {
    const auto& tables = backup::TABLES;
    for (std::size_t k = 0; k < tables.size(); ++k) {
        if (tables[k].name == name) return k;
    }
    return std::nullopt;
}

// Position of each of the table's columns in the dump's rows (none: NULL), from the dump's
// column lists: the string entries of "colunas" → table, in their order.
using Positions = std::vector<std::optional<std::size_t>>;

Positions positions(const json::Value* columns, const backup::Table& table) {
    std::vector<std::string> names;
    if (columns) {
        const auto* tables = json::find(*columns, table.name);
        if (tables && tables->is_array()) {
            for (const auto& n : *tables) {
                if (n.is_string()) names.push_back(n.get<std::string>());
            }
        }
    }
    Positions out;
    for (auto col : table.columns) {
        auto it = std::find(names.begin(), names.end(), col);
        out.push_back(it == names.end() ? std::nullopt
                                        : std::optional<std::size_t>(static_cast<std::size_t>(it - names.begin())));
    }
    return out;
}

std::vector<Positions> all_positions(const json::Value& dump) {
    const auto* columns = json::find(dump, "colunas");
    std::vector<Positions> out;
    for (const auto& t : backup::TABLES) out.push_back(positions(columns, t));
    return out;
}

// "formato" must be "zel-backup" and "versao" the integer 1 (1.0 is refused). `absent_passes`:
// what a member not read yet counts as.
bool format_and_version(const json::Value& dump, bool absent_passes) {
    const auto* format = json::find(dump, "formato");
    const auto* version = json::find(dump, "versao");
    if (format) {
        if (!format->is_string() || format->get_ref<const std::string&>() != FORMAT) return false;
    } else if (!absent_passes) {
        return false;
    }
    if (version) {
        if (!version->is_number_integer() || version->is_number_float()) return false;
        if (version->is_number_unsigned() ? version->get<std::uint64_t>() != 1 : version->get<std::int64_t>() != 1)
            return false;
    } else if (!absent_passes) {
        return false;
    }
    return true;
}

// Every table of the list given as an array of rows. (A dump that lacks the tables would
// empty every table here: refused.)
bool tables_present(const json::Value& dump) {
    const auto* all = json::find(dump, "tabelas");
    if (!all || !all->is_object()) return false;
    for (const auto& t : backup::TABLES) {
        const auto* rows = json::find(*all, t.name);
        if (!rows || !rows->is_array()) return false;
    }
    return true;
}

bool is_rows(std::span<const std::string> path) { return path.size() == 2 && path[0] == "tabelas"; }

void delete_all(Conn& c) {
    for (auto t = backup::TABLES.rbegin(); t != backup::TABLES.rend(); ++t) c.exec("DELETE FROM " + std::string(t->name));
}

// Writes the rows of the dump into the tables as they are read: each table's rows through
// one prepared insert, each value converted as the rows come. The tables are emptied (by
// `empty_tables`) when the first table's rows begin, so a text refused before them (not a dump,
// another format or version) leaves the database untouched.
class Restorer : public json::Pieces {
public:
    Restorer(Conn& c, const std::vector<Positions>* fixed, std::function<void()> empty_tables)
        : c_(c), fixed_(fixed), empty_tables_(std::move(empty_tables)) {
        inserts_.resize(backup::TABLES.size());
        used_.resize(backup::TABLES.size());
        seen_.resize(backup::TABLES.size(), false);
    }

    bool wanted(std::span<const std::string> path) override { return is_rows(path); }

    bool begin(std::span<const std::string> path, const json::Value& so_far) override {
        current_ = table_index(path[1]);
        if (!current_) return true; // a table the list does not name: its rows are skipped
        if (!format_and_version(so_far, true)) {
            error_ = StorageError::Invalid;
            return false;
        }
        const auto k = *current_;
        if (fixed_) {
            used_[k] = (*fixed_)[k];
        } else {
            const auto* columns = json::find(so_far, "colunas");
            if (!columns) {
                columns_missing_ = true;
                return false;
            }
            used_[k] = positions(columns, backup::TABLES[k]);
        }
        if (!emptied_) {
            empty_tables_();
            emptied_ = true;
        }
        // A table given twice: the rows given last stand.
        if (seen_[k]) c_.exec("DELETE FROM " + std::string(backup::TABLES[k].name));
        seen_[k] = true;
        return true;
    }

    bool element(std::span<const std::string>, json::Value row) override {
        if (!current_) return true;
        const auto k = *current_;
        if (!row.is_array()) {
            error_ = StorageError::Invalid;
            return false;
        }
        auto& st = insert(k);
        st.reset().clear_bindings();
        int i = 0;
        for (const auto& p : used_[k]) {
            ++i;
            if (!p || *p >= row.size()) continue; // NULL
            auto v = backup::cell_from_json(row[*p]);
            if (!v) {
                error_ = StorageError::Invalid;
                return false;
            }
            st.bind(i, *v);
        }
        st.run();
        return true;
    }

    std::optional<StorageError> error() const { return error_; }
    bool emptied() const { return emptied_; }
    // The rows came before any column list: the lists must be read first.
    bool columns_missing() const { return columns_missing_; }
    // Whether the rows were read with the column lists the finished dump gives.
    bool columns_match(const std::vector<Positions>& final_positions) const {
        for (std::size_t k = 0; k < used_.size(); ++k) {
            if (seen_[k] && used_[k] != final_positions[k]) return false;
        }
        return true;
    }

private:
    Statement& insert(std::size_t k) {
        if (!inserts_[k]) {
            const auto& t = backup::TABLES[k];
            std::vector<std::string_view> markers(t.columns.size(), "?");
            inserts_[k].emplace(c_.prepare("INSERT INTO " + std::string(t.name) + " (" + joined(t.columns, ", ") +
                                           ") VALUES (" + joined(markers, ", ") + ")"));
        }
        return *inserts_[k];
    }

    Conn& c_;
    const std::vector<Positions>* fixed_;
    std::function<void()> empty_tables_;
    bool emptied_ = false;
    std::vector<std::optional<Statement>> inserts_;
    std::vector<Positions> used_;
    std::vector<bool> seen_;
    std::optional<std::size_t> current_;
    std::optional<StorageError> error_;
    bool columns_missing_ = false;
};

// Reads past the rows, for the rest of the dump.
class RestOnly : public json::Pieces {
public:
    bool wanted(std::span<const std::string> path) override { return is_rows(path); }
    bool element(std::span<const std::string>, json::Value) override { return true; }
};

constexpr json::PieceLimits LIMITS{backup::MAX_ROW_TEXT, backup::MAX_REST_TEXT};

// The export's text, handed on whenever a piece has gathered.
class PieceBuffer {
public:
    explicit PieceBuffer(const backup::Writer& out) : out_(out) { text_.reserve(PIECE * 2); }
    std::string& text() { return text_; }
    bool send_if_full() { return text_.size() < PIECE || send(); }
    bool send() {
        if (!text_.empty() && !out_(text_)) return false;
        text_.clear();
        return true;
    }

private:
    const backup::Writer& out_;
    std::string text_;
};

} // namespace

Result<void> Backup::export_backup_text(const backup::Writer& out) {
    // The time of the dump is read before its tables (the text holds it first).
    const auto created = now_ms();
    return read([&](Conn& c) -> Result<void> {
        PieceBuffer w(out);
        auto& s = w.text();
        const auto sorted = tables_by_name();
        s += R"({"colunas":{)";
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            if (k) s += ',';
            s += '"';
            s += sorted[k]->name;
            s += "\":[";
            for (std::size_t col = 0; col < sorted[k]->columns.size(); ++col) {
                if (col) s += ',';
                s += '"';
                s += sorted[k]->columns[col];
                s += '"';
            }
            s += ']';
        }
        s += R"(},"criadoEmMs":)";
        s += std::to_string(created);
        s += R"(,"formato":")";
        s += FORMAT;
        s += R"(","tabelas":{)";
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const auto& t = *sorted[k];
            if (k) s += ',';
            s += '"';
            s += t.name;
            s += "\":[";
            // Rows come in the order the database gives them.
            auto st = c.prepare("SELECT " + joined(t.columns, ", ") + " FROM " + std::string(t.name));
            const int n = static_cast<int>(t.columns.size());
            for (bool first = true; st.step(); first = false) {
                if (!first) s += ',';
                s += '[';
                for (int col = 0; col < n; ++col) {
                    if (col) s += ',';
                    backup::append_cell_json(s, st, col);
                }
                s += ']';
                if (!w.send_if_full()) return StorageError::Query;
            }
            s += ']';
        }
        s += R"(},"versao":1})";
        if (!w.send()) return StorageError::Query;
        return {};
    });
}

Result<json::Value> Backup::export_backup() {
    std::string text;
    // A JSON value converts from almost anything: the failure is built as the error.
    ZEL_CHECK_ERROR(export_backup_text([&](std::string_view piece) {
        text.append(piece);
        return true;
    }));
    auto dump = json::parse(text);
    if (!dump) return Result<json::Value>(boost::system::in_place_error, StorageError::Query);
    return Result<json::Value>(boost::system::in_place_value, std::move(*dump));
}

zel::Result<void, backup::RestoreFailure> Backup::restore_backup_text(const backup::Opener& open) {
    std::optional<backup::RestoreFailure> failure;
    auto r = transaction([&](Conn& c) -> Result<void> {
        auto refuse = [&](std::optional<StorageError> error) {
            failure = backup::RestoreFailure{error};
            return error.value_or(StorageError::Invalid);
        };
        std::optional<std::vector<Positions>> fixed;
        // Every table emptied before the rows are written. The search documents of the
        // replaced rows leave the index then, and those of the rows written go in once the
        // rows stand, in one pass.
        bool out_of_index = false;
        auto empty_tables = [&] {
            if (!out_of_index) fulltext::remove_local_documents(c);
            out_of_index = true;
            delete_all(c);
        };
        bool emptied = false;
        for (;;) {
            // Each table's rows as the text gives them.
            Restorer restorer(c, fixed ? &*fixed : nullptr, empty_tables);
            auto rest = json::parse_in_pieces(open(), restorer, LIMITS);
            if (restorer.columns_missing()) {
                // Rows before any column list: the lists first, then the rows once more.
                RestOnly skip;
                auto whole = json::parse_in_pieces(open(), skip, LIMITS);
                if (!whole) return refuse(std::nullopt);
                fixed = all_positions(*whole);
                continue;
            }
            if (restorer.error()) return refuse(restorer.error());
            if (!rest) return refuse(std::nullopt);
            if (!format_and_version(*rest, false) || !tables_present(*rest)) return refuse(StorageError::Invalid);
            if (!fixed) {
                // A column list that came after rows it names (a repeated key): the rows once
                // more, with the lists that stand.
                auto final_positions = all_positions(*rest);
                if (!restorer.columns_match(final_positions)) {
                    fixed = std::move(final_positions);
                    continue;
                }
            }
            emptied = restorer.emptied();
            break;
        }
        if (!emptied) empty_tables();
        fulltext::add_local_documents(c);
        return {};
    });
    if (r) return {};
    if (failure) return *failure;
    return backup::RestoreFailure{r.error()};
}

Result<void> Backup::restore_backup(const json::Value& dump) {
    const auto text = json::write(dump);
    auto r = restore_backup_text([&text]() -> backup::Reader {
        return [&text, done = std::size_t{0}](std::span<char> buffer) mutable -> std::optional<std::size_t> {
            const auto n = std::min(buffer.size(), text.size() - done);
            std::copy_n(text.data() + done, n, buffer.data());
            done += n;
            return n;
        };
    });
    if (r) return {};
    // The text of a JSON value is always one document: only a row over the limit ends here.
    return r.error().error.value_or(StorageError::Invalid);
}

} // namespace zel::storage
