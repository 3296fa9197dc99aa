#pragma once
// Meeting groups on the backend: one request routine for every group route, the mirror of a
// project's (or the general) groups, the reading of a server meeting's transcript and the
// import of a server meeting.
//
//   ZEL_CO_TRY(auto reply, co_await groups::fetch(app, "GET", "/groups", std::nullopt));
#include "backend/url.hpp"
#include "lib/app_handle.hpp"
#include "storage/meeting_records.hpp"

#include <boost/asio/awaitable.hpp>
#include "domain/result.hpp"

#include <boost/system/result.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::backend::api {
struct ApiError;
}

namespace zel::groups {

class GroupsError {
public:
    enum class Kind { Unauthorized, Fetch, Outdated, Server };

    GroupsError() = default;
    GroupsError(Kind kind) : kind_(kind) {} // NOLINT: a kind is an error
    // The errors the groups wrap, converted where they propagate (`ZEL_CO_TRY`): a path part
    // that cannot be a segment ("", ".", ".."): the server-style code "invalid", logged, and
    // nothing is sent; a request of the request layer that failed: its problem's code.
    GroupsError(const backend::SegmentError& error); // NOLINT
    GroupsError(const backend::api::ApiError& error); // NOLINT
    // The error whose `code()` is `code`.
    static GroupsError from_code(std::string code);
    static GroupsError server(std::string code) {
        GroupsError e(Kind::Server);
        e.code_ = std::move(code);
        return e;
    }

    Kind kind() const { return kind_; }
    // "unauthorized", "fetch", "outdated", or the server's code.
    std::string code() const;
    // The Portuguese text for log fields.
    std::string message() const;

    friend bool operator==(const GroupsError&, const GroupsError&) = default;

private:
    Kind kind_ = Kind::Fetch;
    std::string code_;
};

[[noreturn]] void throw_exception_from_error(const GroupsError& e, const boost::source_location& loc);

template <class T>
using GroupsResult = zel::Result<T, GroupsError>;

// One request on the group routes (path under "/api/v1"); the 2xx reply's JSON value. A
// `limit` bounds the whole request (0: only the connect and idle time-outs).
boost::asio::awaitable<GroupsResult<lib::Json>> fetch_with_query(
    lib::AppHandle app, std::string method, std::string path, backend::FormPairs query, std::optional<lib::Json> body,
    std::chrono::milliseconds limit = std::chrono::milliseconds(0));

// The same without query pairs.
boost::asio::awaitable<GroupsResult<lib::Json>> fetch(lib::AppHandle app, std::string method, std::string path,
                                                      std::optional<lib::Json> body,
                                                      std::chrono::milliseconds limit = std::chrono::milliseconds(0));

// Copies the reply's `groups` into the store for the project (absent: the general groups).
// Never fails: a reply without `groups` leaves the store alone, and other problems are logged
// with the previous mirror kept.
void mirror_groups(const lib::AppHandle& app, const std::optional<std::string>& project, const lib::Json& reply);

// Writes into every meeting of the reply's `meetings` the key "localId": the id of its local
// copy (by live room first, then by id), or null. Never fails.
void mark_local_copies(storage::Store& store, lib::Json& reply);

// One element of a server meeting's `segments`, as a transcript segment to store.
storage::NewSegment read_segment(const lib::Json& element);
std::vector<storage::NewSegment> read_segments(const lib::Json& reply);

// Puts the meeting into a group on the server (none: out of its group). When the server does
// not know the meeting yet ("nao_encontrada", "sem_projeto"), the meeting is uploaded first
// and the change sent once more. The server's reply. A `limit` bounds each request (0: only
// the connect and idle time-outs).
boost::asio::awaitable<GroupsResult<lib::Json>> move_meeting(
    lib::AppHandle app, std::string meeting_id, std::optional<std::string> group_id,
    std::chrono::milliseconds limit = std::chrono::milliseconds(0));

// Brings a server meeting to this machine; the local meeting id.
boost::asio::awaitable<GroupsResult<std::string>> import_server_meeting(lib::AppHandle app, std::string server_id);

} // namespace zel::groups
