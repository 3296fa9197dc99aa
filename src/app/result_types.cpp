// The TypeScript declarations of the result types some rows name as text.
#include "app/command_table.hpp"

namespace zel::app {

const std::vector<lib::TsDecl>& text_result_types() {
    // Shapes the interface reads; records their feature modules do not describe yet stay open
    // objects.
    static const std::vector<lib::TsDecl> types = {
        {"Session", "{ name: string; email: string }"},
        {"ChatMessage", "{ id: number; meetingId: string; role: string; text: string; atMs: number }"},
        {"Person",
         "{ id: string; side: string; name: string; email: string | null; image: string | null; jobTitle: string | null; "
         "role: string | null; active: boolean }"},
        {"CalendarEvent",
         "{ id: string; subject: string; start: string; end: string; organizer: string; joinUrl: string | null; "
         "isOnline: boolean; meetingKey?: string | null; attendees: { name: string; email: string }[] }"},
        {"Meeting", "JsonObject"},
        {"MeetingType", "JsonObject"},
        {"AudioDevices", "JsonObject"},
        {"Project", "JsonObject"},
        {"Presence", "JsonObject"},
        {"CopilotState", "JsonObject"},
        {"Tip", "JsonObject"},
    };
    return types;
}

} // namespace zel::app
