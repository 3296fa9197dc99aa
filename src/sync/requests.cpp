#include "sync/requests.hpp"

#include "backend/api.hpp"

namespace zel::sync {

namespace api = zel::backend::api;

Prazos prazos(const lib::AppHandle& app) {
    auto set = app.try_state<Prazos>();
    return set ? *set : Prazos{};
}

boost::asio::awaitable<Texto<backend::HttpResponse>> pedir_ao_backend(lib::AppHandle app, std::string method,
                                                                       std::string path,
                                                                       std::optional<std::string> body,
                                                                       backend::FormPairs query,
                                                                       std::chrono::milliseconds total) {
    api::Route route;
    route.method = std::move(method);
    route.path = std::move(path);
    route.query = std::move(query);
    route.json_body = std::move(body);
    const auto p = prazos(app);
    route.connect_timeout = p.conexao;
    route.idle_timeout = p.silencio;
    route.total_timeout = total;
    auto reply = co_await api::exchange(std::move(app), std::move(route));
    if (reply) co_return std::move(*reply);
    // Only a missing token or no reply at all fail here: every status is an answer.
    const auto problem = api::classify(reply.error());
    if (problem.no_token) co_return problem.detail.empty() ? std::string("sem sessão neste app") : problem.detail;
    co_return problem.detail.empty() ? reply.error().text() : problem.detail;
}

boost::asio::awaitable<Texto<std::string>> ler_rota(lib::AppHandle app, std::string path, backend::FormPairs query,
                                                    std::chrono::milliseconds total) {
    using R = Texto<std::string>;
    auto reply = co_await pedir_ao_backend(std::move(app), "GET", std::move(path), std::nullopt, std::move(query), total);
    if (!reply) co_return R(boost::system::in_place_error, reply.error());
    if (!reply->ok()) co_return R(boost::system::in_place_error, respondeu(reply->status));
    co_return R(boost::system::in_place_value, std::move(reply->body));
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
