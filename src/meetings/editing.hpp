#pragma once
// Changing a meeting: its project, its texts and its enhanced notes. A meeting that shares a
// live room is changed in the room first, so that every copy agrees; one without a room is
// changed here at once.
#include "domain/result.hpp"
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/arguments.hpp"
#include "lib/command_row.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace zel::meetings {

// The answer of an enhanced-notes save that lost the race: the room's text and version are
// now stored here, and the text the user wrote comes back so the editor can offer it again.
struct EnhancedConflict {
    std::string code = "melhorada_mudou";
    std::string rejected_text;
    std::string enhanced_notes;
    std::int64_t enhanced_at_ms = 0;
};
constexpr auto describe(json::Tag<EnhancedConflict>) {
    return json::record<EnhancedConflict>("EnhancedConflict", json::required("code", &EnhancedConflict::code),
                                          json::required("rejectedText", &EnhancedConflict::rejected_text),
                                          json::required("enhancedNotes", &EnhancedConflict::enhanced_notes),
                                          json::required("enhancedAtMs", &EnhancedConflict::enhanced_at_ms));
}

struct ProjectArgs {
    std::string meeting_id;
    std::optional<std::string> project_id; // none: the meeting leaves its project
};
constexpr auto describe(json::Tag<ProjectArgs>) {
    return lib::arguments<ProjectArgs>(json::required("meetingId", &ProjectArgs::meeting_id),
                                       json::optional("projectId", &ProjectArgs::project_id));
}

boost::asio::awaitable<lib::Outcome<void>> set_meeting_project(lib::AppHandle app, ProjectArgs args);

// The fields of a meeting to change; a missing one stays as it is.
struct MeetingEditArgs {
    std::string meeting_id;
    std::optional<std::string> title;
    std::optional<std::string> notes;
    std::optional<std::string> shared_notes;
};
constexpr auto describe(json::Tag<MeetingEditArgs>) {
    return lib::arguments<MeetingEditArgs>(json::required("id", &MeetingEditArgs::meeting_id),
                                           json::optional("title", &MeetingEditArgs::title),
                                           json::optional("notes", &MeetingEditArgs::notes),
                                           json::optional("sharedNotes", &MeetingEditArgs::shared_notes));
}

boost::asio::awaitable<lib::Outcome<void>> update_meeting(lib::AppHandle app, MeetingEditArgs args);

struct EnhancedArgs {
    std::string meeting_id;
    std::string text;
    std::optional<std::int64_t> base_at_ms; // the version the edit started from
};
constexpr auto describe(json::Tag<EnhancedArgs>) {
    return lib::arguments<EnhancedArgs>(json::required("id", &EnhancedArgs::meeting_id),
                                        json::required("text", &EnhancedArgs::text),
                                        json::optional("baseAtMs", &EnhancedArgs::base_at_ms));
}

// The stored version; fails with a code (a JSON string) or, on a conflict, an EnhancedConflict.
boost::asio::awaitable<zel::Result<std::int64_t, lib::Json>> set_enhanced_notes(lib::AppHandle app,
                                                                                      EnhancedArgs args);

} // namespace zel::meetings
