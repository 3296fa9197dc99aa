#pragma once
// Native dialogs the core shows itself (no page may open them).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zel::shell {

struct FileFilter {
    std::string label;
    std::vector<std::string> extensions; // without the dot: "pdf", "md"
};

struct SaveDialog {
    std::string parent_label = "main"; // the window it is attached to
    std::string proposed_name;
    std::vector<FileFilter> filters;
};

using SaveDone = std::function<void(std::optional<std::filesystem::path>)>;

// Shows the system's save dialog on the event loop; `done` receives the chosen path, or none
// when the user cancels or no dialog can be shown (the headless shell). Callable from any thread.
void save_file_dialog(SaveDialog dialog, SaveDone done);

} // namespace zel::shell
