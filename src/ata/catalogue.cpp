/*
 * Lists and deletes minutes, and lists, uploads, edits and deletes the templates of a meeting
 * type, all through backend requests. Each function first builds its path with caminho, so an id
 * that cannot be a path segment ends the call before a request is made. The reply is then read
 * into the type named in the call, and the wanted part is moved out of it. The functions share no
 * state and rely on no order among themselves.
 */
#include "ata/catalogue.hpp"

#include "ata/request.hpp"
#include "lib/base64.hpp"
#include "lib/trim.hpp"

namespace zel::ata {

using boost::asio::awaitable;

awaitable<AtaResult<std::vector<AtaGerada>>> listar_atas(lib::AppHandle app, std::string meeting_id) {
    ZEL_CO_TRY(auto path, caminho({"meetings", meeting_id, "ata"}));
    ZEL_CO_TRY(auto reply, co_await pedir<ListaDeAtas>(std::move(app), "GET", std::move(path)));
    co_return std::move(reply.atas);
}

awaitable<AtaResult<void>> delete_minutes(lib::AppHandle app, std::string ata_id) {
    ZEL_CO_TRY(auto path, caminho({"atas", ata_id}));
    // The reply is read as plain JSON and dropped; only a failure matters to the caller.
    ZEL_CO_CHECK(co_await pedir<json::Value>(std::move(app), "DELETE", std::move(path)));
    co_return AtaResult<void>();
}

awaitable<AtaResult<std::vector<Modelo>>> listar(lib::AppHandle app, std::string meeting_type_id) {
    ZEL_CO_TRY(auto path, caminho({"meeting-types", meeting_type_id, "ata-templates"}));
    ZEL_CO_TRY(auto reply, co_await pedir<ListaDeModelos>(std::move(app), "GET", std::move(path)));
    co_return std::move(reply.templates);
}

awaitable<AtaResult<Modelo>> subir(lib::AppHandle app, NovoModelo novo) {
    // 1. Only canonical base64, before the token is asked for; the bytes themselves are the
    // backend's to judge.
    auto bytes = lib::base64_decode(novo.content);
    if (!bytes) co_return AtaError::server("nao_e_docx");
    // The encoded text is about a third larger than the file, so it is given up before the upload
    // instead of being held during it.
    novo.content.clear();
    novo.content.shrink_to_fit();
    ZEL_CO_TRY(auto path, caminho({"meeting-types", novo.meeting_type_id, "ata-templates"}));
    // 4. The form, in this order.
    Pedido pedido{.method = "POST", .path = std::move(path)};
    pedido.form.push_back({.name = "name", .data = std::move(novo.name)});
    pedido.form.push_back({.name = "file",
                           .data = std::string(bytes->begin(), bytes->end()),
                           .file_name = std::string("modelo.docx"),
                           .content_type = std::string(docx_type)});
    // The form now has its own copy of the bytes; this one would otherwise stay in memory until
    // the reply came.
    bytes.reset();
    // A blank description adds no part at all, instead of sending an empty one.
    if (novo.description && !lib::blank(*novo.description))
        pedido.form.push_back({.name = "description", .data = std::move(*novo.description)});
    // 2-6.
    ZEL_CO_TRY(auto reply, co_await pedir<UmModelo>(std::move(app), std::move(pedido)));
    co_return std::move(reply.modelo);
}

awaitable<AtaResult<Modelo>> renomear(lib::AppHandle app, std::string template_id, std::optional<std::string> name,
                                      std::optional<std::string> description) {
    ZEL_CO_TRY(auto path, caminho({"ata-templates", template_id}));
    // Only the given fields are written: a name alone makes {"name":"X"}, and neither makes {}.
    // Presence is what is tested, so an empty text is still sent.
    json::Value body = json::Value::object();
    if (name) body["name"] = std::move(*name);
    if (description) body["description"] = std::move(*description);
    Pedido pedido{.method = "PATCH", .path = std::move(path), .json_body = json::write(body)};
    ZEL_CO_TRY(auto reply, co_await pedir<UmModelo>(std::move(app), std::move(pedido)));
    co_return std::move(reply.modelo);
}

awaitable<AtaResult<void>> delete_template(lib::AppHandle app, std::string template_id) {
    ZEL_CO_TRY(auto path, caminho({"ata-templates", template_id}));
    ZEL_CO_CHECK(co_await pedir<json::Value>(std::move(app), "DELETE", std::move(path)));
    co_return AtaResult<void>();
}

} // namespace zel::ata
