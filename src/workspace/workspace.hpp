#pragma once
// The workspace mirror: the organisation's clients, projects and project people, fetched
// from the backend in one request ("/workspace") and written over the local mirror.
#include "domain/result.hpp"
#include "domain/records.hpp"
#include "lib/app_handle.hpp"
#include "storage/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::backend::api {
struct ApiError;
}

namespace zel::workspace {

// A person of the organisation's own team on a project.
struct RawMember {
    std::string user_id;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> image;
    std::optional<std::string> role;
    bool active = true;
};

constexpr auto describe(json::Tag<RawMember>) {
    return json::record<RawMember>("RawMember",
        json::required("userId", &RawMember::user_id),
        json::optional("name", &RawMember::name),
        json::optional("email", &RawMember::email),
        json::optional("image", &RawMember::image),
        json::optional("role", &RawMember::role),
        json::defaulted("active", &RawMember::active));
}

// A person on the client's side.
struct RawContact {
    std::string contact_id;
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> job_title;
    std::optional<std::string> role;
    bool active = true;
};

constexpr auto describe(json::Tag<RawContact>) {
    return json::record<RawContact>("RawContact",
        json::required("contactId", &RawContact::contact_id),
        json::required("name", &RawContact::name),
        json::optional("email", &RawContact::email),
        json::optional("jobTitle", &RawContact::job_title),
        json::optional("role", &RawContact::role),
        json::defaulted("active", &RawContact::active));
}

// The server's project: one object with the keys of `Project` and, beside them, its members
// and contacts, from which its people are made (the object's own "people" are not used).
struct RawProject {
    domain::Project project;
    std::vector<RawMember> members;
    std::vector<RawContact> contacts;

    domain::Project into_project() const;
};

json::Result<RawProject> read_json(json::Tag<RawProject>, const json::Value& value);

struct Payload {
    bool configured = false;
    std::vector<domain::Client> clients;
    std::vector<RawProject> projects;
};

constexpr auto describe(json::Tag<Payload>) {
    return json::record<Payload>("Payload",
        json::defaulted("configured", &Payload::configured),
        json::defaulted("clients", &Payload::clients),
        json::defaulted("projects", &Payload::projects));
}

std::vector<domain::Project> into_projects(const std::vector<RawProject>& raw);

enum class WorkspaceErrorKind { Storage, Unauthorized, Fetch, Outdated };

struct WorkspaceError {
    WorkspaceErrorKind kind = WorkspaceErrorKind::Fetch;
    storage::StorageError storage = storage::StorageError::Query;

    WorkspaceError() = default;
    WorkspaceError(WorkspaceErrorKind k) : kind(k) {} // NOLINT: a kind is an error
    WorkspaceError(storage::StorageError e) : kind(WorkspaceErrorKind::Storage), storage(e) {} // NOLINT
    // A request of the request layer that failed: its problem's kind.
    WorkspaceError(const backend::api::ApiError& e); // NOLINT

    std::string message() const; // the log text
    std::string code() const;    // the interface code
};

[[noreturn]] void throw_exception_from_error(const WorkspaceError& e, const boost::source_location& loc);

struct Synced {
    std::int64_t clients = 0;
    std::int64_t projects = 0;
    bool configured = false;
};

constexpr auto describe(json::Tag<Synced>) {
    return json::record<Synced>("WorkspaceSynced", json::required("clients", &Synced::clients),
                                json::required("projects", &Synced::projects),
                                json::required("configured", &Synced::configured));
}

boost::asio::awaitable<zel::Result<Synced, WorkspaceError>> sync(lib::AppHandle app);

} // namespace zel::workspace
