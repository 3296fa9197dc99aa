#pragma once
#include "lib/app_handle.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zel::app {

// The one-time step that opens the store and registers the long-lived state of every
// subsystem, in a fixed order. Answers an error text when start-up must be abandoned.
std::optional<std::string> setup(const lib::AppHandle& app);

// The same, with the data directory given (tests).
std::optional<std::string> setup_in(const lib::AppHandle& app, const std::optional<std::filesystem::path>& data_dir);

} // namespace zel::app
