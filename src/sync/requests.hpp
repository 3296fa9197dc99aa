#pragma once
// The backend requests of the sync module: the identity token, the request with the usual
// connect and idle time-outs, and every status answered as a reply, since several routes
// say more in their refusals than an error code.
//
//   auto reply = co_await sync::pedir_ao_backend(app, "GET", path);
//   if (!reply) co_return reply.error();                 // the token's or the client's text
//   if (!reply->ok()) co_return sync::respondeu(reply->status);
#include "backend/http.hpp"
#include "backend/url.hpp"
#include "domain/result.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zel::sync {

// A failure told as text: it only travels into log lines and error results.
template <class T>
using Texto = zel::Result<T, std::string>;

// An authenticated request; fails with the token error's text or the HTTP client's text.
boost::asio::awaitable<Texto<backend::HttpResponse>> pedir_ao_backend(lib::AppHandle app, std::string method,
                                                                       std::string path,
                                                                       std::optional<std::string> body = std::nullopt,
                                                                       backend::FormPairs query = {});

// The path of a route, each part one percent-encoded segment; the reason when a part
// cannot be one ("", ".", "..").
Texto<std::string> caminho(std::initializer_list<std::string_view> parts);

// "o servidor respondeu 404 Not Found".
std::string respondeu(int status);

// A 4xx the server meant as a refusal of the request (not 401, 408 or 429).
bool recusa(int status);

} // namespace zel::sync
