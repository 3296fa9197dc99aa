// Command body of the workspace mirror (its row: rows.cpp).
#include "workspace/command_bodies.hpp"

#include "lib/log.hpp"
#include "meetings/base/common.hpp"

namespace zel::workspace {

boost::asio::awaitable<zel::Result<Synced, WorkspaceError>> sync_workspace(lib::AppHandle app) {
    auto synced = co_await sync(app);
    if (!synced) {
        log::warn("workspace", "sincronização com o IAM falhou", {{"error", synced.error().message()}});
        co_return synced.error();
    }
    meetings::notify_changed(app);
    co_return *synced;
}

} // namespace zel::workspace
