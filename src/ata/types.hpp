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

namespace zel::ata {

// Who holds a template's editing lock.
struct QuemEdita {
    std::string email;
    std::string name;
};
constexpr auto describe(json::Tag<QuemEdita>) {
    return json::record<QuemEdita>("AtaTemplateHolder", json::required("email", &QuemEdita::email),
                                   json::required("name", &QuemEdita::name));
}

// A minutes template: a Word document the backend keeps for one meeting type.
struct Modelo {
    std::string id;
    std::string meeting_type_id;
    std::string name;
    std::optional<std::string> description;
    std::string content_hash;
    std::int64_t size_bytes = 0;
    std::int64_t version = 0;
    bool pronto = false;
    std::optional<QuemEdita> editando;
    std::string created_by;
    std::string created_at; // times pass through unread
    std::string updated_at;
};
constexpr auto describe(json::Tag<Modelo>) {
    return json::record<Modelo>(
        "AtaTemplate", json::required("id", &Modelo::id), json::required("meetingTypeId", &Modelo::meeting_type_id),
        json::required("name", &Modelo::name), json::optional("description", &Modelo::description),
        json::required("contentHash", &Modelo::content_hash), json::defaulted("sizeBytes", &Modelo::size_bytes),
        json::required("version", &Modelo::version), json::defaulted("pronto", &Modelo::pronto),
        json::optional("editando", &Modelo::editando), json::required("createdBy", &Modelo::created_by),
        json::required("createdAt", &Modelo::created_at), json::required("updatedAt", &Modelo::updated_at));
}

// One generated minutes document of a meeting.
struct AtaGerada {
    std::string id;
    std::string template_id;
    std::string template_name;
    std::int64_t template_version = 0;
    std::string file_name; // "" when the backend gave none
    std::optional<std::string> content_hash;
    std::string status; // "pronta" when ready; other values pass through
    std::optional<std::string> erro;
    std::optional<std::int64_t> size_bytes;
    std::string created_by;
    std::string created_at;
    std::optional<std::string> url; // where the document is downloaded from
};
constexpr auto describe(json::Tag<AtaGerada>) {
    return json::record<AtaGerada>(
        "GeneratedAta", json::required("id", &AtaGerada::id), json::required("templateId", &AtaGerada::template_id),
        json::required("templateName", &AtaGerada::template_name),
        json::required("templateVersion", &AtaGerada::template_version),
        json::defaulted("fileName", &AtaGerada::file_name), json::optional("contentHash", &AtaGerada::content_hash),
        json::required("status", &AtaGerada::status), json::optional("erro", &AtaGerada::erro),
        json::optional("sizeBytes", &AtaGerada::size_bytes), json::required("createdBy", &AtaGerada::created_by),
        json::required("createdAt", &AtaGerada::created_at), json::optional("url", &AtaGerada::url));
}

// The payload of "ata:template": a notice about the editing of one template or minutes document.
struct AvisoDoModelo {
    std::string template_id;
    std::string estado; // "aberto", "enviando", "enviado", "fechado", "conflito", "erro"
    std::optional<std::int64_t> version;
    std::optional<std::string> codigo;
    std::optional<std::string> detalhe;
};
constexpr auto describe(json::Tag<AvisoDoModelo>) {
    return json::record<AvisoDoModelo>(
        "AtaTemplateNotice", json::required("templateId", &AvisoDoModelo::template_id),
        json::required("estado", &AvisoDoModelo::estado), json::optional("version", &AvisoDoModelo::version),
        json::optional("codigo", &AvisoDoModelo::codigo), json::optional("detalhe", &AvisoDoModelo::detalhe));
}

// ---- reply envelopes (never handed to the interface) ----

// GET /meetings/{id}/ata
struct ListaDeAtas {
    std::vector<AtaGerada> atas;
};
constexpr auto describe(json::Tag<ListaDeAtas>) {
    return json::record<ListaDeAtas>("ListaDeAtas", json::defaulted("atas", &ListaDeAtas::atas));
}

// GET /meeting-types/{id}/ata-templates
struct ListaDeModelos {
    std::vector<Modelo> templates;
};
constexpr auto describe(json::Tag<ListaDeModelos>) {
    return json::record<ListaDeModelos>("ListaDeModelos", json::defaulted("templates", &ListaDeModelos::templates));
}

// The reply of an upload and of a rename: the one template.
struct UmModelo {
    Modelo modelo;
};
constexpr auto describe(json::Tag<UmModelo>) {
    return json::record<UmModelo>("UmModelo", json::required("template", &UmModelo::modelo));
}

// The reply when a template is opened for editing.
struct RespostaModelo {
    Modelo modelo;
    std::optional<std::string> url;
};
constexpr auto describe(json::Tag<RespostaModelo>) {
    return json::record<RespostaModelo>("RespostaModelo", json::required("template", &RespostaModelo::modelo),
                                        json::optional("url", &RespostaModelo::url));
}

// The reply of an accepted re-upload of an edited document.
struct VoltaDoEnvio {
    std::optional<std::string> content_hash;
    std::optional<Modelo> modelo;
};
constexpr auto describe(json::Tag<VoltaDoEnvio>) {
    return json::record<VoltaDoEnvio>("VoltaDoEnvio", json::optional("contentHash", &VoltaDoEnvio::content_hash),
                                      json::optional("template", &VoltaDoEnvio::modelo));
}

// The body of a refusal; a body that does not read as this counts as one with neither key.
struct Problema {
    std::optional<std::string> error;
    std::optional<std::string> message;
};
constexpr auto describe(json::Tag<Problema>) {
    return json::record<Problema>("Problema", json::optional("error", &Problema::error),
                                  json::optional("message", &Problema::message));
}

} // namespace zel::ata
