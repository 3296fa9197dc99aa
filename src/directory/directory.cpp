#include "directory/directory.hpp"

#include "backend/api.hpp"
#include "auth/session.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/trim.hpp"

#include <map>
#include <mutex>

namespace zel::directory {

namespace api = zel::backend::api;

namespace {

// The pictures found in this run, by e-mail address (none: the person has no picture).
struct Pictures {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> by_email;
};

} // namespace

boost::asio::awaitable<std::optional<PersonProfile>> profile(lib::AppHandle app, std::string email) {
    // 1.
    std::string address(lib::trim(email));
    if (address.empty()) co_return std::nullopt;
    // 2-3. Token and request, bounded to 4 s.
    api::Route route;
    route.path = "/directory/profile";
    route.query = {{"email", address}};
    route.total_timeout = profile_timeout;
    route.connect_timeout = profile_timeout;
    route.idle_timeout = profile_timeout;
    auto reply = co_await api::request(app, std::move(route));
    // 4.
    if (!reply) {
        const auto& e = reply.error();
        if (e.kind == api::Failure::Unauthorized || e.kind == api::Failure::NotFound ||
            e.kind == api::Failure::Refused) {
            log::debug("directory", "sem cartão para esta pessoa", {{"status", e.status}});
        }
        co_return std::nullopt;
    }
    // 5.
    auto card = json::from_text<PersonProfile>(reply->body);
    if (!card) co_return std::nullopt;
    co_return std::move(*card);
}

boost::asio::awaitable<std::optional<std::string>> image_of(lib::AppHandle app, std::string email) {
    auto pictures = app.states().emplace<Pictures>();
    // 1-2.
    std::string key = lib::lower(lib::trim(email));
    if (!auth::is_allowed_domain(key)) co_return std::nullopt;
    // 3.
    {
        std::lock_guard lock(pictures->mutex);
        auto found = pictures->by_email.find(key);
        if (found != pictures->by_email.end()) co_return found->second;
    }
    // 4.
    auto card = co_await profile(app, key);
    if (!card) co_return std::nullopt;
    // 5.
    std::optional<std::string> picture;
    if (card->image && !lib::blank(*card->image)) picture = card->image;
    {
        std::lock_guard lock(pictures->mutex);
        pictures->by_email[key] = picture;
    }
    co_return picture;
}

} // namespace zel::directory
