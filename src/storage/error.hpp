#pragma once
// The error of every store operation. It carries no cause: the SQLite error behind
// `Query` is logged where it is converted (storage/database.hpp: the operation, the
// statement's name, SQLite's extended code), and callers log the variant's text with
// their own context.
#include "domain/result.hpp"

#include <string>
#include <stdexcept>
#include <string_view>

namespace zel::storage {

enum class StorageError {
    Open,     // any failure while opening the database
    TooNew,   // opening: the database comes from a newer version of the program
    Query,    // a statement failed, or an operation ended with an exception
    NotFound, // the row a write needs does not exist
    Invalid,  // the operation refuses its input (e.g. a backup of another format)
};

// The fixed Portuguese sentence shown in log lines.
constexpr std::string_view text(StorageError e) {
    switch (e) {
    case StorageError::Open: return "falha ao abrir o banco local";
    case StorageError::TooNew: return "o banco local é de uma versão mais nova do app; atualize o app para abri-lo";
    case StorageError::Query: return "falha ao ler/gravar no banco local";
    case StorageError::NotFound: return "reunião não encontrada";
    case StorageError::Invalid: return "operação inválida";
    }
    return "falha ao ler/gravar no banco local";
}

// The short code the interface receives.
constexpr std::string_view code(StorageError e) {
    switch (e) {
    case StorageError::Open:
    case StorageError::TooNew: return "storage_open";
    case StorageError::Query: return "storage_query";
    case StorageError::NotFound: return "not_found";
    case StorageError::Invalid: return "invalid";
    }
    return "storage_query";
}

// A command that fails on the store answers its code as it is (lib::ErrorCode converts by it).
constexpr std::string_view command_code(StorageError e) { return code(e); }

// A store result may not be dropped unread.
template <class T>
using Result = zel::Result<T, StorageError>;

// Thrown only by `.value()` on a failed result (a bug in the caller).
class StorageException : public std::runtime_error {
public:
    explicit StorageException(StorageError e) : std::runtime_error(std::string(text(e))), error_(e) {}
    StorageError error() const { return error_; }

private:
    StorageError error_;
};

[[noreturn]] inline void throw_exception_from_error(StorageError e, boost::source_location const&) {
    throw StorageException(e);
}

} // namespace zel::storage
