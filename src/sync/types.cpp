#include "sync/types.hpp"

#include "domain/json/strict.hpp"

namespace zel::sync {

namespace {

// The keys of a room's state beside its id, read in one pass so a repeated key of either
// kind is refused.
struct Bruto {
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

constexpr auto describe(json::Tag<Bruto>) {
    return json::record<Bruto>("EstadoComId",
        json::required("id", &Bruto::id),
        json::optional("title", &Bruto::title),
        json::optional("projectId", &Bruto::project_id),
        json::optional("meetingTypeId", &Bruto::meeting_type_id),
        json::optional("groupId", &Bruto::group_id),
        json::optional("classificationHidden", &Bruto::classification_hidden),
        json::optional("classifiedAt", &Bruto::classified_at),
        json::optional("enhancedNotes", &Bruto::enhanced_notes),
        json::optional("enhancedAtMs", &Bruto::enhanced_at_ms));
}

} // namespace

json::Result<EstadoComId> read_json(json::Tag<EstadoComId>, const json::Value& value) {
    ZEL_TRY(auto bruto, json::from_value<Bruto>(value));
    auto& b = bruto;
    EstadoDaSala e{std::move(b.title),         std::move(b.project_id),     std::move(b.meeting_type_id),
                   std::move(b.group_id),      b.classification_hidden,     std::move(b.classified_at),
                   std::move(b.enhanced_notes), b.enhanced_at_ms};
    return EstadoComId{std::move(b.id), std::move(e)};
}

json::Value write_json(const EstadoComId& value) {
    auto out = json::Value::object();
    out["id"] = value.id;
    json::write_fields(out, value.estado);
    return out;
}

} // namespace zel::sync
