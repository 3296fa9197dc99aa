#pragma once
// What the screens read of the server's answers about groups and their meetings, which the
// commands hand over as the server sent them (`lib::Sent<...>`, with the local marks of the
// meeting lists): the records type those answers for the page; the core reads none through them.
#include "domain/json/describe.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zel::groups {

// The `group` of a server meeting: the group it belongs to.
struct ServerMeetingGroup {
    std::optional<std::string> id;
    friend bool operator==(const ServerMeetingGroup&, const ServerMeetingGroup&) = default;
};
constexpr auto describe(json::Tag<ServerMeetingGroup>) {
    return json::record<ServerMeetingGroup>("ServerMeetingGroup", json::lenient("id", &ServerMeetingGroup::id));
}

// A meeting the server holds, with the id of its local copy (null: none on this machine).
struct ServerMeeting {
    std::string id;
    std::string title;
    std::int64_t started_at_ms = 0;
    std::optional<std::string> local_id;
    std::optional<ServerMeetingGroup> group;
    friend bool operator==(const ServerMeeting&, const ServerMeeting&) = default;
};
constexpr auto describe(json::Tag<ServerMeeting>) {
    return json::record<ServerMeeting>("ServerMeeting", json::required("id", &ServerMeeting::id),
                                       json::lenient("title", &ServerMeeting::title),
                                       json::lenient("startedAtMs", &ServerMeeting::started_at_ms),
                                       json::lenient("localId", &ServerMeeting::local_id),
                                       json::lenient("group", &ServerMeeting::group));
}

// A server meeting list (a project's, a group's, or the meetings without either).
struct ServerMeetingList {
    std::optional<json::Sifted<ServerMeeting>> meetings; // null or missing: handed over unmarked
    friend bool operator==(const ServerMeetingList&, const ServerMeetingList&) = default;
};
constexpr auto describe(json::Tag<ServerMeetingList>) {
    return json::record<ServerMeetingList>("ServerMeetingList",
                                           json::lenient("meetings", &ServerMeetingList::meetings));
}

// A group as the server tells it: the stored fields with its members and meeting count.
struct ServerGroup {
    std::string id;
    std::string name;
    std::optional<std::string> icon;
    std::optional<std::string> color;
    std::optional<std::string> context;
    json::Sifted<std::string> members;
    std::int64_t meetings = 0;
    bool mine = false;
    std::string created_by;
    std::string created_at;
    friend bool operator==(const ServerGroup&, const ServerGroup&) = default;
};
constexpr auto describe(json::Tag<ServerGroup>) {
    return json::record<ServerGroup>(
        "ServerGroup", json::required("id", &ServerGroup::id), json::lenient("name", &ServerGroup::name),
        json::lenient("icon", &ServerGroup::icon), json::lenient("color", &ServerGroup::color),
        json::lenient("context", &ServerGroup::context), json::lenient("members", &ServerGroup::members),
        json::lenient("meetings", &ServerGroup::meetings), json::lenient("mine", &ServerGroup::mine),
        json::lenient("createdBy", &ServerGroup::created_by), json::lenient("createdAt", &ServerGroup::created_at));
}

// A server group list.
struct ServerGroupList {
    std::optional<json::Sifted<ServerGroup>> groups; // null or missing: nothing to mirror
    friend bool operator==(const ServerGroupList&, const ServerGroupList&) = default;
};
constexpr auto describe(json::Tag<ServerGroupList>) {
    return json::record<ServerGroupList>("ServerGroupList", json::lenient("groups", &ServerGroupList::groups));
}

// The answer to a group's creation or change: the group as the server now has it.
struct GroupAnswer {
    std::optional<ServerGroup> group;
    friend bool operator==(const GroupAnswer&, const GroupAnswer&) = default;
};
constexpr auto describe(json::Tag<GroupAnswer>) {
    return json::record<GroupAnswer>("GroupAnswer", json::lenient("group", &GroupAnswer::group));
}

// The answer to a member change: the members after it (null when the server gave no list).
struct MembersAnswer {
    std::optional<json::Sifted<std::string>> members;
    friend bool operator==(const MembersAnswer&, const MembersAnswer&) = default;
};
constexpr auto describe(json::Tag<MembersAnswer>) {
    return json::record<MembersAnswer>("MembersAnswer", json::lenient("members", &MembersAnswer::members));
}

} // namespace zel::groups
