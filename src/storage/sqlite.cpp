/*
 * Wraps SQLite statements, connections and transactions so that errors surface as exceptions
 * carrying a code and a short statement name. A connection prepares a statement, which is bound,
 * stepped and read column by column, and finalized when its owner goes away. Column views point
 * into SQLite's memory and last only until the next step or reset. Transactions ask the connection
 * whether one is already open and become savepoints if so; without a commit, their destructor
 * undoes the work.
 */
#include "storage/sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

namespace zel::storage {

namespace {

// The connection's message describes its latest failed call, so this must run before another call
// on it. Without a connection the generic text for the code is used.
[[noreturn]] void fail(sqlite3* db, int rc, std::string_view sql) {
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw SqliteError(rc, msg ? msg : "sqlite error", statement_name(sql));
}

// The view points into the statement's own copy of the SQL, so it must not outlive the statement.
// A moved-from statement gives an empty text.
std::string_view sql_of(sqlite3_stmt* stmt) {
    const char* sql = stmt ? sqlite3_sql(stmt) : nullptr;
    return sql ? sql : "";
}

// The cast matters: a negative char passed to these functions is undefined behaviour.
bool is_word_start(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_'; }
bool is_word_char(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$'; }

std::string upper(std::string_view word) {
    std::string out(word);
    for (auto& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

// The words of the first statement of `sql`, in order: keywords and names, quoted names
// without their quotes. Literals, numbers, parameters and comments are skipped.
std::vector<std::string_view> words_of(std::string_view sql) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    const auto n = sql.size();
    // Expects `i` on the opening quote and leaves it past the closing one. An unclosed quote takes
    // the rest of the text and puts `i` beyond the end, which stops the loop.
    auto skip_quoted = [&](char close) {
        const auto from = i + 1;
        auto to = sql.find(close, from);
        if (to == std::string_view::npos) to = n;
        i = to + 1;
        return sql.substr(from, to - from);
    };
    while (i < n) {
        const char ch = sql[i];
        // Only a semicolon outside quotes and comments gets here, as those are consumed whole.
        if (ch == ';') break;
        if (ch == '-' && i + 1 < n && sql[i + 1] == '-') {
            i = sql.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (ch == '/' && i + 1 < n && sql[i + 1] == '*') {
            i = sql.find("*/", i + 2);
            if (i == std::string_view::npos) break;
            i += 2;
        } else if (ch == '\'') {
            skip_quoted('\''); // a doubled quote inside reads as two literals: both skipped
        } else if (ch == '"' || ch == '`') {
            out.push_back(skip_quoted(ch));
        } else if (ch == '[') {
            out.push_back(skip_quoted(']'));
        } else if (ch == '?' || ch == ':' || ch == '@' || ch == '$' || std::isdigit(static_cast<unsigned char>(ch))) {
            ++i; // a parameter or a number, with its name or digits
            while (i < n && (is_word_char(sql[i]) || sql[i] == '.')) ++i;
        } else if (is_word_start(ch)) {
            const auto from = i;
            while (i < n && is_word_char(sql[i])) ++i;
            out.push_back(sql.substr(from, i - from));
        } else {
            // Brackets, commas and operators leave no trace, so "FROM (SELECT" yields FROM
            // directly followed by SELECT.
            ++i;
        }
    }
    return out;
}

} // namespace

std::string statement_name(std::string_view sql) {
    const auto words = words_of(sql);
    if (words.empty()) return "(vazio)";
    const auto verb = upper(words[0]);
    // The name that follows one of these words is the statement's table.
    static const std::vector<std::string> before_table = {"FROM", "INTO", "UPDATE", "TABLE", "INDEX",
                                                          "TRIGGER", "VIEW", "PRAGMA"};
    static const std::vector<std::string> not_a_table = {"IF", "NOT", "EXISTS", "OR", "ROLLBACK", "ABORT",
                                                         "REPLACE", "FAIL", "IGNORE", "TEMP", "TEMPORARY",
                                                         "VIRTUAL", "UNIQUE"};
    auto in = [](const std::vector<std::string>& list, const std::string& w) {
        return std::find(list.begin(), list.end(), w) != list.end();
    };
    // Starts at the verb itself because UPDATE is followed by its table. "INSERT OR REPLACE INTO
    // stt_sessions" stops at INTO and gives "INSERT stt_sessions"; "CREATE TABLE IF NOT EXISTS
    // meetings" skips three words and gives "CREATE meetings"; "BEGIN IMMEDIATE" has no table word
    // and gives "BEGIN".
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (!in(before_table, upper(words[k]))) continue;
        auto t = k + 1;
        while (t < words.size() && in(not_a_table, upper(words[t]))) ++t;
        if (t == words.size()) break;
        // "FROM (SELECT …)": the table, if any, comes later.
        if (const auto next = upper(words[t]); next == "SELECT" || next == "VALUES" || next == "WITH") continue;
        return verb + " " + std::string(words[t]);
    }
    return verb;
}

namespace {

const char* type_name(int t) {
    switch (t) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
    }
}

} // namespace

// ---------------------------------------------------------------- Statement

Statement& Statement::operator=(Statement&& o) noexcept {
    // Without this test a self-move would finalize the statement and then keep the dead handle.
    if (this != &o) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = o.db_;
        // The source is left null, so its destructor doesn't finalize the same handle again.
        stmt_ = std::exchange(o.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

void Statement::check_bind(int rc, int index) {
    if (rc != SQLITE_OK) {
        // The message gives the parameter's position, not its value.
        throw SqliteError(rc, "bind of parameter " + std::to_string(index) + ": " + sqlite3_errstr(rc),
                          statement_name(sql_of(stmt_)));
    }
}

Statement& Statement::bind(int index, std::nullptr_t) {
    check_bind(sqlite3_bind_null(stmt_, index), index);
    return *this;
}

Statement& Statement::bind_int64(int index, std::int64_t v) {
    check_bind(sqlite3_bind_int64(stmt_, index, v), index);
    return *this;
}

Statement& Statement::bind(int index, double v) {
    check_bind(sqlite3_bind_double(stmt_, index, v), index);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // SQLite binds NULL for a null pointer, so an empty view without data is given "" to stay an
    // empty TEXT. SQLITE_TRANSIENT makes SQLite copy the bytes: `Conn::query` returns its
    // statement after the caller's temporaries may be gone.
    check_bind(sqlite3_bind_text64(stmt_, index, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8),
               index);
    return *this;
}

Statement& Statement::bind(int index, BlobRef blob) {
    // A zero-length blob still binds as a BLOB, never as NULL.
    static const std::uint8_t empty = 0;
    // An empty span may have a null pointer, which SQLite would bind as NULL.
    const void* data = blob.bytes.empty() ? &empty : blob.bytes.data();
    check_bind(sqlite3_bind_blob64(stmt_, index, data, blob.bytes.size(), SQLITE_TRANSIENT), index);
    return *this;
}

Statement& Statement::bind(int index, const Value& value) {
    // Picks the binding by the type held; the last branch is left for Blob.
    std::visit(
        [&](const auto& x) {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>) bind(index, nullptr);
            else if constexpr (std::is_same_v<X, std::int64_t>) bind_int64(index, x);
            else if constexpr (std::is_same_v<X, double>) bind(index, x);
            else if constexpr (std::is_same_v<X, std::string>) bind(index, std::string_view(x));
            else bind(index, BlobRef{x});
        },
        value.v);
    return *this;
}

int Statement::parameter_index(const char* name) const {
    int i = sqlite3_bind_parameter_index(stmt_, name);
    // Indexes start at 1, so 0 means not found. The name must include its prefix, as in ":id".
    if (i == 0) throw SqliteError(SQLITE_RANGE, std::string("no parameter named ") + name, statement_name(sql_of(stmt_)));
    return i;
}

// This is the largest index, not the number of distinct parameters: a statement using only ?1 and
// ?3 gives 3.
int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Anything but a row or the end throws, a busy database included.
    fail(db_, rc, sql_of(stmt_));
}

void Statement::run() {
    while (step()) {
    }
}

Statement& Statement::reset() {
    // The code returned here only repeats the last step's error, which `step` has already thrown.
    sqlite3_reset(stmt_);
    return *this;
}

Statement& Statement::clear_bindings() {
    // Cleared parameters read as NULL until bound again.
    sqlite3_clear_bindings(stmt_);
    return *this;
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const {
    const char* n = sqlite3_column_name(stmt_, col);
    // SQLite can return null here, from which a string must not be built.
    return n ? n : "";
}

int Statement::type(int col) const { return sqlite3_column_type(stmt_, col); }

bool Statement::is_null(int col) const { return type(col) == SQLITE_NULL; }

void Statement::expect(int col, int want) const {
    // The type is checked before the value is fetched, because SQLite leaves it undefined after a
    // conversion. A NULL read by `int64(1)` throws "column 1 holds NULL, wanted INTEGER".
    int t = type(col);
    if (t != want) {
        throw SqliteError(0, "column " + std::to_string(col) + " holds " + type_name(t) + ", wanted " + type_name(want),
                          statement_name(sql_of(stmt_)));
    }
}

std::int64_t Statement::int64(int col) const {
    expect(col, SQLITE_INTEGER);
    return sqlite3_column_int64(stmt_, col);
}

double Statement::real(int col) const {
    // An INTEGER passes and is converted, so a stored 3 reads as 3.0.
    if (type(col) != SQLITE_INTEGER) expect(col, SQLITE_FLOAT);
    return sqlite3_column_double(stmt_, col);
}

std::string_view Statement::text_view(int col) const {
    expect(col, SQLITE_TEXT);
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    // The length is asked for after the text, so it counts the bytes of that UTF-8 form; using it
    // keeps any zero bytes inside the text.
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string_view(p, static_cast<std::size_t>(n)) : std::string_view();
}

std::string Statement::text(int col) const { return std::string(text_view(col)); }

std::span<const std::uint8_t> Statement::blob_view(int col) const {
    if (type(col) != SQLITE_TEXT) expect(col, SQLITE_BLOB);
    auto p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    // SQLite returns a null pointer for a zero-length blob, which becomes an empty span.
    return p ? std::span<const std::uint8_t>(p, static_cast<std::size_t>(n)) : std::span<const std::uint8_t>();
}

Blob Statement::blob(int col) const {
    auto bytes = blob_view(col);
    return Blob(bytes.begin(), bytes.end());
}

std::optional<std::int64_t> Statement::opt_int64(int col) const {
    // In the optional readers only NULL becomes none; a wrong type still throws.
    if (is_null(col)) return std::nullopt;
    return int64(col);
}

std::optional<double> Statement::opt_real(int col) const {
    if (is_null(col)) return std::nullopt;
    return real(col);
}

std::optional<std::string> Statement::opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
}

std::optional<Blob> Statement::opt_blob(int col) const {
    if (is_null(col)) return std::nullopt;
    return blob(col);
}

Value Statement::value(int col) const {
    switch (type(col)) {
    case SQLITE_INTEGER: return Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, col)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt_, col));
    case SQLITE_TEXT: return Value(std::string(text_view(col)));
    case SQLITE_BLOB: return Value(blob(col));
    default: return Value();
    }
}

// ---------------------------------------------------------------- Conn

Statement Conn::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a view need not end in a zero byte. Only the first statement is
    // compiled; scripts belong in `exec`.
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        if (stmt) sqlite3_finalize(stmt);
        fail(db_, rc, sql);
    }
    // Blank or comment-only SQL prepares without error but yields no statement.
    if (!stmt) throw SqliteError(SQLITE_MISUSE, "empty statement", statement_name(sql));
    return Statement(db_, stmt);
}

void Conn::exec(std::string_view sql) {
    // sqlite3_exec needs a zero-terminated string, hence the copy. Outside a transaction,
    // statements that ran before a failing one keep their effect.
    std::string script(sql);
    char* err = nullptr;
    int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        // The message is copied before SQLite's buffer is freed.
        std::string msg = err ? err : sqlite3_errstr(rc);
        sqlite3_free(err);
        throw SqliteError(sqlite3_extended_errcode(db_), msg, statement_name(sql));
    }
}

// Counts the latest INSERT, UPDATE or DELETE; other statements leave the earlier number in place.
std::int64_t Conn::changes() const { return sqlite3_changes64(db_); }

std::int64_t Conn::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

bool Conn::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Conn& conn, bool immediate) : conn_(conn), nested_(conn.in_transaction()) {
    // BEGIN IMMEDIATE takes the write lock now, so a conflict shows here and not at a later write.
    // A savepoint ignores `immediate`.
    conn_.exec(nested_ ? "SAVEPOINT parte" : immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
    // SQLite may already have rolled back by itself after a serious error, leaving nothing to
    // undo.
    if (open_ && conn_.in_transaction()) {
        // Called directly because `Conn::exec` throws, which a destructor must not. ROLLBACK TO
        // undoes the work but keeps the savepoint, so RELEASE has to remove it.
        sqlite3_exec(conn_.handle(), nested_ ? "ROLLBACK TO parte; RELEASE parte" : "ROLLBACK", nullptr, nullptr,
                     nullptr);
    }
}

void Transaction::commit() {
    conn_.exec(nested_ ? "RELEASE parte" : "COMMIT");
    // Cleared only after success: if COMMIT throws, the destructor still rolls back. A released
    // savepoint can still be undone by the outer transaction.
    open_ = false;
}

} // namespace zel::storage
