#pragma once
// Removes what an older generation of the application left in the data directory: the
// folders "chats", "meetings" and "vault", three JSON files and the database copies named
// "zel.db.antes-da-limpeza-…". It runs on a thread of its own at every start and finds
// nothing to do once they are gone. Nothing outside the directory's own entries is looked
// at, and a symbolic link is removed as a link, never followed.
#include "lib/app_handle.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zel::cleanup {

// Starts the clean-up on a thread of the application and returns at once (the application's
// end joins it). Throws when the system refuses to create the thread.
void start_in_background(const lib::AppHandle& app, std::filesystem::path dir);

// The clean-up itself, on the calling thread: the names removed, in order ("name/" for a
// folder).
std::vector<std::string> clean_up(const std::filesystem::path& dir);

// Removes one file (a symbolic link itself, not its target); on success appends `name`.
void delete_file(const std::filesystem::path& path, const std::string& name, std::vector<std::string>& deleted);

} // namespace zel::cleanup
