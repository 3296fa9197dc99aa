/*
 * Lists, deletes, uploads and renames minutes and templates by sending one backend request per
 * call. Each operation first builds an encoded path, then lets `fetch` send the request and read
 * the reply into the named record; a failure at either step is returned as it stands and ends the
 * operation. Nothing is cached between calls.
 */
#include "minutes/catalogue.hpp"

#include "minutes/request.hpp"
#include "backend/api.hpp"
#include "lib/base64.hpp"
#include "lib/trim.hpp"

namespace zel::minutes {

namespace api = zel::backend::api;

using boost::asio::awaitable;

awaitable<MinutesResult<std::vector<GeneratedMinutes>>> list_minutes(lib::AppHandle app, std::string meeting_id) {
    ZEL_CO_TRY(auto path, api::join_path({"meetings", meeting_id, "ata"}));
    ZEL_CO_TRY(auto reply, co_await fetch<MinutesList>(std::move(app), "GET", std::move(path)));
    co_return std::move(reply.items);
}

awaitable<MinutesResult<void>> delete_minutes(lib::AppHandle app, std::string minutes_id) {
    ZEL_CO_TRY(auto path, api::join_path({"atas", minutes_id}));
    // Reading the reply as a plain `json::Value` accepts whatever JSON the backend sends, as just
    // success or failure matters.
    ZEL_CO_CHECK(co_await fetch<json::Value>(std::move(app), "DELETE", std::move(path)));
    co_return MinutesResult<void>();
}

awaitable<MinutesResult<std::vector<Template>>> list_templates(lib::AppHandle app, std::string meeting_type_id) {
    ZEL_CO_TRY(auto path, api::join_path({"meeting-types", meeting_type_id, "ata-templates"}));
    ZEL_CO_TRY(auto reply, co_await fetch<TemplateList>(std::move(app), "GET", std::move(path)));
    co_return std::move(reply.templates);
}

awaitable<MinutesResult<Template>> upload_template(lib::AppHandle app, NewTemplate new_template) {
    // 1. Only canonical base64, before the token is asked for; the bytes themselves are the
    // backend's to judge.
    auto bytes = lib::base64_decode(new_template.content);
    if (!bytes) co_return MinutesError::server("nao_e_docx");
    // The base64 text is a third larger than the file (4 characters for 3 bytes), so its memory is
    // given back before the form makes another copy. `shrink_to_fit` is there because `clear`
    // alone keeps the capacity.
    new_template.content.clear();
    new_template.content.shrink_to_fit();
    ZEL_CO_TRY(auto path, api::join_path({"meeting-types", new_template.meeting_type_id, "ata-templates"}));
    // 4. The form, in this order.
    Request request{.method = "POST", .path = std::move(path)};
    request.form.push_back({.name = "name", .data = std::move(new_template.name)});
    request.form.push_back({.name = "file",
                            .data = std::string(bytes->begin(), bytes->end()),
                            .file_name = std::string("modelo.docx"),
                            .content_type = std::string(docx_type)});
    // The form now holds its own copy of the bytes; the decoded ones are dropped before the upload
    // is awaited.
    bytes.reset();
    // A description of white space alone is left out of the form, whereas an empty name is sent.
    if (new_template.description && !lib::blank(*new_template.description))
        request.form.push_back({.name = "description", .data = std::move(*new_template.description)});
    // 2-6.
    ZEL_CO_TRY(auto reply, co_await fetch<TemplateReply>(std::move(app), std::move(request)));
    co_return std::move(reply.template_info);
}

awaitable<MinutesResult<Template>> rename_template(lib::AppHandle app, std::string template_id,
                                                   std::optional<std::string> name,
                                                   std::optional<std::string> description) {
    ZEL_CO_TRY(auto path, api::join_path({"ata-templates", template_id}));
    // Starting from an object makes a call with neither key send `{}` rather than null.
    json::Value body = json::Value::object();
    // Presence decides, not content: an empty string is sent, and an absent value leaves the key
    // out.
    if (name) body["name"] = std::move(*name);
    if (description) body["description"] = std::move(*description);
    Request request{.method = "PATCH", .path = std::move(path), .json_body = json::write(body)};
    ZEL_CO_TRY(auto reply, co_await fetch<TemplateReply>(std::move(app), std::move(request)));
    co_return std::move(reply.template_info);
}

awaitable<MinutesResult<void>> delete_template(lib::AppHandle app, std::string template_id) {
    ZEL_CO_TRY(auto path, api::join_path({"ata-templates", template_id}));
    ZEL_CO_CHECK(co_await fetch<json::Value>(std::move(app), "DELETE", std::move(path)));
    co_return MinutesResult<void>();
}

} // namespace zel::minutes
