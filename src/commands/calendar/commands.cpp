/*
 * Lists the calendar events between two bounds given by the interface: an access token is obtained
 * first, the Graph query runs with it, and each event is normalised before being answered. A
 * failure of either awaited step is logged with its text and answered as its code, and ends the
 * command there.
 */
#include "commands/calendar/commands.hpp"

#include "auth/session.hpp"
#include "domain/json/strict.hpp"
#include "graph/graph.hpp"
#include "lib/log.hpp"

namespace zel::commands::calendar {

boost::asio::awaitable<lib::Answer> list_upcoming_meetings(lib::Args args) {
    // 1. The access token.
    auto token = co_await auth::access_token();
    if (!token) {
        log::warn("graph", "sem token do Graph", {{"error", token.error().message()}});
        co_return lib::fail(std::string(token.error().code()));
    }
    // 2-4. The calendar view.
    auto events = co_await graph::upcoming(*token, args.get<std::string>("start"), args.get<std::string>("end"));
    if (!events) {
        log::warn("graph", "consulta ao calendário falhou", {{"error", graph::message(events.error())}});
        co_return lib::fail(std::string(graph::code(events.error())));
    }
    // 5. Normalised, in Graph's order.
    std::vector<graph::CalendarEvent> out;
    out.reserve(events->size());
    for (const auto& e : *events) out.push_back(graph::normalize(e));
    co_return lib::ok(json::to_value(out));
}

} // namespace zel::commands::calendar
