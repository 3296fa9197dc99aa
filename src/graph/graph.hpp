/*
 * Holds two families of types: the shapes decoded from Graph's JSON, and the flat `CalendarEvent`
 * sent to the interface. `upcoming` decodes pages into `EventsResponse` and gathers their
 * `GraphEvent` values; `normalize` then turns one into a `CalendarEvent`. The `describe` functions
 * tie JSON keys to members and say whether a key is required, optional or defaulted, so a renamed
 * member needs its `describe` changed as well.
 */
#pragma once
// The user's calendar from Microsoft Graph ("/me/calendarView", times in UTC), and the
// normalised calendar events the interface receives.
#include "domain/result.hpp"
#include "domain/records.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::graph {

// Keeps the time alone. The zone Graph sends beside it is not read, because the request already
// asks for UTC.
struct DateTimeTz {
    std::string date_time;
};
constexpr auto describe(json::Tag<DateTimeTz>) {
    return json::record<DateTimeTz>("DateTimeTz", json::required("dateTime", &DateTimeTz::date_time));
}

// Either part may be missing; `normalize` falls back from the name to the address.
struct EmailAddress {
    std::optional<std::string> name;
    std::optional<std::string> address;
};
constexpr auto describe(json::Tag<EmailAddress>) {
    return json::record<EmailAddress>("EmailAddress", json::optional("name", &EmailAddress::name),
                                      json::optional("address", &EmailAddress::address));
}

// Mirrors Graph's nesting, where name and address sit one level down under "emailAddress". The
// same shape serves organizer and attendees.
struct Recipient {
    std::optional<EmailAddress> email_address;
};
constexpr auto describe(json::Tag<Recipient>) {
    return json::record<Recipient>("Recipient", json::optional("emailAddress", &Recipient::email_address));
}

struct OnlineMeeting {
    std::optional<std::string> join_url;
};
constexpr auto describe(json::Tag<OnlineMeeting>) {
    return json::record<OnlineMeeting>("OnlineMeeting", json::optional("joinUrl", &OnlineMeeting::join_url));
}

// The raw event, with absences kept visible as empty optionals; trimming and fallbacks are left to
// `normalize`.
struct GraphEvent {
    std::string id;
    std::optional<std::string> subject;
    DateTimeTz start;
    DateTimeTz end;
    std::optional<Recipient> organizer;
    // Defaulted, not optional: without the key the list is simply empty, and readers need no
    // presence test.
    std::vector<Recipient> attendees;
    bool is_online_meeting = false;
    std::optional<OnlineMeeting> online_meeting;
    std::optional<std::string> ical_uid;
};
constexpr auto describe(json::Tag<GraphEvent>) {
    return json::record<GraphEvent>("GraphEvent",
        json::required("id", &GraphEvent::id),
        json::optional("subject", &GraphEvent::subject),
        json::required("start", &GraphEvent::start),
        json::required("end", &GraphEvent::end),
        json::optional("organizer", &GraphEvent::organizer),
        json::defaulted("attendees", &GraphEvent::attendees),
        json::defaulted("isOnlineMeeting", &GraphEvent::is_online_meeting),
        json::optional("onlineMeeting", &GraphEvent::online_meeting),
        json::optional("iCalUId", &GraphEvent::ical_uid));
}

// One page of the calendar view; `next_link` leads to the following page.
struct EventsResponse {
    std::vector<GraphEvent> value;
    // Absent on the last page, which is how `upcoming` knows that it is done.
    std::optional<std::string> next_link;
};
constexpr auto describe(json::Tag<EventsResponse>) {
    return json::record<EventsResponse>("EventsResponse", json::required("value", &EventsResponse::value),
                                        json::optional("@odata.nextLink", &EventsResponse::next_link));
}

// The normalised event (keys in this order).
struct CalendarEvent {
    std::string id;
    std::string subject;
    // Start and end leave `normalize` with a final "Z", marking them as UTC.
    std::string start;
    std::string end;
    // A display name, or the address when the name is blank; empty when the event has no usable
    // organizer.
    std::string organizer;
    std::vector<domain::Attendee> attendees;
    std::optional<std::string> join_url;
    bool is_online = false;
    // The trimmed iCalUId, absent when Graph gave none or a blank one.
    std::optional<std::string> meeting_key;

    // Compares member by member, attendees in order included, so a field added later takes part by
    // itself.
    friend bool operator==(const CalendarEvent&, const CalendarEvent&) = default;
};
constexpr auto describe(json::Tag<CalendarEvent>) {
    return json::record<CalendarEvent>("CalendarEvent",
        json::required("id", &CalendarEvent::id),
        json::required("subject", &CalendarEvent::subject),
        json::required("start", &CalendarEvent::start),
        json::required("end", &CalendarEvent::end),
        json::required("organizer", &CalendarEvent::organizer),
        json::required("attendees", &CalendarEvent::attendees),
        json::optional("joinUrl", &CalendarEvent::join_url),
        json::required("isOnline", &CalendarEvent::is_online),
        json::optional("meetingKey", &CalendarEvent::meeting_key));
}

// Network: no reply came. Rejected: a reply with a failure status. BadResponse: a body that does
// not decode, or a next link outside the configured address.
enum class GraphError { Network, Rejected, BadResponse };

// Both return views of string literals, which remain valid for the whole program; `message` is
// worded for logs, `code` for the interface.
std::string_view message(GraphError e);
std::string_view code(GraphError e);

// Boost.System finds this by argument-dependent lookup and calls it when `value()` is asked of a
// result holding a `GraphError`; it must not return.
[[noreturn]] void throw_exception_from_error(GraphError e, const boost::source_location& loc);

// At most this many pages are followed for one period.
inline constexpr int max_pages = 40;

// Every event of the period, in Graph's order (all pages of the view).
boost::asio::awaitable<zel::Result<std::vector<GraphEvent>, GraphError>> upcoming(std::string token,
                                                                                            std::string start,
                                                                                            std::string end);

// Cannot report an error: absent or blank parts become empty strings, empty optionals or skipped
// attendees.
CalendarEvent normalize(const GraphEvent& event);

} // namespace zel::graph
