#pragma once
// The failure of a board request: the short code that the interface receives and that the
// callers of `quadros::pedir` pass on unchanged ("metodo_invalido", "sync_offline", the
// server's own `error` text, "http_" + status, or a code of the caller's own step).
#include "domain/result.hpp"

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace zel::quadros {

class QuadrosError {
public:
    // Made only from a code, never converted from a text by accident (a result of a text
    // would not know which side a string belongs to).
    static QuadrosError of(std::string code) { return QuadrosError(std::move(code)); }
    QuadrosError() = default;

    std::string_view code() const { return code_; }
    friend bool operator==(const QuadrosError&, const QuadrosError&) = default;

private:
    explicit QuadrosError(std::string code) : code_(std::move(code)) {}
    std::string code_;
};

[[noreturn]] void throw_exception_from_error(const QuadrosError& e, const boost::source_location& loc);

template <class T>
using QuadrosResult = zel::Result<T, QuadrosError>;

// The codes this module gives of its own.
inline QuadrosError caminho_invalido() { return QuadrosError::of("caminho_invalido"); }
inline QuadrosError metodo_invalido() { return QuadrosError::of("metodo_invalido"); }
inline QuadrosError sync_offline() { return QuadrosError::of("sync_offline"); }
inline QuadrosError http_status(int status) { return QuadrosError::of("http_" + std::to_string(status)); }

} // namespace zel::quadros
