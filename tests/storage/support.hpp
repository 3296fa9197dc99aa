#pragma once
// Small helpers shared by the store tests: temporary directories, a raw SQLite
// connection for building and inspecting database files outside the store, and a
// comparable snapshot of a schema.
#include "storage/store.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace zel::storage::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zel-storage-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A plain connection to a database file, for what an older program version wrote and
// for looking at a file after the store has closed it.
class RawDb {
public:
    explicit RawDb(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        conn_.emplace(db_);
    }
    ~RawDb() { sqlite3_close_v2(db_); }
    Conn& conn() { return *conn_; }
    void exec(const std::string& sql) { conn_->exec(sql); }
    std::int64_t count(const std::string& sql) { return conn_->query_int(sql).value_or(-1); }

private:
    sqlite3* db_ = nullptr;
    std::optional<Conn> conn_;
};

// Every schema object as (type, name, sql), with identifier quotes removed (a renamed
// table's text has its name quoted).
using Schema = std::vector<std::tuple<std::string, std::string, std::string>>;

inline Schema schema_of(Conn& c) {
    Schema out;
    auto st = c.prepare("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
    while (st.step()) {
        std::string sql = st.opt_text(2).value_or("");
        std::erase(sql, '"');
        out.emplace_back(st.text(0), st.text(1), sql);
    }
    return out;
}

inline std::shared_ptr<Store> open_ok(const std::filesystem::path& dir) {
    auto store = Store::open(dir);
    if (!store) throw std::runtime_error("Store::open failed");
    return *store;
}

template <class F>
auto sql(Store& store, F&& f) {
    auto r = store.with_conn(std::forward<F>(f));
    if (!r) throw std::runtime_error("store operation failed");
    if constexpr (!std::is_void_v<typename decltype(r)::value_type>) return *r;
}

inline std::int64_t count(Store& store, const std::string& query) {
    return sql(store, [&](Conn& c) { return c.query_int(query).value_or(-1); });
}

} // namespace zel::storage::testing
