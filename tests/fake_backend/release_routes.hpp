#pragma once
// A release host on the fake backend, for the updater: GET /releases/<file> answers the file
// of that name in `folder` as it is on disk at the time of the request (so a test may publish
// a new manifest or package between two requests), 404 when there is none. Files are sent
// with their length, in pieces of `piece` bytes `pause` apart, so a download takes a while
// and its progress can be seen.
#include "fake_backend/fake_backend.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace zel::fake {

void install_release_routes(FakeBackend& fake, std::filesystem::path folder, std::size_t piece = 512 * 1024,
                            std::chrono::milliseconds pause = std::chrono::milliseconds(20));

} // namespace zel::fake
