#include "sync/requests.hpp"

#include "backend/api.hpp"

namespace zel::sync {

namespace api = zel::backend::api;

boost::asio::awaitable<Texto<backend::HttpResponse>> pedir_ao_backend(lib::AppHandle app, std::string method,
                                                                       std::string path,
                                                                       std::optional<std::string> body,
                                                                       backend::FormPairs query) {
    api::Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    route.query = std::move(query);
    route.json_body = std::move(body);
    auto reply = co_await api::exchange(std::move(app), std::move(route));
    if (reply) co_return std::move(*reply);
    const auto& e = reply.error();
    if (e.kind == api::Failure::NoToken) co_return e.auth ? e.auth->message : std::string("sem sessão neste app");
    co_return e.detail.empty() ? e.text() : e.detail;
}

Texto<std::string> caminho(std::initializer_list<std::string_view> parts) {
    auto path = api::join_path(parts);
    if (!path) return Texto<std::string>(boost::system::in_place_error, path.error().text);
    return Texto<std::string>(boost::system::in_place_value, std::move(*path));
}

std::string respondeu(int status) { return "o servidor respondeu " + api::status_text(status); }

bool recusa(int status) {
    return status >= 400 && status <= 499 && status != 401 && status != 408 && status != 429;
}

} // namespace zel::sync
