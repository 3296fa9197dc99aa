// Command body of the calendar.
#include "graph/commands.hpp"

#include "auth/session.hpp"
#include "graph/graph.hpp"
#include "lib/command.hpp"
#include "lib/log.hpp"

namespace zel::graph {

namespace {

// The window of the calendar to read, as ISO 8601 times.
struct WindowArgs {
    // Both travel to Graph as received; nothing here parses them or checks that the start precedes
    // the end.
    std::string start;
    std::string end;
};
constexpr auto describe(json::Tag<WindowArgs>) {
    return lib::arguments<WindowArgs>(json::required("start", &WindowArgs::start),
                                      json::required("end", &WindowArgs::end));
}

// Failures split in two: the readable message goes to the log, and the short code is what the
// interface gets. The token is obtained first, so without one no calendar request is made.
boost::asio::awaitable<lib::Outcome<std::vector<CalendarEvent>>> list_upcoming_meetings(lib::AppHandle app,
                                                                                        WindowArgs window) {
    // 1. The access token.
    auto token = co_await auth::access_token(std::move(app));
    if (!token) {
        log::warn("graph", "sem token do Graph", {{"error", token.error().message()}});
        co_return lib::fail(std::string(token.error().code()));
    }
    // 2-4. The calendar view.
    auto events = co_await upcoming(*token, std::move(window.start), std::move(window.end));
    if (!events) {
        log::warn("graph", "consulta ao calendário falhou", {{"error", message(events.error())}});
        co_return lib::fail(std::string(code(events.error())));
    }
    // 5. Normalised, in Graph's order.
    std::vector<CalendarEvent> out;
    // `normalize` yields one event for each event read, so the final size is known in advance.
    out.reserve(events->size());
    for (const auto& e : *events) out.push_back(normalize(e));
    co_return out;
}

} // namespace

// No argument names are given in this row: they stand in `describe` for `WindowArgs`.
void add_commands(lib::CommandRows& rows) {
    rows.add(lib::command<&list_upcoming_meetings>("list_upcoming_meetings", lib::async, lib::Area::Accounts));
}

} // namespace zel::graph
