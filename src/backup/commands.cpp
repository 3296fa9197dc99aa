// Command bodies of backups: each failure goes through `falhou`, which logs it once.
#include "backup/commands.hpp"

#include "backup/backup.hpp"
#include "lib/command.hpp"

namespace zel::backup {

namespace {

using boost::asio::awaitable;

awaitable<lib::Outcome<std::vector<BackupInfo>>> backup_list(lib::AppHandle app) {
    auto list = co_await list_backups(std::move(app));
    // By hand: every backup failure is logged once here, under the command, before its code.
    if (!list) co_return lib::fail(failed(list.error()));
    co_return std::move(*list);
}

awaitable<lib::Outcome<std::vector<BackupInfo>>> backup_create(lib::AppHandle app) {
    auto list = co_await create_backup(std::move(app));
    // By hand: every backup failure is logged once here, under the command, before its code.
    if (!list) co_return lib::fail(failed(list.error()));
    co_return std::move(*list);
}

awaitable<lib::Outcome<void>> backup_restore(lib::AppHandle app, std::string id) {
    auto done = co_await restore_backup(std::move(app), std::move(id));
    // By hand: every backup failure is logged once here, under the command, before its code.
    if (!done) co_return lib::fail(failed(done.error()));
    co_return lib::Outcome<void>();
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    using lib::async;
    using lib::command;
    rows.add(command<&backup_create>("backup_create", async, lib::Area::SyncAndBackup));
    rows.add(command<&backup_list>("backup_list", async, lib::Area::SyncAndBackup));
    rows.add(command<&backup_restore>("backup_restore", async, lib::Area::SyncAndBackup, {"id"}));
}

} // namespace zel::backup
