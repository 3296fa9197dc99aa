// Command bodies of the minutes: each answers its operation's result, or the error's code.
#include "ata/commands.hpp"

#include "ata/catalogue.hpp"
#include "ata/events.hpp"
#include "ata/generation.hpp"
#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"

namespace zel::ata {

namespace {

using boost::asio::awaitable;

// Commands that take several arguments decode into a struct like this one, and its describe
// overload, picked by the Tag type, ties each wire name to a field. Commands with one string
// argument take it directly and get its wire name from their row in add_commands.
struct GenerateArgs {
    std::string meeting_id;
    std::string template_id;
};
constexpr auto describe(json::Tag<GenerateArgs>) {
    return lib::arguments<GenerateArgs>(json::required("meetingId", &GenerateArgs::meeting_id),
                                        json::required("templateId", &GenerateArgs::template_id));
}

// The handle and the arguments are taken by value, so the coroutine frame owns them across
// suspension, and each is moved on exactly once.
awaitable<AtaResult<void>> generate_ata(lib::AppHandle app, GenerateArgs args) {
    co_return co_await generate(std::move(app), std::move(args.meeting_id), std::move(args.template_id));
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

// Derives from NovoModelo without adding fields: the decoded object already is what subir takes,
// while the separate type gives the command its own describe overload.
struct UploadArgs : NovoModelo {};
constexpr auto describe(json::Tag<UploadArgs>) {
    return lib::arguments<UploadArgs>(json::required("meetingTypeId", &UploadArgs::meeting_type_id),
                                      json::required("name", &UploadArgs::name),
                                      json::optional("description", &UploadArgs::description),
                                      json::required("content", &UploadArgs::content));
}

awaitable<AtaResult<Modelo>> upload_ata_template(lib::AppHandle app, UploadArgs args) {
    // The cast names the base part, so its strings are moved rather than copied; args must not be
    // read afterwards.
    co_return co_await subir(std::move(app), std::move(static_cast<NovoModelo&>(args)));
}

// An omitted name or description stays nullopt on its way to renomear, which keeps it distinct
// from an empty string.
struct RenameArgs {
    std::string template_id;
    std::optional<std::string> name;
    std::optional<std::string> description;
};
constexpr auto describe(json::Tag<RenameArgs>) {
    return lib::arguments<RenameArgs>(json::required("templateId", &RenameArgs::template_id),
                                      json::optional("name", &RenameArgs::name),
                                      json::optional("description", &RenameArgs::description));
}

awaitable<AtaResult<Modelo>> rename_ata_template(lib::AppHandle app, RenameArgs args) {
    co_return co_await renomear(std::move(app), std::move(args.template_id), std::move(args.name),
                                std::move(args.description));
}

awaitable<AtaResult<void>> delete_ata_template(lib::AppHandle app, std::string template_id) {
    co_return co_await delete_template(std::move(app), std::move(template_id));
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    // The braces hold the wire name of the single argument. The rows without braces belong to the
    // commands whose describe overload names the fields, so a new single-argument command needs
    // its name here and a new struct needs its overload.
    rows.add(command<&delete_ata>("delete_ata", async, lib::Area::Minutes, {"ataId"}));
    rows.add(command<&delete_ata_template>("delete_ata_template", async, lib::Area::Minutes, {"templateId"}));
    rows.add(command<&generate_ata>("generate_ata", async, lib::Area::Minutes));
    rows.add(command<&list_ata_templates>("list_ata_templates", async, lib::Area::Minutes, {"meetingTypeId"}));
    rows.add(command<&list_atas>("list_atas", async, lib::Area::Minutes, {"meetingId"}));
    rows.add(command<&rename_ata_template>("rename_ata_template", async, lib::Area::Minutes));
    rows.add(command<&upload_ata_template>("upload_ata_template", async, lib::Area::Minutes));
    rows.add_event(lib::event_row(ata_geracao));
    rows.add_event(lib::event_row(ata_template));
}

} // namespace zel::ata
