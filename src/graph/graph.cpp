/*
 * Reads the calendar view over HTTP and reshapes its events for the interface. `upcoming` does the
 * network part, following page links and collecting raw events; `normalize` is a plain conversion
 * applied to an event afterwards. A failure on a later page discards the events already collected,
 * so the caller gets an error instead of a partial list. The one partial success is reaching the
 * page limit, which is logged.
 */
#include "graph/graph.hpp"

#include "auth/error.hpp"
#include "auth/settings.hpp"
#include "backend/http.hpp"
#include "backend/url.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "lib/trim.hpp"

#include <stdexcept>

namespace zel::graph {

// The switch has no default, so compilers that check enum switches can report a new enumerator;
// the return after it covers a value outside the enum.
std::string_view message(GraphError e) {
    switch (e) {
    case GraphError::Network: return "falha de rede ao falar com o Microsoft Graph";
    case GraphError::Rejected: return "Graph recusou (permissão/consent ausente?)";
    case GraphError::BadResponse: return "resposta inesperada do Graph";
    }
    return "resposta inesperada do Graph";
}

// Short fixed codes for the interface, kept apart from the wording of `message`, which can change
// without touching callers that compare codes.
std::string_view code(GraphError e) {
    switch (e) {
    case GraphError::Network: return "network";
    case GraphError::Rejected: return "rejected";
    case GraphError::BadResponse: return "bad_response";
    }
    return "bad_response";
}

void throw_exception_from_error(GraphError e, const boost::source_location&) {
    throw std::runtime_error(std::string(message(e)));
}

boost::asio::awaitable<zel::Result<std::vector<GraphEvent>, GraphError>> upcoming(std::string token,
                                                                                            std::string start,
                                                                                            std::string end) {
    // Kept separately because a later page's link must begin with it plus "/". The slash matters:
    // without it, a longer host name starting with the same characters would match.
    const std::string base = auth::graph_base_url();
    std::string url = base + "/me/calendarView?" +
                      backend::form_encode({{"startDateTime", start},
                                            {"endDateTime", end},
                                            {"$orderby", "start/dateTime"},
                                            {"$top", "50"},
                                            {"$select", "id,iCalUId,subject,start,end,organizer,attendees,"
                                                        "isOnlineMeeting,onlineMeeting"}});
    std::vector<GraphEvent> events;
    // Every page of the period: Graph hands out at most 50 events per page.
    for (int page = 0; page < max_pages; ++page) {
        // Built anew for each page, since `send` is handed the request by move.
        backend::HttpRequest req;
        req.url = url;
        req.headers.push_back({"Authorization", "Bearer " + token});
        // Asks for times in UTC; `instant` relies on this when it adds "Z" to a time without a
        // zone.
        req.headers.push_back({"Prefer", "outlook.timezone=\"UTC\""});
        req.headers.push_back({"Accept", "application/json"});
        auto reply = co_await backend::send(std::move(req));
        if (!reply) co_return GraphError::Network;
        if (!reply->ok()) {
            log::warn("graph", "Graph /me/calendarView recusou", {{"status", reply->status}});
            co_return GraphError::Rejected;
        }
        auto read = json::from_text<EventsResponse>(reply->body);
        if (!read) co_return GraphError::BadResponse;
        for (auto& e : read->value) events.push_back(std::move(e));
        if (!read->next_link) co_return events;
        // The next page only from the same service: the token goes nowhere else.
        if (read->next_link->rfind(base + "/", 0) != 0) {
            log::warn("graph", "próxima página do Graph fora do endereço configurado");
            co_return GraphError::BadResponse;
        }
        // The link already holds the complete query, so the parameters are not added a second
        // time.
        url = *read->next_link;
    }
    log::warn("graph", "calendário com páginas demais; o resto ficou de fora", {{"paginas", max_pages}});
    co_return events;
}

namespace {

// Graph gives the time without a zone mark, so "13:00:00" becomes "13:00:00Z"; one that already
// ends in "Z" is left alone.
std::string instant(const std::string& date_time) {
    if (!date_time.empty() && date_time.back() == 'Z') return date_time;
    return date_time + "Z";
}

// Both parts are trimmed before the test. With a blank name the address serves as the name too;
// with both blank there is nobody to show and the result is empty.
std::optional<domain::Attendee> attendee_of(const Recipient& r) {
    if (!r.email_address) return std::nullopt;
    std::string name(lib::trim(r.email_address->name.value_or("")));
    std::string address(lib::trim(r.email_address->address.value_or("")));
    if (name.empty() && address.empty()) return std::nullopt;
    domain::Attendee a;
    a.name = name.empty() ? address : name;
    if (!address.empty()) a.email = address;
    return a;
}

} // namespace

CalendarEvent normalize(const GraphEvent& event) {
    CalendarEvent out;
    out.id = event.id;
    out.subject = std::string(lib::trim(event.subject.value_or("")));
    out.start = instant(event.start.date_time);
    out.end = instant(event.end.date_time);
    // The organizer is reduced to a name, or the address in its place; the string stays empty when
    // neither is known.
    if (event.organizer) {
        if (auto a = attendee_of(*event.organizer)) out.organizer = a->name;
    }
    // Recipients without name and address are skipped, so this list can be shorter than Graph's.
    for (const auto& r : event.attendees) {
        if (auto a = attendee_of(r)) out.attendees.push_back(std::move(*a));
    }
    if (event.online_meeting) out.join_url = event.online_meeting->join_url;
    out.is_online = event.is_online_meeting;
    // A blank identifier leaves the key absent, so events without one do not end up sharing an
    // empty key.
    if (event.ical_uid) {
        auto key = lib::trim(*event.ical_uid);
        if (!key.empty()) out.meeting_key = std::string(key);
    }
    return out;
}

} // namespace zel::graph
