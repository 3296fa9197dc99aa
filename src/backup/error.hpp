#pragma once
// The error of the backup module: its short code for the interface and its Portuguese text
// for the log.
#include "domain/result.hpp"
#include "storage/error.hpp"

#include <boost/system/result.hpp>

#include <string>

namespace zel::backend::api {
struct ApiError;
}

namespace zel::backup {

class BackupError {
public:
    enum class Kind { Unauthorized, Network, Server, BackupUnreadable, Storage };

    BackupError() = default;
    BackupError(Kind kind) : kind_(kind) {} // NOLINT: a kind is an error
    // A backup request that brought no reply to judge: the code its problem names.
    BackupError(const backend::api::ApiError& error); // NOLINT
    static BackupError server(std::string code) {
        BackupError e(Kind::Server);
        e.code_ = std::move(code);
        return e;
    }
    // The error a failed request's code names: "unauthorized", "network", else the server's.
    static BackupError from_code(std::string code) {
        if (code == "unauthorized") return Kind::Unauthorized;
        if (code == "network") return Kind::Network;
        return server(std::move(code));
    }
    static BackupError storage(storage::StorageError error) {
        BackupError e(Kind::Storage);
        e.storage_ = error;
        return e;
    }

    Kind kind() const { return kind_; }
    // "unauthorized", "network", the server's code, "backup_unreadable" or the storage code.
    std::string code() const;
    std::string message() const;

    friend bool operator==(const BackupError&, const BackupError&) = default;

private:
    Kind kind_ = Kind::Network;
    std::string code_;
    storage::StorageError storage_ = storage::StorageError::Query;
};

[[noreturn]] void throw_exception_from_error(const BackupError& e, const boost::source_location& loc);

// What a container that cannot be read as a backup fails with.
inline BackupError unreadable() { return BackupError::Kind::BackupUnreadable; }

template <class T>
using BackupResult = zel::Result<T, BackupError>;

} // namespace zel::backup
