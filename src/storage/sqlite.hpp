#pragma once
// A thin layer over one SQLite connection for the store's own operation files:
// prepared statements with bound parameters and typed column readers, so no operation
// writes raw sqlite3 calls. A failing SQLite call throws `SqliteError`; the store's
// `with_conn` / `transaction` turn it into `StorageError::Query` (or `Open` while opening).
//
//   auto st = conn.prepare("SELECT id, title FROM meetings WHERE started_at_ms >= ?1");
//   st.bind(1, since_ms);
//   while (st.step()) out.push_back({st.text(0), st.text(1)});
//
//   conn.run("UPDATE meetings SET title = ?2 WHERE id = ?1", id, title); // -> changes
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zel::storage {

using Blob = std::vector<std::uint8_t>;

// A failing SQLite call (or a column that does not hold what the reader asked for).
// The message is for tests and debugging only; the store never passes it on. What may be
// logged is the code and the statement's name.
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& what, std::string statement = {})
        : std::runtime_error(what), code_(code), statement_(std::move(statement)) {}
    int code() const { return code_; } // extended result code; 0 for reader mismatches
    const std::string& statement() const { return statement_; } // see `statement_name`

private:
    int code_;
    std::string statement_;
};

// A statement's name for log lines: its verb and the table it works on ("INSERT
// transcript_segments", "SELECT meetings", "PRAGMA optimize"), taken from the first
// statement of `sql`. Literals, numbers and parameters are never part of it.
std::string statement_name(std::string_view sql);

// One SQLite value: NULL, INTEGER, REAL, TEXT (bytes as stored) or BLOB.
struct Value {
    std::variant<std::monostate, std::int64_t, double, std::string, Blob> v;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(std::int64_t i) : v(i) {}
    Value(double d) : v(d) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(Blob b) : v(std::move(b)) {}

    bool is_null() const { return std::holds_alternative<std::monostate>(v); }
    bool operator==(const Value&) const = default;
};

// Marks a byte span as a BLOB parameter (a std::string binds as TEXT).
struct BlobRef {
    std::span<const std::uint8_t> bytes;
};

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::exchange(o.stmt_, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // ---- parameters: by 1-based index, or by name (":id", "?1", "@x", "$y") ----
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::nullopt_t) { return bind(index, nullptr); }
    template <class T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
    Statement& bind(int index, T v) {
        return bind_int64(index, static_cast<std::int64_t>(v));
    }
    Statement& bind(int index, bool v) { return bind_int64(index, v ? 1 : 0); }
    Statement& bind(int index, double v);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, BlobRef blob);
    Statement& bind(int index, const Blob& blob) { return bind(index, BlobRef{blob}); }
    Statement& bind(int index, const Value& value);
    template <class T>
    Statement& bind(int index, const std::optional<T>& v) {
        return v ? bind(index, *v) : bind(index, nullptr);
    }
    template <class T>
    Statement& bind(const char* name, T&& v) {
        return bind(parameter_index(name), std::forward<T>(v));
    }
    // Binds ?1, ?2, … in order.
    template <class... A>
    Statement& bind_all(A&&... args) {
        int i = 0;
        (bind(++i, std::forward<A>(args)), ...);
        return *this;
    }
    int parameter_index(const char* name) const; // throws when the statement has no such name
    int parameter_count() const;

    // ---- running ----
    // Runs to the next row: true with a row to read, false when done.
    bool step();
    // Runs to completion (rows, if any, are skipped).
    void run();
    // Ready to run again with the same bindings (clear_bindings() drops them).
    Statement& reset();
    Statement& clear_bindings();

    // ---- columns of the current row (0-based). Strict: `int64` wants an INTEGER,
    // `text` a TEXT, `real` an INTEGER or REAL; a NULL or another type throws. ----
    int column_count() const;
    std::string column_name(int col) const;
    bool is_null(int col) const;
    int type(int col) const; // SQLITE_INTEGER, …
    std::int64_t int64(int col) const;
    double real(int col) const;
    std::string text(int col) const;
    std::string_view text_view(int col) const; // valid until the next step/reset
    Blob blob(int col) const;                  // also accepts TEXT (its bytes)
    std::span<const std::uint8_t> blob_view(int col) const; // the same, valid until the next step/reset
    std::optional<std::int64_t> opt_int64(int col) const;
    std::optional<double> opt_real(int col) const;
    std::optional<std::string> opt_text(int col) const;
    std::optional<Blob> opt_blob(int col) const;
    Value value(int col) const; // whatever is there

    sqlite3_stmt* handle() const { return stmt_; }

private:
    Statement& bind_int64(int index, std::int64_t v);
    void check_bind(int rc, int index);
    void expect(int col, int want) const;
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// The connection as the operations see it (only inside `with_conn` / `transaction`).
class Conn {
public:
    explicit Conn(sqlite3* db) : db_(db) {}
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    Statement prepare(std::string_view sql);
    // Runs a script of statements without parameters.
    void exec(std::string_view sql);
    // Prepares, binds ?1… and runs one statement to completion; returns `changes()`.
    template <class... A>
    std::int64_t run(std::string_view sql, A&&... args) {
        auto st = prepare(sql);
        st.bind_all(std::forward<A>(args)...);
        st.run();
        return changes();
    }
    // Prepares and binds ?1…; the caller steps through the rows.
    template <class... A>
    Statement query(std::string_view sql, A&&... args) {
        auto st = prepare(sql);
        st.bind_all(std::forward<A>(args)...);
        return st;
    }
    // First column of the first row as an integer; none when there is no row or it is NULL.
    template <class... A>
    std::optional<std::int64_t> query_int(std::string_view sql, A&&... args) {
        auto st = query(sql, std::forward<A>(args)...);
        if (!st.step()) return std::nullopt;
        return st.opt_int64(0);
    }
    // Whether the statement returns at least one row.
    template <class... A>
    bool exists(std::string_view sql, A&&... args) {
        auto st = query(sql, std::forward<A>(args)...);
        return st.step();
    }

    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;
    bool in_transaction() const;

    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_;
};

// A transaction on the connection: rolled back unless `commit` ran. Inside another one
// it is a savepoint of it, so a routine keeps its own all-or-nothing when it runs within
// a larger transaction (the open sequence).
class Transaction {
public:
    explicit Transaction(Conn& conn, bool immediate = true);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Conn& conn_;
    bool nested_;
    bool open_ = true;
};

} // namespace zel::storage
