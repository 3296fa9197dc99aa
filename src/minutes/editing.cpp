/*
 * Lets the user edit a document in a desktop program and sends the saved copy back to the backend.
 * Opening downloads the file into a private cache folder, starts an inotify `Watcher` on it,
 * stores the `Edit` as the application's only one and launches the handler. A change report leads
 * through `changed` to `upload_loop`, which waits for quiet before `send_copy` compares hashes and
 * uploads. Templates also hold a server lock, renewed by `keep_alive` and given back by `end`.
 * `EditState` is shared by these tasks under its mutex, which is not held across a suspension.
 */
#include "minutes/editing.hpp"

#include "minutes/minutes.hpp"
#include "minutes/catalogue.hpp"
#include "minutes/request.hpp"
#include "auth/browser.hpp"
#include "backend/api.hpp"
#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace zel::minutes {

namespace api = zel::backend::api;

namespace fs = std::filesystem;
using boost::asio::awaitable;

// ---- names and folders ----

MinutesResult<std::string> document_path(Target target, std::string_view id) {
    ZEL_TRY(auto path, api::join_path({target == Target::Template ? "ata-templates" : "atas", id}));
    return path;
}

namespace {

// The length of a Unicode White_Space character at the start (or, with `at_end`, the end) of
// `text`, 0 when there is none. UTF-8 is assumed; other bytes are never white space.
std::size_t white_space_at(std::string_view text, bool at_end) {
    // Lengths are in bytes, so a match on U+00A0 answers 2 and one on U+3000 answers 3; the caller
    // can cut exactly that much without splitting a character.
    static constexpr std::string_view spaces[] = {
        "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
        "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
        "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto s : spaces)
        if (at_end ? text.ends_with(s) : text.starts_with(s)) return s.size();
    return 0;
}

// The id becomes a folder name, so anything that could lead elsewhere is turned down: "..", "a/b"
// and the empty id fail, while "a..b" passes.
bool one_component(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// An unset variable and an empty one look the same to callers.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool private_dir(const fs::path& dir) {
    if (!config::ensure_private_dir(dir)) return false;
    // Confirms that what stands at the path is a directory, following a symbolic link if there is
    // one.
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// Turns a document's title into a usable file name. For " Ata: 3/4. " the replacements give " Ata-
// 3-4. ", trimming gives "Ata- 3-4.", and dropping the final dot and adding the extension gives
// "Ata- 3-4.docx".
std::string copy_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 5);
    for (char c : name) out += std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos ? c : '-';
    std::string_view text = out;
    while (auto n = white_space_at(text, false)) text.remove_prefix(n);
    while (auto n = white_space_at(text, true)) text.remove_suffix(n);
    while (text.ends_with('.')) text.remove_suffix(1);
    // Reached by an empty name and by one made of white space or dots alone, such as "...".
    if (text.empty()) return "modelo.docx";
    return std::string(text) + ".docx";
}

std::optional<fs::path> cache_root() {
    const auto id = std::string(config::app_identifier);
    // A relative XDG_CACHE_HOME is ignored, as the XDG base directory specification asks, and the
    // choice falls to HOME.
    if (auto v = env("XDG_CACHE_HOME"); !v.empty() && fs::path(v).is_absolute()) return fs::path(v) / id;
    if (auto v = env("HOME"); !v.empty()) return fs::path(v) / ".cache" / id;
    return std::nullopt;
}

MinutesResult<fs::path> copy_folder(Target target, std::string_view id) {
    // Must come before the id is joined to the path below.
    if (!one_component(id)) return MinutesError(MinutesError::Kind::Disk);
    auto root = cache_root();
    if (!root) return MinutesError(MinutesError::Kind::Disk);
    // Each level private: the copies are the organisation's minutes.
    const fs::path kind = *root / (target == Target::Template ? "modelos-de-ata" : "atas");
    const fs::path folder = kind / std::string(id);
    // Checked from the outermost level inwards, since each folder is created inside the one before
    // it.
    if (!private_dir(*root) || !private_dir(kind) || !private_dir(folder))
        return MinutesError(MinutesError::Kind::Disk);
    return folder;
}

// ---- watcher reports ----

Change change_from_inotify(std::uint32_t mask) {
    // The order decides when several bits are set. A queue overflow comes first because reports
    // were lost and nothing more exact can be said.
    if (mask & IN_Q_OVERFLOW) return Change::Unspecified;
    // Programs that save by writing a temporary file and renaming it over the copy show up as
    // IN_MOVED_TO, so a rename into the folder counts as created.
    if (mask & (IN_CREATE | IN_MOVED_TO)) return Change::Created;
    if (mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB)) return Change::Modified;
    if (mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF)) return Change::Removed;
    return Change::Other;
}

bool is_copy_change(const WatchReport& report, const fs::path& copy_path) {
    if (report.error) return false;
    // Lost reports may have included the copy, so this counts as a change without looking at
    // paths. A false alarm costs one hash comparison in `send_copy`.
    if (report.change == Change::Unspecified) return true;
    if (report.change != Change::Created && report.change != Change::Modified) return false;
    // Other files in the folder, such as a word processor's temporary ones, do not match. The
    // comparison is on the text of the paths and does not need the file to exist.
    for (const auto& p : report.paths)
        if (p.lexically_normal() == copy_path.lexically_normal()) return true;
    return false;
}

// Gives 64 lowercase digits, high half of each byte first: 0xA3 becomes "a3". Hashes are compared
// as text in `send_copy`, so the letter case matters.
std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}

namespace {

// Watches one folder (not its subfolders) in a task of the application, on a strand of its
// own, until `stop` or the application's end.
class Watcher : public std::enable_shared_from_this<Watcher> {
public:
    using Handler = std::function<void(const WatchReport&)>;

    static MinutesResult<std::shared_ptr<Watcher>> start(const lib::AppHandle& app, const fs::path& folder,
                                                         Handler handler) {
        // Non-blocking, so that a read after a wake-up with nothing to read returns instead of
        // holding the thread.
        const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd < 0) return MinutesError(MinutesError::Kind::Disk);
        const std::uint32_t mask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                                   IN_MOVED_FROM | IN_ONLYDIR;
        // No `Watcher` owns the descriptor yet, so this path has to close it itself.
        if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
            ::close(fd);
            return MinutesError(MinutesError::Kind::Disk);
        }
        auto w = std::shared_ptr<Watcher>(new Watcher(boost::asio::make_strand(app.runtime().executor()), fd));
        // Folder and handler are set before the task is spawned, because `run` uses both from
        // another thread.
        w->folder_ = folder;
        w->handler_ = std::move(handler);
        // The task holds a shared pointer, so the watcher lives until `run` returns even if the
        // edit drops it earlier.
        app.spawn([w, root = app.runtime().root_stop()]() -> awaitable<void> {
            // Ends the watch when the application stops; if the stop was already requested, the
            // callback runs right here.
            std::stop_callback at_end(root, [w] { w->stop(); });
            co_await boost::asio::co_spawn(w->strand_, w->run(), boost::asio::use_awaitable);
        });
        return w;
    }

    // The watch ends and no report is handed on from here.
    void stop() {
        // The flag takes effect at once for `run`; the descriptor is closed on the strand because
        // it must not be touched by two threads together. Closing it cancels the pending wait,
        // which lets `run` return.
        stopped_.store(true);
        boost::asio::post(strand_, [self = shared_from_this()] {
            boost::system::error_code ignored;
            self->inotify_.close(ignored);
        });
    }

private:
    Watcher(boost::asio::any_io_executor strand, int fd) : strand_(std::move(strand)), inotify_(strand_, fd) {}

    awaitable<void> run() {
        // Aligned for `inotify_event`, as the kernel's records are read in place, and large enough
        // for many of them in one read.
        alignas(inotify_event) char buffer[16 * 1024];
        while (!stopped_.load()) {
            auto [ec] = co_await inotify_.async_wait(boost::asio::posix::descriptor_base::wait_read,
                                                     boost::asio::as_tuple(boost::asio::use_awaitable));
            if (ec || stopped_.load()) co_return;
            const auto n = ::read(inotify_.native_handle(), buffer, sizeof buffer);
            // Nothing was read, for instance after a spurious wake-up; the loop goes back to
            // waiting.
            if (n <= 0) continue;
            for (char* p = buffer; p < buffer + n;) {
                auto* ev = reinterpret_cast<inotify_event*>(p);
                WatchReport report;
                report.change = change_from_inotify(ev->mask);
                // A report about the folder itself names the folder.
                report.paths.push_back(ev->len > 0 ? folder_ / ev->name : folder_);
                // Tested for each record, so that a stop during a batch silences the rest of it.
                if (!stopped_.load()) handler_(report);
                // Records vary in length: `len` counts the name with its zero padding, so a
                // 16-byte header with a `len` of 16 advances by 32.
                p += sizeof(inotify_event) + ev->len;
            }
        }
    }

    boost::asio::any_io_executor strand_;
    boost::asio::posix::stream_descriptor inotify_;
    fs::path folder_;
    Handler handler_;
    std::atomic<bool> stopped_{false};
};

// ---- the edit in progress ----

struct Edit {
    std::string id;
    Target target = Target::Minutes;
    fs::path copy_path;
    std::shared_ptr<Watcher> watcher;
    std::shared_ptr<std::atomic<bool>> keepalive_stop; // templates only
    // Set once, by whoever ends the edit; the exchange on it makes a second ending do nothing.
    std::atomic<bool> ended{false};

    // Uploads of this edit, one at a time.
    std::mutex upload_mutex;
    // Both flags are guarded by `upload_mutex`. While `uploading` is true exactly one
    // `upload_loop` runs for this edit, and further changes just set `again`.
    bool uploading = false; // a task waits or sends
    bool again = false;     // a change came while it did
};

// The one edit of the application.
struct EditState {
    std::mutex mutex;
    std::shared_ptr<Edit> edit;
    // Meaningful only while `edit` is set: `take` leaves the old value behind and `store` replaces
    // both together.
    std::string base_hash; // of `edit`
};

EditState& live(const lib::AppHandle& app) { return *app.states().ensure<EditState>(); }

std::shared_ptr<Edit> take(const lib::AppHandle& app) {
    auto& state = live(app);
    std::lock_guard lock(state.mutex);
    // Emptying the slot under the lock means that of two concurrent closings just one receives the
    // edit.
    return std::exchange(state.edit, nullptr);
}

// Stores `edit`; answers the edit it replaced.
std::shared_ptr<Edit> store(const lib::AppHandle& app, std::shared_ptr<Edit> edit, std::string base_hash) {
    auto& state = live(app);
    std::lock_guard lock(state.mutex);
    state.base_hash = std::move(base_hash);
    return std::exchange(state.edit, std::move(edit));
}

awaitable<void> release_lock(lib::AppHandle app, std::string template_id) {
    auto path = api::join_path({"ata-templates", template_id, "lock"});
    // The result is dropped: an ending edit goes on whether or not the backend answered.
    if (path) (void)co_await fetch<json::Value>(std::move(app), "DELETE", std::move(*path));
}

// Ends an edit taken out of the state: its keep-alive stops before the lock is given back, so
// a late renewal cannot take it again; its watcher stops.
awaitable<void> end(lib::AppHandle app, std::shared_ptr<Edit> edit) {
    // Accepts null, so callers can pass on what `take` or `store` returned without a test.
    if (!edit || edit->ended.exchange(true)) co_return;
    if (edit->keepalive_stop) edit->keepalive_stop->store(true);
    if (edit->watcher) edit->watcher->stop();
    if (edit->target == Target::Template) co_await release_lock(app, edit->id);
    send_notice(app, plain_notice(edit->id, "fechado"));
    if (edit->target == Target::Template) log::info("ata", "edição do modelo encerrada", {{"modelo", edit->id}});
}

// ---- re-upload ----

std::optional<std::string> read_copy(const fs::path& path, std::size_t cap) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buffer[64 * 1024];
    for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The test for a negative `n` must stand first, as the cast would turn -1 into a huge
        // size. A file of exactly `cap` bytes is accepted, one byte more is not.
        if (n < 0 || out.size() + static_cast<std::size_t>(n) > cap) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// One check of the copy: sent when it differs from the version the edit stands on.
awaitable<void> send_copy(lib::AppHandle app, std::shared_ptr<Edit> edit) {
    const auto cap = backend::limits_of(backend::RouteClass::Transfer).reply_bytes;
    const fs::path copy_path = edit->copy_path;
    // Reading runs off the asynchronous workers; the captured locals live in this coroutine's
    // frame until it is done.
    auto bytes = co_await lib::run_blocking([&] { return read_copy(copy_path, cap); });
    if (!bytes) co_return;
    const std::string local = sha256_hex(*bytes);
    std::string base;
    {
        auto& state = live(app);
        std::lock_guard lock(state.mutex);
        // Nothing is sent when the edit was closed or replaced during the wait, or when the
        // content equals the base, as after a save without changes or a mere attribute change.
        if (!state.edit || state.edit->id != edit->id || state.base_hash == local) co_return;
        // Copied out so that the lock is free during the request.
        base = state.base_hash;
    }
    const std::string& id = edit->id;
    send_notice(app, plain_notice(id, "enviando"));
    auto path = document_path(edit->target, id);
    if (!path) co_return;
    Request request{.method = "PUT", .path = std::move(*path)};
    // Tells the backend which version this copy was made from.
    request.form.push_back({.name = "baseHash", .data = base});
    request.form.push_back({.name = "file",
                            .data = std::move(*bytes),
                            .file_name = std::string("modelo.docx"),
                            .content_type = std::string(docx_type)});
    auto reply = co_await fetch<UploadReply>(app, std::move(request));
    if (!reply) {
        log::info("ata", "o reenvio do modelo falhou", {{"modelo", id}, {"codigo", reply.error().code()}});
        // The base hash stays as it was, so the next change of the copy is compared with the same
        // version and can be sent again.
        send_notice(app, error_notice(id, reply.error()));
        co_return;
    }
    // The new base is the reply's `content_hash` if given, else the template's hash, else the hash
    // of what was sent. Without this step the same content would be uploaded again at the next
    // report.
    std::string new_base = local;
    if (reply->content_hash) new_base = *reply->content_hash;
    else if (reply->template_info) new_base = reply->template_info->content_hash;
    {
        auto& state = live(app);
        std::lock_guard lock(state.mutex);
        // Checked again because the edit may have been closed or replaced during the upload;
        // another document's base must not be overwritten.
        if (state.edit && state.edit->id == id) state.base_hash = new_base;
    }
    log::info("ata", "documento reenviado", {{"id", id}});
    auto notice = plain_notice(id, "enviado");
    if (reply->template_info) notice.version = reply->template_info->version;
    send_notice(app, notice);
}

// The upload loop of one edit: waits until the copy has been quiet for the wait, sends it, and
// checks once more when it changed during the send.
awaitable<void> upload_loop(lib::AppHandle app, std::shared_ptr<Edit> edit) {
    for (;;) {
        for (;;) {
            // Every change during the wait starts another full wait. With a wait of q, changes at
            // 0 and 0.5q lead to a check at q, which clears `again`, and to a send at 2q.
            co_await lib::sleep_for(quiet_before_upload);
            std::lock_guard lock(edit->upload_mutex);
            if (!edit->again) break;
            edit->again = false;
        }
        if (app.stopping()) break;
        co_await send_copy(app, edit);
        std::lock_guard lock(edit->upload_mutex);
        // Reading `again` and clearing `uploading` happen under one lock, the one `changed` takes.
        // A change therefore either is seen here or finds `uploading` false and starts a new loop;
        // none falls between.
        if (!edit->again || edit->ended.load()) {
            edit->uploading = false;
            co_return;
        }
        edit->again = false;
    }
    std::lock_guard lock(edit->upload_mutex);
    edit->uploading = false;
}

// A change of the copy, on the watcher's thread.
void changed(const lib::AppHandle& app, const std::weak_ptr<Edit>& weak) {
    // The watcher's handler holds a weak pointer, so a report arriving after the edit is gone ends
    // here.
    auto edit = weak.lock();
    if (!edit || edit->ended.load()) return;
    {
        std::lock_guard lock(edit->upload_mutex);
        if (edit->uploading) {
            edit->again = true;
            return;
        }
        edit->uploading = true;
        edit->again = false;
    }
    // Spawned after the lock is released; `uploading` already keeps a second report from starting
    // another loop.
    app.spawn(upload_loop(app, std::move(edit)));
}

// ---- the lock ----

awaitable<void> keep_alive(lib::AppHandle app, std::string template_id, std::shared_ptr<std::atomic<bool>> stop) {
    // Shares just the stop flag, not the `Edit`, so a sleeping renewal does not keep an ended edit
    // alive.
    for (;;) {
        co_await lib::sleep_for(lock_renewal_interval);
        if (stop->load() || app.stopping()) co_return;
        auto path = api::join_path({"ata-templates", template_id, "lock"});
        if (!path) co_return;
        auto renewed = co_await fetch<json::Value>(app, "POST", std::move(*path));
        // The edit may have ended while the request was under way; its failure is then no conflict
        // to report.
        if (stop->load()) co_return;
        if (!renewed) {
            log::info("ata", "o empréstimo do modelo caiu", {{"modelo", template_id}});
            TemplateNotice notice = plain_notice(template_id, "conflito");
            notice.code = renewed.error().code();
            notice.detail = renewed.error().message();
            send_notice(app, notice);
            // The first failed renewal ends this task; the edit itself stays stored and its copy
            // watched.
            co_return;
        }
    }
}

// ---- opening ----

awaitable<MinutesResult<std::string>> download(const lib::AppHandle& app, std::string url) {
    const auto limits = limits_of(app);
    backend::HttpRequest request;
    request.url = std::move(url);
    request.route_class = backend::RouteClass::Transfer;
    request.connect_timeout = limits.connect;
    request.idle_timeout = limits.idle;
    auto reply = co_await backend::send(std::move(request));
    if (!reply) {
        log::info("ata", "o documento não foi baixado", {{"error", reply.error().text()}});
        co_return MinutesError(MinutesError::Kind::Fetch);
    }
    // An error page or an expired address is not the document.
    if (!reply->ok()) {
        log::info("ata", "o documento não foi baixado", {{"status", reply->status}});
        co_return MinutesError(MinutesError::Kind::Fetch);
    }
    co_return std::move(reply->body);
}

bool write_private(const fs::path& path, std::string_view bytes) {
    // O_NOFOLLOW makes the open fail if the file name is a symbolic link, so the document is not
    // written through it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The mode given to `open` applies to a newly created file alone; a copy left from an earlier
    // edit needs its mode set here.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The descriptor is closed even after a failed write, and an error reported by `close` counts
    // as a failure too.
    return ::close(fd) == 0 && ok;
}

std::vector<std::string> opener_argv(const fs::path& path) {
    if (config::development_build()) {
        if (auto custom = env("ZEL_DOCUMENT_OPENER"); !custom.empty()) return {custom, path.string()};
    }
    // xdg-open takes no options, so no "--": the path is absolute and cannot read as one.
    return {"xdg-open", path.string()};
}

// Places the copy, watches it, stores the edit (ending one a concurrent open stored) and opens
// it with the desktop's handler.
awaitable<MinutesResult<void>> place_and_open(lib::AppHandle app, std::shared_ptr<Edit> edit, std::string name,
                                              std::string bytes, std::string base_hash) {
    ZEL_CO_TRY(auto folder, copy_folder(edit->target, edit->id));
    edit->copy_path = folder / copy_file_name(name);
    const fs::path copy_path = edit->copy_path;
    // Written before the watch starts, so that this write is not itself taken for a change by the
    // user.
    const bool written = co_await lib::run_blocking([&] { return write_private(copy_path, bytes); });
    if (!written) co_return MinutesError(MinutesError::Kind::Disk);
    // The edit owns the watcher and the watcher owns the handler; a shared pointer here would
    // close the circle and none of them would be freed.
    std::weak_ptr<Edit> weak = edit;
    ZEL_CO_TRY(edit->watcher, Watcher::start(app, folder, [app, weak, copy_path](const WatchReport& report) {
        if (is_copy_change(report, copy_path)) changed(app, weak);
    }));
    if (edit->target == Target::Template) {
        edit->keepalive_stop = std::make_shared<std::atomic<bool>>(false);
        app.spawn(keep_alive(app, edit->id, edit->keepalive_stop));
    }
    // Stored before the handler starts, because `send_copy` sends nothing for an edit that is not
    // in the state.
    auto replaced = store(app, edit, std::move(base_hash));
    co_await end(app, std::move(replaced));
    const auto argv = opener_argv(copy_path);
    auto ec = co_await lib::run_blocking([&] { return auth::open_and_wait(app, argv, opener_wait); });
    if (ec) {
        log::info("ata", "o documento não foi aberto", {{"kind", auth::io_error_kind(ec)}});
        co_return MinutesError(MinutesError::Kind::Disk);
    }
    send_notice(app, plain_notice(edit->id, "aberto"));
    co_return MinutesResult<void>();
}

} // namespace

// Blocks the calling thread until the edit has ended or two seconds have passed. The lock is
// released before waiting, as `close_edit` needs it to take the edit.
void end_edit_at_exit(const lib::AppHandle& app) {
    {
        auto& state = live(app);
        std::lock_guard lock(state.mutex);
        if (!state.edit) return;
    }
    // Shared with the task, which may still be running and set the value after the wait has given
    // up.
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    app.spawn([app, ended]() -> awaitable<void> {
        co_await close_edit(app);
        ended->set_value();
    });
    (void)done.wait_for(std::chrono::seconds(2));
}

awaitable<void> close_edit(lib::AppHandle app) { co_await end(app, take(app)); }

awaitable<MinutesResult<void>> open_minutes(lib::AppHandle app, std::string minutes_id, std::string url,
                                            std::string name, std::string base_hash) {
    // The previous edit ends before anything is checked or downloaded, so it is closed even if
    // this opening fails.
    co_await close_edit(app);
    if (!one_component(minutes_id)) co_return MinutesError(MinutesError::Kind::Disk);
    ZEL_CO_TRY(auto bytes, co_await download(app, std::move(url)));
    auto edit = std::make_shared<Edit>();
    edit->id = minutes_id;
    edit->target = Target::Minutes;
    ZEL_CO_CHECK(co_await place_and_open(app, edit, std::move(name), std::move(bytes), std::move(base_hash)));
    log::info("ata", "ata aberta para edição", {{"ata", minutes_id}});
    co_return MinutesResult<void>();
}

awaitable<MinutesResult<Template>> open_template(lib::AppHandle app, std::string template_id) {
    co_await close_edit(app);
    if (!one_component(template_id)) co_return MinutesError(MinutesError::Kind::Disk);
    ZEL_CO_TRY(auto lock_path, api::join_path({"ata-templates", template_id, "lock"}));
    // The lock comes before the template is read, so the content and the hash the edit starts from
    // are fetched while it is held.
    ZEL_CO_CHECK(co_await fetch<json::Value>(app, "POST", std::move(lock_path)));
    // From here a failure gives the lock back before it answers: an edit already stored (the
    // handler did not start) ends the usual way, otherwise the lock alone is released.
    auto edit = std::make_shared<Edit>();
    edit->id = template_id;
    edit->target = Target::Template;
    // The inner coroutine turns an early return on error into a value, so that each failure passes
    // through the clean-up below instead of leaving `open_template` directly.
    auto opened = co_await [&]() -> awaitable<MinutesResult<Template>> {
        ZEL_CO_TRY(auto path, api::join_path({"ata-templates", template_id}));
        ZEL_CO_TRY(auto reply, co_await fetch<OpenedTemplate>(app, "GET", std::move(path)));
        if (!reply.url) co_return MinutesError(MinutesError::Kind::Fetch);
        ZEL_CO_TRY(auto bytes, co_await download(app, std::move(*reply.url)));
        ZEL_CO_CHECK(co_await place_and_open(app, edit, reply.template_info.name, std::move(bytes),
                                             reply.template_info.content_hash));
        co_return std::move(reply.template_info);
    }();
    if (!opened) {
        std::shared_ptr<Edit> stored;
        {
            auto& state = live(app);
            std::lock_guard lock(state.mutex);
            // Compares the pointers, not the ids: a concurrent opening may have stored another
            // edit, even of the same template, and that one must stay.
            if (state.edit == edit) stored = std::exchange(state.edit, nullptr);
        }
        if (stored) co_await end(app, std::move(stored));
        else if (!edit->ended.exchange(true)) {
            // Mirrors `end` for an edit that is not in the state, without the closing notice. The
            // exchange on `ended` keeps the lock from being given back twice if a concurrent
            // opening replaced and ended this edit.
            if (edit->keepalive_stop) edit->keepalive_stop->store(true);
            if (edit->watcher) edit->watcher->stop();
            co_await release_lock(app, template_id);
        }
        co_return opened.error();
    }
    log::info("ata", "modelo de ata aberto para edição", {{"modelo", template_id}});
    co_return opened;
}

std::optional<CurrentEdit> current_edit(const lib::AppHandle& app) {
    auto& state = live(app);
    std::lock_guard lock(state.mutex);
    if (!state.edit) return std::nullopt;
    // Copies taken under the lock, so id, hash and target belong to the same edit.
    return CurrentEdit{state.edit->id, state.base_hash, state.edit->target};
}

} // namespace zel::minutes
