/*
 * Turns a BackupError's kind into its code and text, taking the details from code_ for Server and
 * storage_ for Storage.
 */
#include "backup/error.hpp"

#include <stdexcept>

namespace zel::backup {

std::string BackupError::code() const {
    switch (kind_) {
    case Kind::Unauthorized: return "unauthorized";
    case Kind::Network: return "network";
    case Kind::Server: return code_;
    case Kind::BackupUnreadable: return "backup_unreadable";
    case Kind::Storage: return std::string(storage::code(storage_));
    }
    // Only a value outside the enum gets here; it reads as Network, the default kind.
    return "network";
}

std::string BackupError::message() const {
    switch (kind_) {
    case Kind::Unauthorized: return "sessão expirada";
    case Kind::Network: return "sem rede";
    case Kind::Server: return "o servidor recusou (" + code_ + ")";
    case Kind::BackupUnreadable: return "backup ilegível";
    case Kind::Storage: return std::string(storage::text(storage_));
    }
    return "sem rede";
}

// Boost.System's result calls this when value() meets an error; the exception carries the text
// only.
void throw_exception_from_error(const BackupError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

} // namespace zel::backup
