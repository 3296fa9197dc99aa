// Command bodies of backups: each failure goes through `falhou`, which logs it once.
#include "backup/commands.hpp"

#include "backup/backup.hpp"
#include "backup/events.hpp"
#include "lib/command.hpp"

namespace zel::backup {

namespace {

using boost::asio::awaitable;

awaitable<lib::Outcome<std::vector<BackupInfo>>> backup_list(lib::AppHandle app) {
    auto list = co_await listar(std::move(app));
    if (!list) co_return lib::fail(falhou(list.error()));
    co_return std::move(*list);
}

awaitable<lib::Outcome<std::vector<BackupInfo>>> backup_create(lib::AppHandle app) {
    auto list = co_await criar(std::move(app));
    if (!list) co_return lib::fail(falhou(list.error()));
    co_return std::move(*list);
}

awaitable<lib::Outcome<void>> backup_restore(lib::AppHandle app, std::string id) {
    auto done = co_await restaurar(std::move(app), std::move(id));
    if (!done) co_return lib::fail(falhou(done.error()));
    co_return lib::Outcome<void>();
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&backup_create>("backup_create", async, lib::Area::SyncAndBackup));
    rows.add(command<&backup_list>("backup_list", async, lib::Area::SyncAndBackup));
    rows.add(command<&backup_restore>("backup_restore", async, lib::Area::SyncAndBackup, {"id"}));
    rows.add_event(lib::event_row(chats_changed));
}

} // namespace zel::backup
