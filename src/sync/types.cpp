/*
 * Converts a room's state together with its id between JSON and RoomStateWithId. Reading goes
 * through the flat Raw record, whose fields are then split into the id and a RoomState; writing
 * puts both back into one object.
 */
#include "sync/types.hpp"

#include "domain/json/strict.hpp"

namespace zel::sync {

namespace {

// The keys of a room's state beside its id, read in one pass so a repeated key of either
// kind is refused.
struct Raw {
    std::string id;
    std::optional<std::string> title;
    std::optional<std::string> project_id;
    std::optional<std::string> meeting_type_id;
    std::optional<std::string> group_id;
    std::optional<bool> classification_hidden;
    std::optional<std::string> classified_at;
    std::optional<std::string> enhanced_notes;
    std::optional<std::int64_t> enhanced_at_ms;
};

// Only id is required, so a room that has no title, classification or enhanced notes can still be
// read.
constexpr auto describe(json::Tag<Raw>) {
    return json::record<Raw>("EstadoComId",
        json::required("id", &Raw::id),
        json::optional("title", &Raw::title),
        json::optional("projectId", &Raw::project_id),
        json::optional("meetingTypeId", &Raw::meeting_type_id),
        json::optional("groupId", &Raw::group_id),
        json::optional("classificationHidden", &Raw::classification_hidden),
        json::optional("classifiedAt", &Raw::classified_at),
        json::optional("enhancedNotes", &Raw::enhanced_notes),
        json::optional("enhancedAtMs", &Raw::enhanced_at_ms));
}

} // namespace

json::Result<RoomStateWithId> read_json(json::Tag<RoomStateWithId>, const json::Value& value) {
    ZEL_TRY(auto raw, json::from_value<Raw>(value));
    auto& b = raw;
    // Filled by position, so this order must match RoomState's own. Several fields are optional
    // strings, and swapping two of them would still compile.
    RoomState e{std::move(b.title),         std::move(b.project_id),     std::move(b.meeting_type_id),
                   std::move(b.group_id),      b.classification_hidden,     std::move(b.classified_at),
                   std::move(b.enhanced_notes), b.enhanced_at_ms};
    return RoomStateWithId{std::move(b.id), std::move(e)};
}

json::Value write_json(const RoomStateWithId& value) {
    auto out = json::Value::object();
    out["id"] = value.id;
    // Adds the state's keys beside id in the same object, the flat shape that Raw reads.
    json::write_fields(out, value.state);
    return out;
}

} // namespace zel::sync
