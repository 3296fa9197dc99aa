/*
 * Turns failures of sign-in and session renewal into text: a Portuguese message and a short code
 * for an AuthError, and log wording for replies that could not be used. body_error builds on
 * json_error_form, which converts the JSON reader's byte count into a line and column, while
 * oauth_error picks the codes out of a refusal body. No state is kept between calls.
 */
#include "auth/error.hpp"

#include "auth/settings.hpp"
#include "auth/types.hpp"
#include "backend/http.hpp"
#include "domain/json/strict.hpp"

#include <stdexcept>

namespace zel::auth {

std::string AuthError::message() const {
    switch (kind_) {
    case AuthErrorKind::Config: return "config de auth indisponível no backend";
    case AuthErrorKind::NotConfigured: return "backend não configurou Entra (tenant/client vazios)";
    case AuthErrorKind::Browser: return "falha ao abrir o navegador";
    case AuthErrorKind::Callback: return "falha no callback de loopback";
    case AuthErrorKind::Denied: return "login cancelado ou negado";
    case AuthErrorKind::StateMismatch: return "state inválido (possível CSRF)";
    case AuthErrorKind::TokenExchange: return "falha ao trocar o código por token";
    // The one kind that shows reason_, which AuthError::refresh fills; an error built from the
    // bare kind ends after the colon and space.
    case AuthErrorKind::Refresh: return "falha ao renovar a sessão: " + reason_;
    case AuthErrorKind::SessionExpired: return "sessão expirada — entre novamente";
    case AuthErrorKind::IdToken: return "id_token ausente ou inválido";
    case AuthErrorKind::DomainNotAllowed: return "conta fora do domínio permitido (" + allowed_domain() + ")";
    case AuthErrorKind::Network: return "erro de rede";
    case AuthErrorKind::Keychain: return "erro no keychain";
    }
    // Reached only if kind_ holds a value outside the enumeration. With no default label,
    // compilers can warn when a new kind is missing from the switch.
    return "erro de autenticação";
}

// The views point at string literals, so they stay valid after the error object is gone.
std::string_view AuthError::code() const {
    switch (kind_) {
    case AuthErrorKind::Config: return "config";
    case AuthErrorKind::NotConfigured: return "not_configured";
    case AuthErrorKind::Browser: return "browser";
    case AuthErrorKind::Callback: return "callback";
    case AuthErrorKind::Denied: return "denied";
    case AuthErrorKind::StateMismatch: return "state_mismatch";
    case AuthErrorKind::TokenExchange: return "token_exchange";
    case AuthErrorKind::Refresh: return "refresh";
    case AuthErrorKind::SessionExpired: return "session_expired";
    case AuthErrorKind::IdToken: return "id_token";
    case AuthErrorKind::DomainNotAllowed: return "domain_not_allowed";
    case AuthErrorKind::Network: return "network";
    case AuthErrorKind::Keychain: return "keychain";
    }
    return "keychain";
}

// Boost.System's result finds this by argument-dependent lookup when value() is called on a failed
// result. Only the message travels in the exception; the kind and the code are lost.
void throw_exception_from_error(const AuthError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

std::string http_error(const backend::HttpError& e) { return e.text(); }

std::string json_error_form(std::string_view text, const json::Error& reader_error) {
    // The parser counts the bytes it read, the last one being the offending character.
    std::string_view category = "Data";
    // Without a syntax byte the text was valid JSON of the wrong shape, so the position stays at
    // its end.
    std::size_t offset = text.size();
    if (reader_error.syntax_byte) {
        const std::size_t byte = *reader_error.syntax_byte;
        category = reader_error.ended_early || byte > text.size() ? "Eof" : "Syntax";
        offset = category == "Eof" ? (byte == 0 ? 0 : byte - 1) : byte;
    }
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 0;
        } else {
            // Columns count bytes, so an accented letter in UTF-8 adds two.
            ++column;
        }
    }
    return std::string(category) + " (linha " + std::to_string(line) + ", coluna " + std::to_string(column) + ")";
}

// Needs the same text the reader refused, since the position is counted in it. Only category and
// position come out, so no part of the body reaches the log text.
std::string body_error(std::string_view body, const json::Error& reader_error) {
    return "corpo inválido: " + json_error_form(body, reader_error);
}

std::string error_chain(std::string_view display, std::initializer_list<std::string_view> sources) {
    std::string out(display);
    for (auto s : sources) {
        out += ": ";
        out += s;
    }
    return out;
}

// Falls back to the two defaults when the body does not read as JSON, and keeps either default
// when its field is absent.
std::pair<std::string, std::string> oauth_error(std::string_view body) {
    std::string code = "erro_desconhecido";
    std::string aadsts;
    auto parsed = json::from_text<OAuthError>(body);
    if (!parsed) return {code, aadsts};
    if (parsed->error) code = *parsed->error;
    if (parsed->error_description) {
        std::string_view d = *parsed->error_description;
        std::size_t i = 0;
        // Taking unsigned char keeps UTF-8 bytes above 0x7f from turning negative; 0x09 to 0x0d
        // spans tab to carriage return.
        auto space = [](unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); };
        while (i < d.size()) {
            while (i < d.size() && space(static_cast<unsigned char>(d[i]))) ++i;
            std::size_t start = i;
            while (i < d.size() && !space(static_cast<unsigned char>(d[i]))) ++i;
            auto word = d.substr(start, i - start);
            // The first word with this prefix wins: "AADSTS123: text" yields "AADSTS123" once the
            // trailing colon is cut.
            if (word.size() >= 6 && word.substr(0, 6) == "AADSTS") {
                while (!word.empty() && word.back() == ':') word.remove_suffix(1);
                aadsts = std::string(word);
                break;
            }
        }
    }
    return {code, aadsts};
}

} // namespace zel::auth
