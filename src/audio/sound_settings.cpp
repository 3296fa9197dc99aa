/*
 * Picks the command that opens the sound settings by walking a fixed table up to three times:
 * programs of the running desktop, desktop-neutral ones, then the whole table. Each candidate is
 * looked up in PATH, and the first one found becomes an argument vector starting with its full
 * path. Nothing is started here.
 */
#include "audio/sound_settings.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

namespace zel::audio {

namespace {

struct Program {
    std::string_view desktop; // the XDG_CURRENT_DESKTOP word it belongs to; empty: any desktop
    // An empty second entry means no argument, and command_of leaves it out.
    std::array<std::string_view, 2> argv;
};

// Programs for a named desktop first; the desktop-neutral mixer heads the fallbacks.
constexpr std::array<Program, 6> programs{{
    {"GNOME", {"gnome-control-center", "sound"}},
    {"KDE", {"systemsettings", "kcm_pulseaudio"}},
    {"X-Cinnamon", {"cinnamon-settings", "sound"}},
    {"MATE", {"mate-volume-control", ""}},
    {"", {"pavucontrol", "--tab=4"}}, // its input devices page
    {"XFCE", {"pavucontrol", "--tab=4"}},
}};

// The program's full path in the first PATH folder that holds it.
std::optional<std::string> locate(std::string_view program, std::string_view path) {
    while (!path.empty()) {
        auto colon = path.find(':');
        // Without a colon, npos makes this take the whole rest, and the next line then empties
        // path to end the loop.
        auto dir = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view{} : path.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue; // relative entries are not trusted
        auto candidate = std::filesystem::path(dir) / program;
        std::error_code ec;
        // X_OK also holds for a folder that can be entered, so the file type is checked too.
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

// Compares whole words, case included: "ubuntu:GNOME" names "GNOME" but not "gnome".
bool names(std::string_view desktops, std::string_view desktop) {
    while (!desktops.empty()) {
        auto colon = desktops.find(':');
        if (desktops.substr(0, colon) == desktop) return true;
        if (colon == std::string_view::npos) break;
        desktops.remove_prefix(colon + 1);
    }
    return false;
}

std::optional<std::vector<std::string>> command_of(const Program& p, std::string_view path) {
    auto program = locate(p.argv[0], path);
    if (!program) return std::nullopt;
    std::vector<std::string> argv{*program};
    if (!p.argv[1].empty()) argv.emplace_back(p.argv[1]);
    return argv;
}

} // namespace

std::optional<std::vector<std::string>> sound_settings_command(std::string_view desktops, std::string_view path) {
    // If several desktops are named, table order decides, not word order.
    for (const auto& p : programs)
        if (!p.desktop.empty() && names(desktops, p.desktop))
            if (auto argv = command_of(p, path)) return argv;
    for (const auto& p : programs)
        if (p.desktop.empty())
            if (auto argv = command_of(p, path)) return argv;
    for (const auto& p : programs)
        if (auto argv = command_of(p, path)) return argv;
    return std::nullopt;
}

std::optional<std::vector<std::string>> sound_settings_command() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    const char* path = std::getenv("PATH");
    // getenv gives null for an unset variable, from which no string_view may be built.
    return sound_settings_command(desktops ? desktops : "", path ? path : "");
}

} // namespace zel::audio
