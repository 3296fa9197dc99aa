#pragma once
// The workspace's command bodies as the table file (rows.cpp) binds them: their signatures only,
// without the command glue.
#include "workspace/workspace.hpp"

#include <boost/asio/awaitable.hpp>

namespace zel::workspace {

// Mirrors the workspace from the backend, then tells the pages the meetings changed.
boost::asio::awaitable<zel::Result<Synced, WorkspaceError>> sync_workspace(lib::AppHandle app);

} // namespace zel::workspace
