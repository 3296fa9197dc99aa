// Fuzzes the backup cell codec, strict base64 and the full-text query builder.
//
// Properties checked:
// - a JSON cell that reads as a database value writes back to JSON that reads as the
//   same value;
// - base64 decoding accepts only canonical text: whatever decodes encodes back to the
//   same text, and any bytes encode to text that decodes back to them;
// - the query builder gives at most 8 quoted prefix terms, which FTS5 always accepts;
// - a dump's text read in pieces (of a size the input chooses) is read exactly when the
//   whole-text parser reads it, and a restore from it that is refused changes no row.
#include "domain/json/strict.hpp"
#include "lib/base64.hpp"
#include "storage/backup_value.hpp"
#include "storage/store.hpp"
#include "storage/text.hpp"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace zel::storage;

namespace {

sqlite3* fts_db() {
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        sqlite3_exec(d, "CREATE VIRTUAL TABLE t USING fts5(x, tokenize='unicode61 remove_diacritics 2');"
                        "INSERT INTO t (x) VALUES ('reunião de orçamento 2025');",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void check(bool ok) {
    if (!ok) std::abort();
}

void cell(std::string_view input) {
    auto parsed = zel::json::Value::parse(input.begin(), input.end(), nullptr, false);
    if (parsed.is_discarded()) return;
    auto value = backup::cell_from_json(parsed);
    if (!value) return;
    if (auto* d = std::get_if<double>(&value->v); d && !std::isfinite(*d)) return;
    if (auto* s = std::get_if<std::string>(&value->v); s && !is_valid_utf8(*s)) return;
    auto written = backup::cell_to_json(*value);
    auto again = backup::cell_from_json(zel::json::Value::parse(written.dump()));
    check(again.has_value());
    check(*again == *value);
}

void base64(std::string_view input) {
    if (auto bytes = zel::lib::base64_decode(input)) {
        check(zel::lib::base64_encode(*bytes) == input);
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(input.data());
    const std::string text = zel::lib::base64_encode({p, input.size()});
    auto back = zel::lib::base64_decode(text);
    check(back.has_value() && back->size() == input.size() && std::equal(back->begin(), back->end(), p));
}

void query(std::string_view input) {
    auto expr = fulltext::match_expression(input);
    if (!expr) return;
    std::size_t terms = 0;
    for (std::size_t i = 0; i < expr->size();) {
        check((*expr)[i] == '"');
        auto close = expr->find('"', i + 1);
        check(close != std::string::npos && close > i + 1);
        check(close + 1 < expr->size() && (*expr)[close + 1] == '*');
        ++terms;
        i = close + 2;
        if (i < expr->size()) {
            check((*expr)[i] == ' ');
            ++i;
        }
    }
    check(terms >= 1 && terms <= 8);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(fts_db(), "SELECT count(*) FROM t WHERE t MATCH ?1", -1, &st, nullptr) == SQLITE_OK);
    sqlite3_bind_text(st, 1, expr->data(), static_cast<int>(expr->size()), SQLITE_TRANSIENT);
    check(sqlite3_step(st) == SQLITE_ROW);
    sqlite3_finalize(st);
}

struct Rows : zel::json::Pieces {
    bool wanted(std::span<const std::string> path) override { return path.size() == 2 && path[0] == "tabelas"; }
    bool element(std::span<const std::string>, zel::json::Value) override { return true; }
};

void dump_text(std::string_view input) {
    const std::size_t piece = input.empty() ? 1 : 1 + static_cast<unsigned char>(input.back()) % 16;
    auto reading = [input, piece]() -> backup::Reader {
        return [input, piece, at = std::size_t{0}](std::span<char> buffer) mutable -> std::optional<std::size_t> {
            const auto n = std::min({piece, buffer.size(), input.size() - at});
            std::copy_n(input.data() + at, n, buffer.data());
            at += n;
            return n;
        };
    };
    Rows rows;
    auto in_pieces = zel::json::parse_in_pieces(reading(), rows, {1 << 20, 1 << 20});
    check(in_pieces.has_value() == zel::json::parse(input).has_value());

    static auto store = Store::open_in_memory().value();
    auto count = [] {
        return store->with_conn([](Conn& c) {
            std::int64_t n = 0;
            for (const auto& t : backup::TABLES) n += c.query_int("SELECT COUNT(*) FROM " + std::string(t.name)).value_or(0);
            return n;
        });
    };
    const auto before = count();
    if (!store->restore_backup_text(reading)) check(count().value() == before.value());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    cell(input);
    base64(input);
    query(input);
    dump_text(input);
    (void)lower_unaccented(input);
    (void)like_snippet(input, escape_like(input.substr(0, input.size() / 3)));
    return 0;
}
