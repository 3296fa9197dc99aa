#pragma once
// Editing a minutes document or a template in the desktop's word processor.
//
// Opening downloads the document into a private copy under the user's cache folder, watches
// the copy's folder, and hands the copy to the desktop's handler. Each save of the copy goes
// back to the backend against the version it was opened from; a template is held under the
// backend's editing lock, renewed 50 s after each reply until the edit ends. One document is
// edited at a time in the whole application: opening one ends the edit before it, and every
// edit ends exactly once, the way `close_edit` ends it (a template's lock given back).
//
// In development builds ZEL_DOCUMENT_OPENER names the program that opens the copy in place of
// xdg-open (called with the copy's absolute path as its one argument).
#include "minutes/error.hpp"
#include "minutes/types.hpp"
#include "lib/app_handle.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::minutes {

// What an edit is about.
enum class Target { Template, Minutes };

// The backend route of the document ("/ata-templates/{id}" or "/atas/{id}", the id one
// percent-encoded segment).
MinutesResult<std::string> document_path(Target target, std::string_view id);

// The editing copy's file name: the nine characters `" * / : < > ? \ |` become "-", Unicode
// white space is trimmed at both ends, then every trailing "."; ".docx" is added
// ("modelo.docx" when nothing is left).
std::string copy_file_name(std::string_view name);

// The user's cache folder for this application: $XDG_CACHE_HOME/<id>, else ~/.cache/<id>.
std::optional<std::filesystem::path> cache_root();

// The copy's folder ("atas/<id>" or "modelos-de-ata/<id>" under the cache), created private
// (0700). An id that is not one path component ("", ".", "..", a "/" or a NUL) is `Disk`,
// before anything is made.
MinutesResult<std::filesystem::path> copy_folder(Target target, std::string_view id);

// ---- watching the copy ----

// What a watcher report says happened to a path of the folder.
enum class Change { Created, Modified, Removed, Other, Unspecified };

struct WatchReport {
    Change change = Change::Other;
    std::vector<std::filesystem::path> paths;
    bool error = false;
};

// How an inotify event's mask reads as a report's kind.
Change change_from_inotify(std::uint32_t mask);

// Whether a report is a change of the copy itself: a create, a modification or an unspecified
// report naming exactly the copy's path; never an error, a removal, the folder itself or a
// file beside the copy.
bool is_copy_change(const WatchReport& report, const std::filesystem::path& copy_path);

// ---- the edit ----

// How long the copy must stay quiet after a change before it is read and sent.
inline constexpr std::chrono::milliseconds quiet_before_upload{1200};
// How long after each reply the lock is renewed.
inline constexpr std::chrono::seconds lock_renewal_interval{50};

boost::asio::awaitable<MinutesResult<void>> open_minutes(lib::AppHandle app, std::string minutes_id, std::string url,
                                                         std::string name, std::string base_hash);
boost::asio::awaitable<MinutesResult<Template>> open_template(lib::AppHandle app, std::string template_id);
// Ends the current edit, if any: for a template the keep-alive stops and the lock is given
// back (its outcome ignored), then "fechado". Never fails.
boost::asio::awaitable<void> close_edit(lib::AppHandle app);

// How long the desktop's opener is waited for before it counts as started.
inline constexpr std::chrono::milliseconds opener_wait{3000};

// The orderly end: a template edit in progress gives its lock back (waited for up to about
// 2 s). Call before the runtime is asked to stop.
void end_edit_at_exit(const lib::AppHandle& app);

// The current edit's id, base hash and kind.
struct CurrentEdit {
    std::string id;
    std::string base_hash;
    Target target;
};
std::optional<CurrentEdit> current_edit(const lib::AppHandle& app);

// The lowercase hex SHA-256 of bytes.
std::string sha256_hex(std::string_view bytes);

} // namespace zel::minutes
