#pragma once
// Starting the program again after the orderly end of a run: the same arguments, the same
// environment, through the program launcher.
//
// Usually the program replaces this process (same process id). When a version installed in
// this run has not started yet, it is started beside this one instead, and this one waits:
// once the new version has started (it removes the version kept at "<folder>.previous") this
// run ends; if it ends first, the previous version is put back and started in its place.
#include "updater/installation.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zel::updater {

// Answers only when nothing could be started (the exit status to end with), or after the new
// version started (0).
int restart(const Installation& at, std::vector<std::string> args, std::optional<std::string> installed_version,
            std::chrono::milliseconds wait_limit = std::chrono::minutes(5));

} // namespace zel::updater
