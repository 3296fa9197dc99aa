/*
 * Decides whether a window may call a command. materialise() expands two name lists into a table
 * from full command name to entries, and access_authority() builds it once. check() passes the
 * program's own commands for local callers unless own_command_permissions() is true, and otherwise
 * asks look_up() for entries that fit the caller's origin and labels. No fitting entry means
 * refusal, so a built-in command absent from both lists is denied to every window.
 */
#include "config/permissions.hpp"

#include <array>

namespace zel::config {

namespace {

// Built-in commands every window of the interface may call (each row: a `main` entry, then
// one for the three small windows).
constexpr std::string_view all_windows[] = {
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    "notification|batch",
    "notification|cancel",
    "notification|check_permissions",
    "notification|create_channel",
    "notification|delete_channel",
    "notification|get_active",
    "notification|get_pending",
    "notification|is_permission_granted",
    "notification|list_channels",
    "notification|notify",
    "notification|permission_state",
    "notification|register_action_types",
    "notification|register_listener",
    "notification|remove_active",
    "notification|request_permission",
    "notification|show",
    "window|start_dragging",
};

// Built-in commands of the main window only. `window|is_maximized` is granted twice (the
// window service's defaults and the explicit grant), so its row holds two `main` entries.
constexpr std::string_view main_only[] = {
    // app
    "app|bundle_type", "app|identifier", "app|name", "app|register_listener", "app|remove_listener",
    "app|supports_multiple_windows", "app|version", "app|shell_version",
    // image
    "image|from_bytes", "image|from_path", "image|new", "image|rgba", "image|size",
    // menu
    "menu|append", "menu|create_default", "menu|get", "menu|insert", "menu|is_checked", "menu|is_enabled",
    "menu|items", "menu|new", "menu|popup", "menu|prepend", "menu|remove", "menu|remove_at",
    "menu|set_accelerator", "menu|set_as_app_menu", "menu|set_as_help_menu_for_nsapp", "menu|set_as_window_menu",
    "menu|set_as_windows_menu_for_nsapp", "menu|set_checked", "menu|set_enabled", "menu|set_icon", "menu|set_text",
    "menu|text",
    // path
    "path|basename", "path|dirname", "path|extname", "path|is_absolute", "path|join", "path|normalize",
    "path|resolve", "path|resolve_directory",
    // process
    "process|restart",
    // resources
    "resources|close",
    // tray
    "tray|get_by_id", "tray|new", "tray|remove_by_id", "tray|set_icon", "tray|set_icon_as_template",
    "tray|set_icon_with_as_template", "tray|set_menu", "tray|set_show_menu_on_left_click", "tray|set_temp_dir_path",
    "tray|set_title", "tray|set_tooltip", "tray|set_visible",
    // updater
    "updater|check", "updater|download", "updater|download_and_install", "updater|install",
    // webview
    "webview|get_all_webviews", "webview|internal_toggle_devtools", "webview|set_webview_zoom",
    "webview|webview_position", "webview|webview_size",
    // window
    "window|activity_name", "window|available_monitors", "window|close", "window|current_monitor",
    "window|cursor_position", "window|get_all_windows", "window|inner_position", "window|inner_size",
    "window|internal_toggle_maximize", "window|is_always_on_top", "window|is_closable", "window|is_decorated",
    "window|is_enabled", "window|is_focused", "window|is_fullscreen", "window|is_maximizable", "window|is_maximized",
    "window|is_minimizable", "window|is_minimized", "window|is_resizable", "window|is_visible", "window|minimize",
    "window|monitor_from_point", "window|outer_position", "window|outer_size", "window|primary_monitor",
    "window|scale_factor", "window|scene_identifier", "window|theme", "window|title", "window|toggle_maximize",
};

// Has to be spelled as in main_only, or the second entry is not added. With it, look_up() returns
// two entries for the main window.
constexpr std::string_view granted_twice = "window|is_maximized";

PermissionEntry local_entry(std::initializer_list<std::string_view> labels) {
    PermissionEntry entry;
    for (auto label : labels) entry.windows.emplace_back(std::string(label));
    return entry;
}

// Each key gets the "plugin:" prefix, so "app|name" becomes "plugin:app|name", the form check()
// recognises as built-in. The row for "event|emit" holds the main entry first, then the one for
// the small windows.
AccessAuthority::Table materialise() {
    AccessAuthority::Table table;
    auto main_entry = [] { return local_entry({main_window}); };
    // The labels are listed by index, so a further small window gets no grants until it is added
    // here.
    auto small_entry = [] { return local_entry({small_windows[0], small_windows[1], small_windows[2]}); };
    for (auto name : main_only) {
        auto& row = table["plugin:" + std::string(name)];
        row.push_back(main_entry());
        if (name == granted_twice) row.push_back(main_entry());
    }
    for (auto name : all_windows) {
        auto& row = table["plugin:" + std::string(name)];
        row.push_back(main_entry());
        row.push_back(small_entry());
    }
    return table;
}

// "*" matches any run of characters, even none, and "?" exactly one. For "a*c" against "abcc" the
// star starts empty, grows to "b", and "c" matches; the pattern is then used up with text left, so
// the star grows to "bc" and the last "c" matches.
bool glob(std::string_view pattern, std::string_view text) {
    // Iterative match with one back-tracking point for the last "*".
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // Gives the latest star one more character and retries from there. Earlier stars need
            // no retry, because the latest one can absorb whatever they would have taken.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// One matching pattern in either list is enough, and an entry with both lists empty fits no
// caller. The URL is compared only for remote entries; a local entry ignores origin.url.
bool fits(const PermissionEntry& entry, std::string_view window_label, std::string_view webview_label,
          const Origin& origin) {
    if (entry.local != origin.local) return false;
    if (!entry.local && !glob(entry.remote_url, origin.url)) return false;
    for (const auto& p : entry.webviews)
        if (p.matches(webview_label)) return true;
    for (const auto& p : entry.windows)
        if (p.matches(window_label)) return true;
    return false;
}

} // namespace

bool LabelPattern::matches(std::string_view label) const { return glob(pattern_, label); }

AccessAuthority::AccessAuthority(Table allowed) : allowed_(std::move(allowed)) {}

// The pointers refer to entries inside allowed_, so they must not outlive this authority. An
// unknown name and a row without a fitting entry both give an empty list.
std::vector<const PermissionEntry*> AccessAuthority::look_up(std::string_view full_name,
                                                             std::string_view window_label,
                                                             std::string_view webview_label,
                                                             const Origin& origin) const {
    std::vector<const PermissionEntry*> out;
    auto row = allowed_.find(full_name);
    if (row == allowed_.end()) return out;
    for (const auto& entry : row->second)
        if (fits(entry, window_label, webview_label, origin)) out.push_back(&entry);
    return out;
}

CallVerdict AccessAuthority::check(std::string_view name, std::string_view window_label,
                                   std::string_view webview_label, const Origin& origin) const {
    const bool builtin = name.starts_with("plugin:");
    // Own commands pass with no entries attached, so an empty entry list in a verdict does not by
    // itself mean refusal. A remote origin cannot take this way out and needs a fitting entry.
    if (!builtin && origin.local && !own_command_permissions()) return {true, {}, {}};
    auto entries = look_up(name, window_label, webview_label, origin);
    if (entries.empty()) return {false, {}, not_allowed_text(name)};
    return {true, std::move(entries), {}};
}

// The function-local static is initialised once, even with several threads calling, and lives
// until the program exits, which keeps the entry pointers in its verdicts valid.
const AccessAuthority& access_authority() {
    static const AccessAuthority authority(materialise());
    return authority;
}

std::string not_allowed_text(std::string_view full_name) {
    return "Command " + std::string(full_name) + " not allowed by ACL";
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

} // namespace zel::config
