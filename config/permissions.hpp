#pragma once
// The permission table: which windows may call which of the window shell's built-in
// commands ("plugin:<service>|<command>"). Fixed at build time, materialised once at start,
// never changed while the program runs.
//
// The application's own commands (plain names) have no row: a page served by the shell may
// call every one of them from any window. Pages that are not ours (document viewers, plug-in
// frames, remote pages) get no command bridge at all; if a remote page's call ever reached
// the check, it would be refused here, since no entry has a remote context.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::config {

// Where the calling page comes from: served by the shell itself, or a remote address.
struct Origin {
    bool local = true;
    std::string url; // remote: the page's full address

    static Origin local_page() { return {}; }
    static Origin remote(std::string address) { return {false, std::move(address)}; }
};

// A glob pattern over labels: "*" any run of characters, "?" one character, anything else
// itself; case counts and the whole label must match.
class LabelPattern {
public:
    explicit LabelPattern(std::string pattern) : pattern_(std::move(pattern)) {}
    bool matches(std::string_view label) const;
    const std::string& text() const { return pattern_; }

private:
    std::string pattern_;
};

struct PermissionEntry {
    std::vector<LabelPattern> windows;
    std::vector<LabelPattern> webviews;
    bool local = true;
    std::string remote_url; // a remote entry's URL pattern (glob over the address)
    std::optional<std::uint64_t> scope;
};

struct CallVerdict {
    bool allowed = false;
    // The entries of the row that allow the call, in row order (allowed calls of built-in
    // commands); empty for an own command that is not judged.
    std::vector<const PermissionEntry*> entries;
    std::string error; // refused: "Command <full name> not allowed by ACL"
};

class AccessAuthority {
public:
    using Table = std::map<std::string, std::vector<PermissionEntry>, std::less<>>;

    explicit AccessAuthority(Table allowed);

    const Table& table() const { return allowed_; }
    bool own_command_permissions() const { return false; }

    // The entries of `full_name`'s row that allow a call from this window, webview and
    // origin, in row order; empty when the name has no row or no entry fits.
    std::vector<const PermissionEntry*> look_up(std::string_view full_name, std::string_view window_label,
                                                std::string_view webview_label, const Origin& origin) const;

    // Judges one call as the shell does: names beginning "plugin:" always; own commands only
    // from a remote origin (the own-command permissions flag is off), where no row names them.
    CallVerdict check(std::string_view name, std::string_view window_label, std::string_view webview_label,
                      const Origin& origin) const;

private:
    Table allowed_;
};

// The table of this build (118 rows, 140 entries), materialised on first use.
const AccessAuthority& access_authority();

// The refusal texts.
std::string not_allowed_text(std::string_view full_name); // Command {} not allowed by ACL
std::string command_not_found_text(std::string_view name); // Command {} not found

// The labels of the windows that show the embedded interface.
inline constexpr std::string_view main_window = "main";
inline constexpr std::string_view small_windows[] = {"buddy", "copilot-toasts", "invite"};

} // namespace zel::config
