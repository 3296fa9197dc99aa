/*
 * Asks the backend for person cards and name suggestions, and keeps the pictures it finds in
 * memory. Both requests are built by one helper with the same time limits, and each failure
 * becomes an empty answer, with some of them logged at debug level. The picture lookup goes
 * through the card request and shares one map, guarded by a mutex, between its calls.
 */
#include "directory/directory.hpp"

#include "backend/api.hpp"
#include "auth/session.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

#include <map>
#include <mutex>

namespace zel::directory {

namespace api = zel::backend::api;

namespace {

// The pictures found in this run, by e-mail address (none: the person has no picture).
struct Pictures {
    std::mutex mutex;
    // A missing key means not yet answered; a key holding nullopt means the card came without a
    // picture, and is not asked again.
    std::map<std::string, std::optional<std::string>> by_email;
};

// A GET on a directory route: the directory only helps typing, so every request of it is
// bounded to 4 s from start to end.
api::Route directory_route(std::string path, backend::FormPairs query) {
    api::Route route;
    route.path = std::move(path);
    route.query = std::move(query);
    route.total_timeout = request_timeout;
    route.connect_timeout = request_timeout;
    route.idle_timeout = request_timeout;
    return route;
}

} // namespace

boost::asio::awaitable<std::optional<PersonProfile>> profile(lib::AppHandle app, std::string email) {
    // 1.
    std::string address(lib::trim(email));
    // A blank address ends here, before a request is made.
    if (address.empty()) co_return std::nullopt;
    // 2-3. Token and request, bounded to 4 s.
    auto route = directory_route("/directory/profile", {{"email", address}});
    auto reply = co_await api::request(app, std::move(route));
    // 4.
    if (!reply) {
        const auto p = api::classify(reply.error());
        // A missing sign-in and an unreachable server pass silently; only the other failures are
        // logged, with their status.
        if (!p.no_token && p.kind != api::Problem::Kind::Unreachable)
            log::debug("directory", "sem cartão para esta pessoa", {{"status", p.status}});
        co_return std::nullopt;
    }
    // 5.
    auto card = json::from_text<PersonProfile>(reply->body);
    // A card that does not fit PersonProfile looks the same to the caller as no card.
    if (!card) co_return std::nullopt;
    co_return std::move(*card);
}

boost::asio::awaitable<std::vector<DirectoryPerson>> search(lib::AppHandle app, std::string query) {
    // 1. At least two characters.
    auto text = lib::trim(query);
    std::size_t chars = 0;
    // Counts characters, not bytes, and stops at two: "é" takes two bytes in UTF-8 but counts as
    // one, so it is not searched.
    for (std::size_t i = 0; i < text.size() && chars < 2; ++chars) (void)lib::utf8::next_char(text, i);
    if (chars < 2) co_return std::vector<DirectoryPerson>();
    // 2-4. Token and request, bounded to 4 s.
    auto route = directory_route("/directory", {{"q", std::string(text)}});
    auto reply = co_await api::request(app, std::move(route));
    if (!reply) {
        const auto p = api::classify(reply.error());
        if (p.no_token) {
            // 2. nobody signed in: nothing was asked
        } else if (p.kind == api::Problem::Kind::Unreachable) { // 5.
            log::debug("directory", "busca de pessoas falhou — seguindo com texto livre", {{"error", p.detail}});
        } else { // 6.
            log::debug("directory", "o servidor não devolveu sugestões", {{"status", p.status}});
        }
        co_return std::vector<DirectoryPerson>();
    }
    // 7-8.
    auto payload = json::from_text<Payload>(reply->body);
    if (!payload) {
        log::debug("directory", "sugestões vieram num formato inesperado", {{"error", payload.error().message}});
        co_return std::vector<DirectoryPerson>();
    }
    co_return std::move(payload->people);
}

boost::asio::awaitable<std::optional<std::string>> image_of(lib::AppHandle app, std::string email) {
    auto pictures = app.states().emplace<Pictures>();
    // 1-2.
    std::string key = lib::lower(lib::trim(email));
    // Runs on the trimmed, lower-cased address, which is also the map's key, so spellings that
    // differ in case or outer spaces share an entry. An address outside the allowed domains
    // reaches neither the map nor the backend.
    if (!auth::is_allowed_domain(key)) co_return std::nullopt;
    // 3.
    {
        // The lock ends with this block, before the co_await below: held across a suspension, it
        // could block other callers or be released on another thread. Two simultaneous calls for
        // one address may therefore both ask the backend.
        std::lock_guard lock(pictures->mutex);
        auto found = pictures->by_email.find(key);
        if (found != pictures->by_email.end()) co_return found->second;
    }
    // 4.
    auto card = co_await profile(app, key);
    // Nothing is stored here, since none may also mean a timeout or a missing sign-in; the next
    // call asks again.
    if (!card) co_return std::nullopt;
    // 5.
    std::optional<std::string> picture;
    // A blank image counts as no picture, and that answer is stored too.
    if (card->image && !lib::blank(*card->image)) picture = card->image;
    {
        std::lock_guard lock(pictures->mutex);
        pictures->by_email[key] = picture;
    }
    co_return picture;
}

} // namespace zel::directory
