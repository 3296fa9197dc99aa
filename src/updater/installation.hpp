#pragma once
// Where the program is installed, and replacing it.
//
// An installed copy is a folder that holds the program, what it loads and starts from its own
// folder beside it (installed_files.hpp) and the marker file ".zel-installed" (the install tool
// writes it; a build folder has none).
// An update is unpacked into a fresh folder beside it, then swapped in with one rename; the
// replaced version waits at "<folder>.previous" until the new one has started once (it then
// removes it) and is put back if the new one fails to start.
#include "updater/error.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::updater {

inline constexpr std::string_view install_marker = ".zel-installed";
// Written into a folder that was put back: the version that failed to start there.
inline constexpr std::string_view failed_marker = ".update-failed";

struct Installation {
    std::filesystem::path executable; // the program as this run was started (absolute)
    std::filesystem::path folder;     // its folder
    bool installed = false;           // the folder holds the install marker

    // Where the replaced version waits for the new one to start: "<folder>.previous".
    std::filesystem::path previous() const;
};

Installation locate(const std::filesystem::path& executable);
// The running program (/proc/self/exe), read before anything is swapped.
Installation running_installation();

// A new private folder or file beside the installed folder: "<parent>/.<name>.<purpose>-XXXXXX".
UpdaterResult<std::filesystem::path> make_sibling_folder(const Installation& at, std::string_view purpose);
// The file is open for writing (close-on-exec); `fd` receives its descriptor.
UpdaterResult<std::filesystem::path> make_sibling_file(const Installation& at, std::string_view purpose, int& fd);

// Checks an unpacked package: the program under its installed name and each of `also`, all
// regular files. Makes the program executable and marks the folder as installed.
UpdaterResult<void> prepare(const std::filesystem::path& staged, const Installation& at,
                            std::span<const std::string_view> also);

// Puts `staged` in the installed folder's place in one rename; the replaced version is kept
// at `previous()`.
UpdaterResult<void> swap_in(const Installation& at, const std::filesystem::path& staged);

// Whether a swapped-in version has not yet started once.
bool trial_pending(const Installation& at);
// The new version started: the replaced one goes.
void confirm_started(const Installation& at);
// The new version failed to start: the replaced one goes back in place, noting the version
// that failed so it is not offered again.
UpdaterResult<void> roll_back(const Installation& at, std::string_view failed_version);
// The version that failed to start in this folder, when one did.
std::optional<std::string> failed_version(const Installation& at);

// Removes a file or folder tree without following links in it; false when something stayed.
bool remove_tree(const std::filesystem::path& path);

} // namespace zel::updater
