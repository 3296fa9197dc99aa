#pragma once
// Argument records of commands whose feature module is not built yet. Each is read
// as an object with its camelCase keys or as an array of its fields in declared order. When a
// feature module declares its own record in its `types` file, its row in the command table
// switches to that type and the record here goes away.
#include "domain/json/describe.hpp"
#include "domain/records.hpp"
#include "storage/documentos.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zel::app::records {

using JsonValue = nlohmann::ordered_json;

// The key of a page of the meeting list.
struct MeetingCursor {
    std::int64_t started_at_ms = 0;
    std::string id;
};
constexpr auto describe(json::Tag<MeetingCursor>) {
    return json::record<MeetingCursor>("MeetingCursor", json::required("startedAtMs", &MeetingCursor::started_at_ms),
                                       json::required("id", &MeetingCursor::id));
}

struct MeetingFilter {
    std::optional<std::string> query;
    std::optional<std::string> project_id;
    std::optional<std::vector<std::string>> project_ids;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    std::optional<bool> ungrouped;
    std::optional<std::int64_t> since_ms;
    std::optional<bool> orphan;
};
constexpr auto describe(json::Tag<MeetingFilter>) {
    return json::record<MeetingFilter>(
        "MeetingFilter", json::optional("query", &MeetingFilter::query),
        json::optional("projectId", &MeetingFilter::project_id), json::optional("projectIds", &MeetingFilter::project_ids),
        json::optional("meetingTypeId", &MeetingFilter::meeting_type_id),
        json::optional("groupId", &MeetingFilter::group_id), json::optional("ungrouped", &MeetingFilter::ungrouped),
        json::optional("sinceMs", &MeetingFilter::since_ms), json::optional("orphan", &MeetingFilter::orphan));
}

// A meeting to create. `attendees` are read by the meetings module (bare e-mail texts or
// objects with `name` and `email`).
struct NewMeeting {
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::string> group_id;
    std::optional<std::vector<JsonValue>> attendees;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> meeting_key;
    std::optional<std::int64_t> started_at_ms;
};
constexpr auto describe(json::Tag<NewMeeting>) {
    return json::record<NewMeeting>(
        "NewMeeting", json::optional("title", &NewMeeting::title), json::optional("projectId", &NewMeeting::project_id),
        json::optional("groupId", &NewMeeting::group_id), json::optional("attendees", &NewMeeting::attendees),
        json::optional("calendarEventId", &NewMeeting::calendar_event_id),
        json::optional("meetingKey", &NewMeeting::meeting_key),
        json::optional("startedAtMs", &NewMeeting::started_at_ms));
}

// The document viewer's area over the main window, in logical pixels.
struct Area {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};
constexpr auto describe(json::Tag<Area>) {
    return json::record<Area>("Area", json::required("x", &Area::x), json::required("y", &Area::y),
                              json::required("width", &Area::width), json::required("height", &Area::height));
}

// An image attached to a chat message (`data`: base64 without a "data:" prefix).
struct ImagemNova {
    std::string name;
    std::string mime;
    std::string data;
};
constexpr auto describe(json::Tag<ImagemNova>) {
    return json::record<ImagemNova>("ImagemNova", json::required("name", &ImagemNova::name),
                                    json::required("mime", &ImagemNova::mime), json::required("data", &ImagemNova::data));
}

// A document attached to a chat message, as the attachment reader returned it.
using DocumentoNovo = chat::DocumentoNovo;

} // namespace zel::app::records
