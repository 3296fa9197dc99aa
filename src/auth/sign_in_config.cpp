#include "auth/sign_in_config.hpp"

#include "auth/settings.hpp"
#include "backend/http.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"

namespace zel::auth {

boost::asio::awaitable<AuthResult<AuthConfig>> fetch_config(std::string backend_base) {
    // 1. A fresh request, without the identity token.
    backend::HttpRequest req;
    req.url = backend_base + "/api/v1/auth/config";
    req.headers.push_back({"Accept", "application/json"});
    req.total_timeout = std::chrono::milliseconds(provider_request_timeout_ms);
    auto reply = co_await backend::send(std::move(req));
    // 2. No reply.
    if (!reply) {
        log::warn("auth", "config de auth: backend inacessível", {{"error", http_error(reply.error())}});
        co_return AuthErrorKind::Config;
    }
    // 3. The content type, for the log.
    std::string content_type;
    if (auto ct = reply->header("Content-Type")) {
        bool printable = true;
        for (unsigned char c : *ct) printable = printable && c >= 0x20 && c < 0x7f;
        if (printable) content_type = *ct;
    }
    // 4. A refusal is only logged; the body is still read.
    if (!reply->ok())
        log::warn("auth", "config de auth: backend respondeu erro",
                  {{"status", reply->status}, {"content_type", content_type}});
    // 5. The body.
    auto config = json::from_text<AuthConfig>(reply->body);
    if (!config) {
        log::warn("auth", "config de auth: resposta ilegível",
                  {{"status", reply->status},
                   {"content_type", content_type},
                   {"error", body_error(reply->body, config.error())}});
        co_return AuthErrorKind::Config;
    }
    // The authority must be the configured provider's: sign-in and refresh send the
    // user and the refresh token there.
    if (!authority_allowed(config->authority)) {
        log::warn("auth", "config de auth: autoridade fora do provedor configurado", {{"authority", config->authority}});
        co_return AuthErrorKind::Config;
    }
    co_return std::move(*config);
}

} // namespace zel::auth
