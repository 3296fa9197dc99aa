// The rooms running on the backend.
#include "backend/api.hpp"
#include "domain/json/strict.hpp"
#include "live/live.hpp"

namespace zel::live {

namespace api = zel::backend::api;

// A failed request and a body that does not parse both give an empty list, so the caller sees the
// same result as when the backend reports no running rooms.
boost::asio::awaitable<std::vector<RunningRoom>> running_rooms(lib::AppHandle app) {
    api::Route route;
    route.path = "/live/meetings";
    route.total_timeout = std::chrono::seconds(10);
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) co_return std::vector<RunningRoom>();
    auto read = json::from_text<RunningRoomsReply>(reply->body);
    if (!read) co_return std::vector<RunningRoom>();
    co_return std::move(read->meetings);
}

} // namespace zel::live
