#pragma once
// Internal to the fake backend: the rooms it serves and the hand-over of websocket upgrades.
#include "fake_room.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <map>
#include <mutex>

namespace zel::fake::detail {

class RoomHub {
public:
    explicit RoomHub(std::function<std::string()> base_url) : base_url_(std::move(base_url)) {}

    std::shared_ptr<FakeRoom> open(RoomScript script, std::string token, std::string query);
    std::shared_ptr<FakeRoom> find(const std::string& id) const;
    void on_demand(RoomScript script);

    // Whether `path` names a room socket ("/rooms/{id}/socket").
    static std::optional<std::string> room_id(const std::string& path);

    // Serves an upgrade aimed at a room socket: refuses it or runs the connection to its end.
    boost::asio::awaitable<void> serve(boost::beast::tcp_stream stream,
                                       boost::beast::http::request<boost::beast::http::string_body> raw,
                                       Request request);

private:
    // Under `mutex_`.
    std::shared_ptr<FakeRoom> make(std::string id, RoomScript script, std::string token, std::string query);

    std::function<std::string()> base_url_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeRoom>> rooms_;
    std::optional<RoomScript> on_demand_;
    std::uint64_t counter_ = 0;
};

} // namespace zel::fake::detail
