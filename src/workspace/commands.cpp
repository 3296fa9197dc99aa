// Command body of the workspace mirror.
#include "workspace/commands.hpp"

#include "lib/command.hpp"
#include "lib/log.hpp"
#include "meetings/base/common.hpp"
#include "workspace/workspace.hpp"

namespace zel::workspace {

namespace {

boost::asio::awaitable<zel::Result<Synced, WorkspaceError>> sync_workspace(lib::AppHandle app) {
    auto synced = co_await sync(app);
    if (!synced) {
        log::warn("workspace", "sincronização com o IAM falhou", {{"error", synced.error().message()}});
        co_return synced.error();
    }
    meetings::notify_changed(app);
    co_return *synced;
}

} // namespace

void add_commands(lib::CommandRows& rows) {
    rows.add(lib::command<&sync_workspace>("sync_workspace", lib::async, lib::Area::Accounts));
}

} // namespace zel::workspace
