#pragma once
// The error of sign-in and session keeping, and the log texts of errors.
//
// `AuthError` has a Portuguese display text (`message()`, for logs and for the callers
// that show it) and a short code for the interface (`code()`).
#include "domain/result.hpp"
#include "domain/json/describe.hpp"

#include <boost/system/result.hpp>

#include <string>
#include <string_view>
#include <utility>

namespace zel::backend {
struct HttpError;
}

namespace zel::auth {

enum class AuthErrorKind {
    Config,
    NotConfigured,
    Browser,
    Callback,
    Denied,
    StateMismatch,
    TokenExchange,
    Refresh,
    SessionExpired,
    IdToken,
    DomainNotAllowed,
    Network,
    Keychain,
};

class AuthError {
public:
    AuthError() = default;
    AuthError(AuthErrorKind kind) : kind_(kind) {} // NOLINT: a kind is an error
    static AuthError refresh(std::string reason) {
        AuthError e(AuthErrorKind::Refresh);
        e.reason_ = std::move(reason);
        return e;
    }

    AuthErrorKind kind() const { return kind_; }
    const std::string& reason() const { return reason_; }
    // The Portuguese display text.
    std::string message() const;
    // The short code for the interface.
    std::string_view code() const;

    friend bool operator==(const AuthError& a, const AuthError& b) {
        return a.kind_ == b.kind_ && a.reason_ == b.reason_;
    }

private:
    AuthErrorKind kind_ = AuthErrorKind::Keychain;
    std::string reason_;
};

[[noreturn]] void throw_exception_from_error(const AuthError& e, const boost::source_location& loc);

template <class T>
using AuthResult = zel::Result<T, AuthError>;

// Log text of an HTTP client error (no reply at all).
std::string http_error(const backend::HttpError& e);
// Log text of a reply body that did not read as the expected JSON, from the reader's own
// refusal (the body is not parsed again): "corpo inválido: Syntax (linha 3, coluna 7)".
std::string body_error(std::string_view body, const json::Error& reader_error);
// "{category} (linha {line}, coluna {column})" for a text that failed to read as JSON:
// category "Syntax" or "Eof" when the text is not JSON, "Data" when it is JSON of the
// wrong shape (placed at the end of the text).
std::string json_error_form(std::string_view text, const json::Error& reader_error);
// A display text followed by ": " and each source's text.
std::string error_chain(std::string_view display, std::initializer_list<std::string_view> sources = {});

// The OAuth error code (or "erro_desconhecido") and the AADSTS code (or empty) of a token
// endpoint's error body.
std::pair<std::string, std::string> oauth_error(std::string_view body);

} // namespace zel::auth
