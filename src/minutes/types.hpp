#pragma once
// The minutes records that pass between the backend and the interface. Nothing of them is
// kept on this machine.
//
// Reading is strict: a known key given twice, a missing required key or a value of the wrong
// type (null included, unless the key is optional) fails the whole reply; keys a record does
// not know are skipped and never reach the interface. Written with every key, in the order
// declared here, an absent optional value as null.
#include "domain/json/describe.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::minutes {

// Who holds a template's editing lock.
struct TemplateHolder {
    std::string email;
    std::string name;
};
constexpr auto describe(json::Tag<TemplateHolder>) {
    return json::record<TemplateHolder>("MinutesTemplateHolder", json::required("email", &TemplateHolder::email),
                                        json::required("name", &TemplateHolder::name));
}

// A minutes template: a Word document the backend keeps for one meeting type.
struct Template {
    std::string id;
    std::string meeting_type_id;
    std::string name;
    std::optional<std::string> description;
    std::string content_hash;
    std::int64_t size_bytes = 0;
    std::int64_t version = 0;
    bool ready = false;
    std::optional<TemplateHolder> held_by;
    std::string created_by;
    std::string created_at; // times pass through unread
    std::string updated_at;
};
constexpr auto describe(json::Tag<Template>) {
    return json::record<Template>(
        "MinutesTemplate", json::required("id", &Template::id), json::required("meetingTypeId", &Template::meeting_type_id),
        json::required("name", &Template::name), json::optional("description", &Template::description),
        json::required("contentHash", &Template::content_hash), json::defaulted("sizeBytes", &Template::size_bytes),
        json::required("version", &Template::version), json::defaulted("pronto", &Template::ready),
        json::optional("editando", &Template::held_by), json::required("createdBy", &Template::created_by),
        json::required("createdAt", &Template::created_at), json::required("updatedAt", &Template::updated_at));
}

// One generated minutes document of a meeting.
struct GeneratedMinutes {
    std::string id;
    std::string template_id;
    std::string template_name;
    std::int64_t template_version = 0;
    std::string file_name; // "" when the backend gave none
    std::optional<std::string> content_hash;
    std::string status; // "pronta" when ready; other values pass through
    std::optional<std::string> error;
    std::optional<std::int64_t> size_bytes;
    std::string created_by;
    std::string created_at;
    std::optional<std::string> url; // where the document is downloaded from
};
constexpr auto describe(json::Tag<GeneratedMinutes>) {
    return json::record<GeneratedMinutes>(
        "GeneratedMinutes", json::required("id", &GeneratedMinutes::id),
        json::required("templateId", &GeneratedMinutes::template_id),
        json::required("templateName", &GeneratedMinutes::template_name),
        json::required("templateVersion", &GeneratedMinutes::template_version),
        json::defaulted("fileName", &GeneratedMinutes::file_name),
        json::optional("contentHash", &GeneratedMinutes::content_hash),
        json::required("status", &GeneratedMinutes::status), json::optional("erro", &GeneratedMinutes::error),
        json::optional("sizeBytes", &GeneratedMinutes::size_bytes),
        json::required("createdBy", &GeneratedMinutes::created_by),
        json::required("createdAt", &GeneratedMinutes::created_at), json::optional("url", &GeneratedMinutes::url));
}

// The payload of "ata:template": a notice about the editing of one template or minutes document.
struct TemplateNotice {
    std::string template_id;
    std::string state; // "aberto", "enviando", "enviado", "fechado", "conflito", "erro"
    std::optional<std::int64_t> version;
    std::optional<std::string> code;
    std::optional<std::string> detail;
};
constexpr auto describe(json::Tag<TemplateNotice>) {
    return json::record<TemplateNotice>(
        "MinutesTemplateNotice", json::required("templateId", &TemplateNotice::template_id),
        json::required("estado", &TemplateNotice::state), json::optional("version", &TemplateNotice::version),
        json::optional("codigo", &TemplateNotice::code), json::optional("detalhe", &TemplateNotice::detail));
}

// ---- reply envelopes (never handed to the interface) ----

// GET /meetings/{id}/ata
struct MinutesList {
    std::vector<GeneratedMinutes> items;
};
constexpr auto describe(json::Tag<MinutesList>) {
    return json::record<MinutesList>("ListaDeAtas", json::defaulted("atas", &MinutesList::items));
}

// GET /meeting-types/{id}/ata-templates
struct TemplateList {
    std::vector<Template> templates;
};
constexpr auto describe(json::Tag<TemplateList>) {
    return json::record<TemplateList>("ListaDeModelos", json::defaulted("templates", &TemplateList::templates));
}

// The reply of an upload and of a rename: the one template.
struct TemplateReply {
    Template template_info;
};
constexpr auto describe(json::Tag<TemplateReply>) {
    return json::record<TemplateReply>("UmModelo", json::required("template", &TemplateReply::template_info));
}

// The reply when a template is opened for editing.
struct OpenedTemplate {
    Template template_info;
    std::optional<std::string> url;
};
constexpr auto describe(json::Tag<OpenedTemplate>) {
    return json::record<OpenedTemplate>("RespostaModelo", json::required("template", &OpenedTemplate::template_info),
                                        json::optional("url", &OpenedTemplate::url));
}

// The reply of an accepted re-upload of an edited document.
struct UploadReply {
    std::optional<std::string> content_hash;
    std::optional<Template> template_info;
};
constexpr auto describe(json::Tag<UploadReply>) {
    return json::record<UploadReply>("VoltaDoEnvio", json::optional("contentHash", &UploadReply::content_hash),
                                     json::optional("template", &UploadReply::template_info));
}

// The body of a refusal; a body that does not read as this counts as one with neither key.
struct Refusal {
    std::optional<std::string> error;
    std::optional<std::string> message;
};
constexpr auto describe(json::Tag<Refusal>) {
    return json::record<Refusal>("Problema", json::optional("error", &Refusal::error),
                                 json::optional("message", &Refusal::message));
}

} // namespace zel::minutes
