#pragma once
// The organisation's meeting-type tree: requests on the backend's "/meeting-types" routes and
// the local mirror, replaced whole after every change the backend accepted.
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>
#include "domain/result.hpp"

#include <boost/system/result.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zel::backend {
struct SegmentError;
}
namespace zel::backend::api {
struct ApiError;
}

namespace zel::meeting_types {

// The list reply: {"types": [...]}.
struct TypeList {
    std::vector<domain::MeetingType> types;
};

constexpr auto describe(json::Tag<TypeList>) {
    return json::record<TypeList>("Lista", json::defaulted("types", &TypeList::types));
}

class TypesError {
public:
    enum class Kind { Unauthorized, Fetch, Outdated, Server, Storage };

    TypesError() = default;
    TypesError(Kind kind) : kind_(kind) {} // NOLINT: a kind is an error
    TypesError(storage::StorageError e) : kind_(Kind::Storage), storage_(e) {} // NOLINT
    // A path part that cannot be a segment: the server-style code "invalid", logged.
    TypesError(const backend::SegmentError& e); // NOLINT
    // A request of the request layer that failed: its problem's code.
    TypesError(const backend::api::ApiError& e); // NOLINT
    static TypesError server(std::string code) {
        TypesError e(Kind::Server);
        e.code_ = std::move(code);
        return e;
    }

    Kind kind() const { return kind_; }
    std::string code() const;

private:
    Kind kind_ = Kind::Fetch;
    std::string code_;
    storage::StorageError storage_ = storage::StorageError::Query;
};

[[noreturn]] void throw_exception_from_error(const TypesError& e, const boost::source_location& loc);

template <class T>
using TypesResult = zel::Result<T, TypesError>;

// One request; `suffix` is "" or "/" + the id (percent-encoded here). The 2xx reply's JSON.
boost::asio::awaitable<TypesResult<lib::Json>> fetch(lib::AppHandle app, std::string method,
                                                     std::optional<std::string> id, std::optional<lib::Json> body);

// Fetches the whole tree and replaces the mirror; the list in the backend's order.
boost::asio::awaitable<TypesResult<std::vector<domain::MeetingType>>> sync(lib::AppHandle app);

// The body of `delete_meeting_type`: refused locally ("tipo_em_uso") while a meeting uses it.
boost::asio::awaitable<TypesResult<std::vector<domain::MeetingType>>> remove(lib::AppHandle app, std::string id);

} // namespace zel::meeting_types
