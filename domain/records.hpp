/*
 * Defines value structs and two-valued enumerations, together with the constexpr describe
 * overloads that tie each JSON key or text to a C++ member or enumerator. Attendee goes another
 * way: it has its own read_json and write_json, because it accepts two input shapes. Records hold
 * one another by value, Meeting its attendees, Project its people and client, MeetingType its
 * sections, so an embedded type and its JSON functions stand before the record that uses them.
 * Comparison is member by member throughout, nested records included.
 */
#pragma once
// The shared meeting records: plain values handed between every module, with their JSON form
// (camelCase keys in the order below, absent optional values written as null).
// Read and write them with "domain/json/strict.hpp": json::from_value<Tip>(v), json::to_text(m).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/json/describe.hpp"

namespace zel::domain {

namespace json = zel::json;

// ---- Enumerations ---------------------------------------------------------------------------

enum class Side { Internal, Client };
// The column readers below name one value and fall back to the other, which works only while an
// enumeration has two values. A third one would be read back as the fallback until its reader is
// rewritten.
enum class Role { User, Assistant };
enum class SpeakerSource { Me, Them };

// Sits in the namespace of Side so that an unqualified call with a json::Tag<Side> finds it by
// argument-dependent lookup. The same holds for the other overloads here, so a new one belongs
// beside its type.
constexpr auto describe(json::Tag<Side>) {
    return json::enumeration<Side>("Side", {{Side::Internal, "internal"}, {Side::Client, "client"}});
}
constexpr auto describe(json::Tag<Role>) {
    return json::enumeration<Role>("Role", {{Role::User, "user"}, {Role::Assistant, "assistant"}});
}
constexpr auto describe(json::Tag<SpeakerSource>) {
    return json::enumeration<SpeakerSource>("SpeakerSource",
                                            {{SpeakerSource::Me, "me"}, {SpeakerSource::Them, "them"}});
}

// The texts kept in the store's columns. Reading them back is lenient: anything other than
// "internal", "user" or "me" is the other value.
constexpr std::string_view to_text(Side v) { return json::enum_text(v); }
// The texts come from the describe tables, so renaming one there also changes what is written to
// the columns.
constexpr std::string_view to_text(Role v) { return json::enum_text(v); }
constexpr std::string_view to_text(SpeakerSource v) { return json::enum_text(v); }
// The comparison is exact: "Internal" with a capital, or an empty column, gives Side::Client. The
// literal has to stay equal to the one in describe, or an internal side would come back as a
// client.
constexpr Side side_from_column(std::string_view text) { return text == "internal" ? Side::Internal : Side::Client; }
constexpr Role role_from_column(std::string_view text) { return text == "user" ? Role::User : Role::Assistant; }
// Unknown text falls to Them, so a damaged column is never attributed to the user's own side.
constexpr SpeakerSource source_from_column(std::string_view text) {
    return text == "me" ? SpeakerSource::Me : SpeakerSource::Them;
}

// ---- Attendee -------------------------------------------------------------------------------

// A person invited to a meeting. Always written as {"name", "email"}; read from that object or
// from a bare string (see read_json).
struct Attendee {
    // Attendee has no describe to derive its type text from, so these two are kept by hand and
    // must follow write_json. The email has no question mark because the key is always written,
    // with null when there is none. The bare string that read_json also takes is not part of this
    // form.
    static constexpr std::string_view ts_name = "Attendee";
    static constexpr std::string_view ts_form = "{ name: string; email: string | null }";

    // The order of these two members matters: read_json builds an Attendee from a braced list,
    // name first.
    std::string name;
    std::optional<std::string> email;

    friend bool operator==(const Attendee&, const Attendee&) = default;
};

// Declared ahead of Meeting, whose attendees are read and written through this pair. A failed read
// returns an error and no partly filled attendee.
json::Result<Attendee> read_json(json::Tag<Attendee>, const json::Value& value);
json::Value write_json(const Attendee& attendee);

// ---- Meeting --------------------------------------------------------------------------------

struct Meeting {
    std::string id;
    std::string title;
    std::int64_t started_at_ms = 0;
    std::string notes;
    std::string shared_notes;
    std::string enhanced_notes;
    // Optional so that "no time" stays distinct from the time 0; started_at_ms has no such
    // distinction and starts at 0.
    std::optional<std::int64_t> enhanced_at_ms;
    std::vector<Attendee> attendees;
    std::optional<std::string> calendar_event_id;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    // A recorded list with nobody in it is a present but empty vector, which operator== tells
    // apart from nullopt. Test has_value() before looking at the size.
    std::optional<std::vector<std::string>> present_people; // empty while no attendance was recorded

    friend bool operator==(const Meeting&, const Meeting&) = default;
};

// Each entry pairs a key with a member pointer, so renaming a member leaves the JSON unchanged. A
// field added to the struct but not here takes part in operator== yet is lost when the record goes
// through JSON.
constexpr auto describe(json::Tag<Meeting>) {
    return json::record<Meeting>("Meeting",
        json::required("id", &Meeting::id),
        json::required("title", &Meeting::title),
        json::required("startedAtMs", &Meeting::started_at_ms),
        json::required("notes", &Meeting::notes),
        json::required("sharedNotes", &Meeting::shared_notes),
        json::required("enhancedNotes", &Meeting::enhanced_notes),
        json::optional("enhancedAtMs", &Meeting::enhanced_at_ms),
        json::required("attendees", &Meeting::attendees),
        json::optional("calendarEventId", &Meeting::calendar_event_id),
        json::optional("projectId", &Meeting::project_id),
        json::optional("meetingTypeId", &Meeting::meeting_type_id),
        json::optional("groupId", &Meeting::group_id),
        json::optional("presentPeople", &Meeting::present_people));
}

// ---- Session --------------------------------------------------------------------------------

// The signed-in user as the interface sees it.
struct Session {
    std::string name;
    std::string email;

    friend bool operator==(const Session&, const Session&) = default;
};

// Both entries are required: a user without a name is an empty string here, not null.
constexpr auto describe(json::Tag<Session>) {
    return json::record<Session>("Session",
        json::required("name", &Session::name),
        json::required("email", &Session::email));
}

// ---- Workspace: clients, projects, people, groups -----------------------------------------

struct Client {
    std::string id;
    std::string name;
    // For these four, nullopt and an empty string are different values, both to operator== and in
    // the JSON, where the first is null and the second "".
    std::optional<std::string> logo;
    std::optional<std::string> context;
    std::optional<std::string> city;
    std::optional<std::string> state;
    bool active = false;

    friend bool operator==(const Client&, const Client&) = default;
};

constexpr auto describe(json::Tag<Client>) {
    return json::record<Client>("Client",
        json::required("id", &Client::id),
        json::required("name", &Client::name),
        json::optional("logo", &Client::logo),
        json::optional("context", &Client::context),
        json::optional("city", &Client::city),
        json::optional("state", &Client::state),
        json::required("active", &Client::active));
}

struct Person {
    std::string id;
    // The initial value matters only for a Person built in code, as describe lists the side as
    // required.
    Side side = Side::Internal;
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> image;
    std::optional<std::string> job_title;
    // Optional text, not the Role enumeration that ChatMessage uses.
    std::optional<std::string> role;
    bool active = false;

    friend bool operator==(const Person&, const Person&) = default;
};

constexpr auto describe(json::Tag<Person>) {
    return json::record<Person>("Person",
        json::required("id", &Person::id),
        json::required("side", &Person::side),
        json::required("name", &Person::name),
        json::optional("email", &Person::email),
        json::optional("image", &Person::image),
        json::optional("jobTitle", &Person::job_title),
        json::optional("role", &Person::role),
        json::required("active", &Person::active));
}

struct Project {
    std::string id;
    // Required even when the client member below is absent, so this is the field to rely on for
    // the link.
    std::string client_id;
    std::string title;
    std::optional<std::string> context;
    // Dates are held as text and nothing here parses them, so operator== sees two spellings of one
    // day as different.
    std::optional<std::string> start_date;
    std::optional<std::string> end_date;
    bool done = false;
    std::optional<std::string> role;
    // Copies, not references: a Person changed elsewhere does not change here.
    std::vector<Person> people;
    std::optional<Client> client; // filled by the store from its clients; never read from input

    friend bool operator==(const Project&, const Project&) = default;
};

// Since client is written but not read, a project that had one does not equal itself after a trip
// through JSON: it comes back with client absent.
constexpr auto describe(json::Tag<Project>) {
    return json::record<Project>("Project",
        json::required("id", &Project::id),
        json::required("clientId", &Project::client_id),
        json::required("title", &Project::title),
        json::optional("context", &Project::context),
        json::optional("startDate", &Project::start_date),
        json::optional("endDate", &Project::end_date),
        json::required("done", &Project::done),
        json::optional("role", &Project::role),
        json::defaulted("people", &Project::people),
        json::write_only("client", &Project::client));
}

// A meeting group of a project, or a general group.
struct MeetingGroup {
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::string> context;

    friend bool operator==(const MeetingGroup&, const MeetingGroup&) = default;
};

// The described name is "Grupo", the one record here whose name differs from its C++ type.
constexpr auto describe(json::Tag<MeetingGroup>) {
    return json::record<MeetingGroup>("Grupo",
        json::required("id", &MeetingGroup::id),
        json::required("name", &MeetingGroup::name),
        json::optional("icon", &MeetingGroup::icon),
        json::optional("color", &MeetingGroup::color),
        json::optional("context", &MeetingGroup::context));
}

// ---- Meeting types --------------------------------------------------------------------------

// One topic of a meeting type's minutes; a type's sections keep their order.
struct Section {
    std::string title;
    std::string instructions;

    friend bool operator==(const Section&, const Section&) = default;
};

// Only the title is required; a section may come without instructions.
constexpr auto describe(json::Tag<Section>) {
    return json::record<Section>("Section",
        json::required("title", &Section::title),
        json::defaulted("instructions", &Section::instructions));
}

struct MeetingType {
    std::string id;
    std::optional<std::string> parent_id;
    std::string name;
    std::string context;
    std::string best_practices;
    std::string copilot_prompt;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    // Vector equality follows position, so the same sections in another order make a different
    // type.
    std::vector<Section> sections;
    // Starts as true, while a Client or Person built without setting its flag is inactive.
    bool active = true;
    // Types that leave this at 0 are tied, so it alone does not settle their order.
    std::int64_t sort = 0;

    friend bool operator==(const MeetingType&, const MeetingType&) = default;
};

// Only id and name are required. The defaulted members are plain values, not optionals, so once
// read a record no longer shows whether their key was in the input.
constexpr auto describe(json::Tag<MeetingType>) {
    return json::record<MeetingType>("MeetingType",
        json::required("id", &MeetingType::id),
        json::optional("parentId", &MeetingType::parent_id),
        json::required("name", &MeetingType::name),
        json::defaulted("context", &MeetingType::context),
        json::defaulted("bestPractices", &MeetingType::best_practices),
        json::defaulted("copilotPrompt", &MeetingType::copilot_prompt),
        json::optional("icon", &MeetingType::icon),
        json::optional("color", &MeetingType::color),
        json::defaulted("sections", &MeetingType::sections),
        json::defaulted("active", &MeetingType::active),
        json::defaulted("sort", &MeetingType::sort));
}

// ---- Copilot tips, transcript, question thread ---------------------------------------------

struct Tip {
    std::int64_t id = 0;
    std::string meeting_id;
    std::string kind;
    // Kind and severity are plain text, not enumerations, so a value this code does not know
    // passes through unchanged.
    std::string severity;
    std::string text;
    // For example, "2:05" means 125 seconds in and "1:02:05" means 3725.
    std::optional<std::string> moment; // "m:ss" or "h:mm:ss" into the recording; other forms are ignored
    std::int64_t at_ms = 0;
    std::optional<std::string> answer;

    friend bool operator==(const Tip&, const Tip&) = default;
};

constexpr auto describe(json::Tag<Tip>) {
    return json::record<Tip>("Tip",
        json::required("id", &Tip::id),
        json::required("meetingId", &Tip::meeting_id),
        json::required("kind", &Tip::kind),
        json::required("severity", &Tip::severity),
        json::required("text", &Tip::text),
        json::optional("moment", &Tip::moment),
        json::required("atMs", &Tip::at_ms),
        json::optional("answer", &Tip::answer));
}

struct TranscriptSegment {
    std::int64_t id = 0;
    std::string meeting_id;
    SpeakerSource source = SpeakerSource::Me;
    // In milliseconds: a segment that begins 65 seconds in has 65000.
    std::int64_t at_ms = 0; // from the start of the meeting's recording
    std::string text;
    std::optional<std::string> speaker;
    std::optional<std::string> speaker_label; // the voice label of speaker attribution (A, B, …)

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

// The two speaker entries depart from the null rule at the top: without a value their keys are
// left out altogether, so a consumer must expect them to be missing.
constexpr auto describe(json::Tag<TranscriptSegment>) {
    return json::record<TranscriptSegment>("TranscriptSegment",
        json::required("id", &TranscriptSegment::id),
        json::required("meetingId", &TranscriptSegment::meeting_id),
        json::required("source", &TranscriptSegment::source),
        json::required("atMs", &TranscriptSegment::at_ms),
        json::required("text", &TranscriptSegment::text),
        json::optional("speaker", &TranscriptSegment::speaker).omitted_when_empty(),
        json::optional("speakerLabel", &TranscriptSegment::speaker_label).omitted_when_empty());
}

// One message of a meeting's question thread.
struct ChatMessage {
    std::int64_t id = 0;
    std::string meeting_id;
    // A message built in code starts as the user's, whereas unknown column text read by
    // role_from_column becomes the assistant's.
    Role role = Role::User;
    std::string text;
    std::int64_t at_ms = 0;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

constexpr auto describe(json::Tag<ChatMessage>) {
    return json::record<ChatMessage>("ChatMessage",
        json::required("id", &ChatMessage::id),
        json::required("meetingId", &ChatMessage::meeting_id),
        json::required("role", &ChatMessage::role),
        json::required("text", &ChatMessage::text),
        json::required("atMs", &ChatMessage::at_ms));
}

} // namespace zel::domain
