#pragma once
// Seeded workspace routes of the fake backend, for local runs of the whole program: the
// workspace ("/workspace"), the meeting-type tree, groups with their members, the server's
// meeting lists, session points, the people directory (search and cards), the speaker
// suggestion and a small calendar under "/graph/v1.0".
// Tests script their own replies instead (`FakeBackend::route` / `script`).
#include "fake_backend.hpp"

namespace zel::fake {

void install_workspace_routes(FakeBackend& fake);

} // namespace zel::fake
