// Command bodies of the minutes: each answers its operation's result, or the error's code.
#include "ata/commands.hpp"

#include "ata/catalogue.hpp"
#include "ata/editing.hpp"
#include "ata/events.hpp"
#include "ata/generation.hpp"
#include "lib/command.hpp"

namespace zel::ata {

namespace {

using boost::asio::awaitable;

awaitable<AtaResult<void>> generate_ata(lib::AppHandle app, std::string meeting_id, std::string template_id) {
    co_return co_await generate(std::move(app), std::move(meeting_id), std::move(template_id));
}

awaitable<AtaResult<std::vector<AtaGerada>>> list_atas(lib::AppHandle app, std::string meeting_id) {
    co_return co_await listar_atas(std::move(app), std::move(meeting_id));
}

awaitable<AtaResult<void>> delete_ata(lib::AppHandle app, std::string ata_id) {
    co_return co_await delete_minutes(std::move(app), std::move(ata_id));
}

awaitable<AtaResult<std::vector<Modelo>>> list_ata_templates(lib::AppHandle app, std::string meeting_type_id) {
    co_return co_await listar(std::move(app), std::move(meeting_type_id));
}

awaitable<AtaResult<Modelo>> upload_ata_template(lib::AppHandle app, std::string meeting_type_id, std::string name,
                                                 std::optional<std::string> description, std::string content) {
    NovoModelo novo{std::move(meeting_type_id), std::move(name), std::move(description), std::move(content)};
    co_return co_await subir(std::move(app), std::move(novo));
}

awaitable<AtaResult<Modelo>> rename_ata_template(lib::AppHandle app, std::string template_id,
                                                 std::optional<std::string> name,
                                                 std::optional<std::string> description) {
    co_return co_await renomear(std::move(app), std::move(template_id), std::move(name), std::move(description));
}

awaitable<AtaResult<void>> delete_ata_template(lib::AppHandle app, std::string template_id) {
    co_return co_await delete_template(std::move(app), std::move(template_id));
}

awaitable<AtaResult<void>> open_ata(lib::AppHandle app, std::string ata_id, std::string url, std::string name,
                                    std::string base_hash) {
    co_return co_await abrir_ata(std::move(app), std::move(ata_id), std::move(url), std::move(name),
                                 std::move(base_hash));
}

awaitable<AtaResult<Modelo>> open_ata_template(lib::AppHandle app, std::string template_id) {
    co_return co_await abrir(std::move(app), std::move(template_id));
}

// Never fails.
awaitable<AtaResult<void>> close_ata_template(lib::AppHandle app) {
    co_await fechar(std::move(app));
    co_return AtaResult<void>();
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&delete_ata>("delete_ata", async, 6, {"ataId"}));
    rows.add(command<&delete_ata_template>("delete_ata_template", async, 6, {"templateId"}));
    rows.add(command<&generate_ata>("generate_ata", async, 6, {"meetingId", "templateId"}));
    rows.add(command<&list_ata_templates>("list_ata_templates", async, 6, {"meetingTypeId"}));
    rows.add(command<&list_atas>("list_atas", async, 6, {"meetingId"}));
    rows.add(command<&open_ata>("open_ata", async, 6, {"ataId", "url", "name", "baseHash"}));
    rows.add(command<&open_ata_template>("open_ata_template", async, 6, {"templateId"}));
    rows.add(command<&close_ata_template>("close_ata_template", async, 6));
    rows.add(command<&rename_ata_template>("rename_ata_template", async, 6, {"templateId", "name", "description"}));
    rows.add(command<&upload_ata_template>("upload_ata_template", async, 6,
                                           {"meetingTypeId", "name", "description", "content"}));
    rows.add_event(lib::event_row(ata_geracao));
    rows.add_event(lib::event_row(ata_template));
}

} // namespace zel::ata
