// Command bodies of the minutes: each answers its operation's result, or the error's code.
#include "minutes/commands.hpp"

#include "minutes/catalogue.hpp"
#include "minutes/editing.hpp"
#include "minutes/events.hpp"
#include "minutes/generation.hpp"
#include "domain/json/describe.hpp"
#include "lib/arguments.hpp"
#include "lib/command.hpp"

namespace zel::minutes {

namespace {

using boost::asio::awaitable;

// Commands with several arguments take a record like this one, whose `describe` names the keys.
// Commands with a single id take a plain string, and their key is given with the row in
// `add_commands`.
struct GenerateArgs {
    std::string meeting_id;
    std::string template_id;
};
// The quoted names are what the caller sends; a field can be renamed freely, a key cannot.
constexpr auto describe(json::Tag<GenerateArgs>) {
    return lib::arguments<GenerateArgs>(json::required("meetingId", &GenerateArgs::meeting_id),
                                        json::required("templateId", &GenerateArgs::template_id));
}

// The arguments are taken by value so that the coroutine's frame owns them while it is suspended,
// and are then moved on to the operation.
awaitable<MinutesResult<void>> generate_command(lib::AppHandle app, GenerateArgs args) {
    co_return co_await generate(std::move(app), std::move(args.meeting_id), std::move(args.template_id));
}

awaitable<MinutesResult<std::vector<GeneratedMinutes>>> list_minutes_command(lib::AppHandle app,
                                                                             std::string meeting_id) {
    co_return co_await list_minutes(std::move(app), std::move(meeting_id));
}

awaitable<MinutesResult<void>> delete_minutes_command(lib::AppHandle app, std::string minutes_id) {
    co_return co_await delete_minutes(std::move(app), std::move(minutes_id));
}

awaitable<MinutesResult<std::vector<Template>>> list_templates_command(lib::AppHandle app,
                                                                       std::string meeting_type_id) {
    co_return co_await list_templates(std::move(app), std::move(meeting_type_id));
}

// Adds no fields to `NewTemplate`; it exists as a type of its own so that the argument keys can be
// described here, apart from the catalogue's struct.
struct UploadArgs : NewTemplate {};
// Only `description` may be missing. The other three must be present, though `name` may be empty,
// as the catalogue sends it as given.
constexpr auto describe(json::Tag<UploadArgs>) {
    return lib::arguments<UploadArgs>(json::required("meetingTypeId", &UploadArgs::meeting_type_id),
                                      json::required("name", &UploadArgs::name),
                                      json::optional("description", &UploadArgs::description),
                                      json::required("content", &UploadArgs::content));
}

awaitable<MinutesResult<Template>> upload_template_command(lib::AppHandle app, UploadArgs args) {
    // The cast hands over the base part, which is the whole content because `UploadArgs` has no
    // fields beyond it.
    co_return co_await upload_template(std::move(app), std::move(static_cast<NewTemplate&>(args)));
}

// A missing `name` or `description` stays empty all the way to `rename_template`, which then
// leaves that key out of the PATCH. Replacing it with an empty string here would send an empty
// value instead.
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

awaitable<MinutesResult<Template>> rename_template_command(lib::AppHandle app, RenameArgs args) {
    co_return co_await rename_template(std::move(app), std::move(args.template_id), std::move(args.name),
                                       std::move(args.description));
}

awaitable<MinutesResult<void>> delete_template_command(lib::AppHandle app, std::string template_id) {
    co_return co_await delete_template(std::move(app), std::move(template_id));
}

// `url` is where the document is downloaded from. `base_hash` is the content hash the edit starts
// from: later saves are compared with it and it goes along with each upload.
struct OpenArgs {
    std::string minutes_id;
    std::string url;
    std::string name;
    std::string base_hash;
};
constexpr auto describe(json::Tag<OpenArgs>) {
    return lib::arguments<OpenArgs>(json::required("ataId", &OpenArgs::minutes_id),
                                    json::required("url", &OpenArgs::url), json::required("name", &OpenArgs::name),
                                    json::required("baseHash", &OpenArgs::base_hash));
}

awaitable<MinutesResult<void>> open_minutes_command(lib::AppHandle app, OpenArgs args) {
    co_return co_await open_minutes(std::move(app), std::move(args.minutes_id), std::move(args.url),
                                    std::move(args.name), std::move(args.base_hash));
}

// Unlike `open_minutes_command`, this needs just the id: name, address and hash come from the
// backend once the lock is held. The template read there is the answer.
awaitable<MinutesResult<Template>> open_template_command(lib::AppHandle app, std::string template_id) {
    co_return co_await open_template(std::move(app), std::move(template_id));
}

// Never fails.
awaitable<MinutesResult<void>> close_template_command(lib::AppHandle app) {
    // `close_edit` returns nothing, and with no edit open it does nothing, so success is the one
    // possible answer.
    co_await close_edit(std::move(app));
    co_return MinutesResult<void>();
}

} // namespace

// The first string of each row is the name the command is called by. A row has a key list exactly
// when its command takes a single plain string; for records the keys come from `describe`, so a
// list there would be a second source for them.
void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&delete_minutes_command>("delete_ata", async, lib::Area::Minutes, {"ataId"}));
    rows.add(command<&delete_template_command>("delete_ata_template", async, lib::Area::Minutes, {"templateId"}));
    rows.add(command<&generate_command>("generate_ata", async, lib::Area::Minutes));
    rows.add(command<&list_templates_command>("list_ata_templates", async, lib::Area::Minutes, {"meetingTypeId"}));
    rows.add(command<&list_minutes_command>("list_atas", async, lib::Area::Minutes, {"meetingId"}));
    rows.add(command<&open_minutes_command>("open_ata", async, lib::Area::Minutes));
    rows.add(command<&open_template_command>("open_ata_template", async, lib::Area::Minutes, {"templateId"}));
    rows.add(command<&close_template_command>("close_ata_template", async, lib::Area::Minutes));
    rows.add(command<&rename_template_command>("rename_ata_template", async, lib::Area::Minutes));
    rows.add(command<&upload_template_command>("upload_ata_template", async, lib::Area::Minutes));
    rows.add_event(lib::event_row(generation_progress));
    rows.add_event(lib::event_row(template_notice));
}

} // namespace zel::minutes
