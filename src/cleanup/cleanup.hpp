#pragma once
// Removes what an older generation of the application left in the data directory: the
// folders "chats", "meetings" and "vault", three JSON files and the database copies named
// "zel.db.antes-da-limpeza-…". Every start looks whether any is there; only then is the
// removal handed to the blocking pool. Nothing outside the directory's own entries is looked
// at, and a symbolic link is removed as a link, never followed.
#include "lib/app_handle.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zel::cleanup {

// Starts the clean-up as a task of the application, its removals on the blocking pool, and
// returns at once (the application's end waits for it); nothing when there is nothing to remove.
void start_in_background(const lib::AppHandle& app, std::filesystem::path dir);

// The clean-up itself, on the calling thread: the names removed, in order ("name/" for a
// folder).
std::vector<std::string> clean_up(const std::filesystem::path& dir);

// Removes one file (a symbolic link itself, not its target); on success appends `name`.
void delete_file(const std::filesystem::path& path, const std::string& name, std::vector<std::string>& deleted);

} // namespace zel::cleanup
