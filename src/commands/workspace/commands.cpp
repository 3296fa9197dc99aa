/*
 * Runs the workspace sync and answers with its clients, projects and configured values. A failed
 * sync is logged with its message but answered with the code alone, and the meetings notice goes
 * out only after a success.
 */
#include "commands/workspace/commands.hpp"

#include "commands/meetings/common.hpp"
#include "lib/log.hpp"
#include "workspace/workspace.hpp"

namespace zel::commands::workspace {

boost::asio::awaitable<lib::Answer> sync_workspace(lib::Args args) {
    auto app = args.app();
    auto synced = co_await zel::workspace::sync(app);
    if (!synced) {
        log::warn("workspace", "sincronização com o IAM falhou", {{"error", synced.error().message()}});
        co_return lib::fail(synced.error().code());
    }
    meetings::avisar(app);
    lib::Json out = lib::Json::object();
    out["clients"] = synced->clients;
    out["projects"] = synced->projects;
    out["configured"] = synced->configured;
    co_return lib::ok(std::move(out));
}

} // namespace zel::commands::workspace
