#pragma once
// The connections behind the store: one writer and, beside it, a few reader connections
// (the database runs in WAL mode, so a reader works on its own snapshot and a long read
// never holds up a write). Every store area reaches the database only through the three
// calls below; no operation calls another while it holds a connection.
//
//   Result<std::optional<std::string>> Meetings::live_room(const std::string& id) {
//       return read([&](Conn& c) -> std::optional<std::string> {
//           auto st = c.query("SELECT live_meeting_id FROM meetings WHERE id = ?1", id);
//           if (!st.step()) return std::nullopt;
//           return st.opt_text(0);
//       });
//   }
//
// A C++ exception inside an operation rolls back what it started and answers
// `StorageError::Query`; the connection goes back to the pool usable. The failure is logged
// once, here, with the operation (the function that called `read` / `with_conn` /
// `transaction`), the failing statement's name and SQLite's extended result code; never
// with the values bound to the statement.
#include "storage/error.hpp"
#include "storage/sqlite.hpp"

#include <exception>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include <boost/assert/source_location.hpp>

namespace zel::lib {
class Clock;
}

namespace zel::storage {

namespace detail {
template <class T>
struct result_value {
    using type = T;
    static constexpr bool is_result = false;
};
template <class T>
struct result_value<Result<T>> {
    using type = T;
    static constexpr bool is_result = true;
};
template <class F>
using result_of = Result<typename result_value<std::invoke_result_t<F, Conn&>>::type>;

// Logs the failure of the operation at `where` and brings the connection back to
// autocommit.
void recover_after_failure(Conn& conn, const std::exception_ptr& error, const boost::source_location& where) noexcept;
} // namespace detail

class Database {
public:
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Reader connections opened at most (a file's; an in-memory store reads through its one
    // connection).
    static constexpr std::size_t max_readers = 4;

    // The database file ("" for an in-memory store).
    const std::filesystem::path& file() const;

    // The store's "now": its application's clock in ms, 0 before the epoch.
    std::int64_t now_ms() const;

    // Runs `f(Conn&)` on the writer connection, one operation at a time. `f` returns a
    // value, nothing, or a `Result<T>`; the call returns `Result<T>`. A `SqliteError` or
    // any other exception out of `f` gives `StorageError::Query`.
    template <class F>
    auto with_conn(F&& f, boost::source_location where = BOOST_CURRENT_LOCATION) -> detail::result_of<F> {
        Lease lease = writer(where);
        return call(lease.conn(), std::forward<F>(f), where);
    }

    // Like `with_conn`, inside one transaction: committed when `f` returns normally (or
    // with a successful result), rolled back when it returns an error or throws.
    template <class F>
    auto transaction(F&& f, boost::source_location where = BOOST_CURRENT_LOCATION) -> detail::result_of<F> {
        Lease lease = writer(where);
        return call(lease.conn(), [&](Conn& c) { return in_transaction(c, true, f); }, where);
    }

    // Runs `f(Conn&)` on a reader connection, in one read transaction: every statement of
    // `f` sees the same committed state, and writes go on meanwhile. The connection
    // refuses to write. (An in-memory store has no readers: its reads take the writer.)
    template <class F>
    auto read(F&& f, boost::source_location where = BOOST_CURRENT_LOCATION) -> detail::result_of<F> {
        Lease lease = reader(where);
        return call(lease.conn(), [&](Conn& c) { return in_transaction(c, false, f); }, where);
    }

protected:
    struct Connections; // defined in database.cpp

    Database() = default;
    virtual ~Database();
    // Takes over the opened writer; readers are opened on demand beside it when the
    // database is a file. Times come from `clock` (the machine's when empty).
    void attach(std::unique_ptr<Connections> connections, std::shared_ptr<const lib::Clock> clock);

private:
    // A connection held for one operation, given back when the lease ends.
    class Lease {
    public:
        Lease(Connections* owner, Conn* conn, int slot) : owner_(owner), conn_(conn), slot_(slot) {}
        Lease(Lease&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), conn_(o.conn_), slot_(o.slot_) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Conn& conn() const { return *conn_; }

    private:
        Connections* owner_;
        Conn* conn_;
        int slot_; // -1: the writer
    };

    // Both may wait (for the writer's lock, for a free reader): a call from an asynchronous
    // worker or the audio lane is a bug, logged once per operation and store ("operação do
    // banco numa linha assíncrona").
    Lease writer(const boost::source_location& where);
    Lease reader(const boost::source_location& where);
    void note_async_thread(const boost::source_location& where);

    // Committed when `f` returns normally (or with a successful result), rolled back when
    // it returns an error or throws.
    template <class F>
    static auto in_transaction(Conn& c, bool immediate, F& f) -> detail::result_of<F> {
        using R = std::invoke_result_t<F, Conn&>;
        Transaction tx(c, immediate);
        if constexpr (detail::result_value<R>::is_result) {
            auto r = f(c);
            if (r) tx.commit();
            return r;
        } else if constexpr (std::is_void_v<R>) {
            f(c);
            tx.commit();
            return {};
        } else {
            R value = f(c);
            tx.commit();
            return value;
        }
    }

    template <class F>
    static auto call(Conn& conn, F&& f, const boost::source_location& where) -> detail::result_of<F> {
        using R = std::invoke_result_t<F, Conn&>;
        try {
            if constexpr (std::is_void_v<R>) {
                f(conn);
                return {};
            } else {
                return f(conn);
            }
        } catch (...) {
            detail::recover_after_failure(conn, std::current_exception(), where);
            return StorageError::Query;
        }
    }

    std::unique_ptr<Connections> connections_;
    std::shared_ptr<const lib::Clock> clock_;
};

} // namespace zel::storage
