#pragma once
// The failure of a board request: the short code that the interface receives and that the
// callers of `boards::request` pass on unchanged ("metodo_invalido", "sync_offline", the
// server's own `error` text, "http_" + status, or a code of the caller's own step).
#include "domain/result.hpp"

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace zel::boards {

class BoardsError {
public:
    // Made only from a code, never converted from a text by accident (a result of a text
    // would not know which side a string belongs to).
    static BoardsError of(std::string code) { return BoardsError(std::move(code)); }
    BoardsError() = default;

    std::string_view code() const { return code_; }
    friend bool operator==(const BoardsError&, const BoardsError&) = default;

private:
    explicit BoardsError(std::string code) : code_(std::move(code)) {}
    std::string code_;
};

[[noreturn]] void throw_exception_from_error(const BoardsError& e, const boost::source_location& loc);

template <class T>
using BoardsResult = zel::Result<T, BoardsError>;

// A command that fails on a board request answers its code unchanged (lib::ErrorCode converts by it).
inline std::string_view command_code(const BoardsError& e) { return e.code(); }

// The codes this module gives of its own.
inline BoardsError invalid_path() { return BoardsError::of("caminho_invalido"); }
inline BoardsError invalid_method() { return BoardsError::of("metodo_invalido"); }
inline BoardsError sync_offline() { return BoardsError::of("sync_offline"); }
inline BoardsError http_status(int status) { return BoardsError::of("http_" + std::to_string(status)); }

} // namespace zel::boards
