// The rooms running on the backend.
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "live/live.hpp"

namespace zel::live {

namespace api = zel::backend::api;

// A failed request and an unreadable reply both give an empty list, so a caller cannot tell either
// from a backend with no rooms running. The request is given up after 10 seconds.
boost::asio::awaitable<std::vector<EmAndamento>> em_andamento(lib::AppHandle app) {
    api::Route route;
    route.path = "/live/meetings";
    route.total_timeout = std::chrono::seconds(10);
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) co_return std::vector<EmAndamento>();
    auto read = json::from_text<EmAndamentoResponse>(reply->body);
    if (!read) co_return std::vector<EmAndamento>();
    co_return std::move(read->meetings);
}

} // namespace zel::live
