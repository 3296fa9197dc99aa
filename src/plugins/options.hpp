#pragma once
// The plug-ins' options of the application (lib::feature_options): what a test or a benchmark
// puts in place of the build's engine key, the downloads' time limits and the system's save
// dialog. Without the record, or with a field left empty, the plug-ins use their own.
#include "shell/dialogs.hpp"

#include <chrono>
#include <functional>
#include <string>

namespace zel::plugins {

struct Options {
    // Base64 of the minisign public key that signs engine packages, in place of the build's.
    std::string engine_key;
    // The longest wait between two pieces of an engine package, in place of 60 s.
    std::chrono::milliseconds engine_idle{0};
    // The whole time of a plug-in site download, in place of 8 s.
    std::chrono::milliseconds site_total{0};
    // Shows the save dialog in place of the shell's.
    std::function<void(shell::SaveDialog, shell::SaveDone)> save_dialog;
};

} // namespace zel::plugins
