#include "cleanup/cleanup.hpp"

#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "lib/utf8.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zel::cleanup {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view OLD_FOLDERS[] = {"chats", "meetings", "vault"};
constexpr std::string_view OLD_FILES[] = {"chat-sync.json", "drive-sync.json", "audio-settings.json"};
constexpr std::string_view COPY_PREFIX = "zel.db.antes-da-limpeza-";

// A name as it is recorded: invalid UTF-8 reads as the replacement character.
std::string readable_name(const std::string& bytes) {
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) lib::utf8::append(out, lib::utf8::next_char(bytes, i));
    return out;
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

constexpr int MAX_DEPTH = 256;

std::error_code last_system_error() { return {errno, std::system_category()}; }

// Empties the directory open at `fd` and closes it. Every entry is looked at without
// following a link and removed relative to its own folder, so nothing outside is reached
// even when an entry is swapped for a link meanwhile.
bool empty_folder(int fd, int depth, std::error_code& ec) {
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ec = last_system_error();
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (dirent* e = ::readdir(d)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            ec = last_system_error();
            ok = false;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            if (depth >= MAX_DEPTH) {
                ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
                ok = false;
                break;
            }
            int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !empty_folder(sub, depth + 1, ec) || ::unlinkat(fd, e->d_name, AT_REMOVEDIR) != 0) {
                if (!ec) ec = last_system_error();
                ok = false;
                break;
            }
        } else if (::unlinkat(fd, e->d_name, 0) != 0 && errno != ENOENT) {
            ec = last_system_error();
            ok = false;
            break;
        }
    }
    ::closedir(d);
    return ok;
}

// Removes the folder `name` of `dir` with everything inside it.
bool delete_folder(const fs::path& dir, std::string_view name, std::error_code& ec) {
    int parent = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) {
        ec = last_system_error();
        return false;
    }
    const std::string n(name);
    bool ok = false;
    int fd = ::openat(parent, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ec = last_system_error();
    } else if (empty_folder(fd, 1, ec)) {
        ok = ::unlinkat(parent, n.c_str(), AT_REMOVEDIR) == 0;
        if (!ok) ec = last_system_error();
    }
    ::close(parent);
    return ok;
}

} // namespace

void delete_file(const fs::path& path, const std::string& name, std::vector<std::string>& deleted) {
    std::error_code ec;
    if (fs::remove(path, ec) && !ec) {
        deleted.push_back(name);
        return;
    }
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    log::warn("limpeza", "não deu para apagar o arquivo do app antigo", {{"error", error_text(ec)}, {"arquivo", name}});
}

std::vector<std::string> clean_up(const fs::path& dir) {
    std::vector<std::string> deleted;
    // 1. The old folders, looked at without following a link.
    for (auto name : OLD_FOLDERS) {
        const fs::path p = dir / name;
        std::error_code ec;
        auto st = fs::symlink_status(p, ec);
        if (ec || !fs::exists(st)) continue;
        if (fs::is_directory(st)) {
            if (delete_folder(dir, name, ec)) {
                deleted.push_back(std::string(name) + "/");
            } else {
                log::warn("limpeza", "não deu para apagar a pasta do app antigo",
                          {{"error", error_text(ec)}, {"pasta", name}});
            }
        } else {
            delete_file(p, std::string(name), deleted);
        }
    }
    // 2. The old JSON files: regular files (a link counts when it leads to one; the link goes).
    for (auto name : OLD_FILES) {
        const fs::path p = dir / name;
        std::error_code ec;
        if (fs::is_regular_file(fs::status(p, ec)) && !ec) delete_file(p, std::string(name), deleted);
    }
    // 3. Old copies of the database, among the directory's own entries only.
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const auto& entry = *it;
            std::error_code tec;
            auto type = entry.symlink_status(tec);
            if (tec || !fs::is_regular_file(type)) continue;
            const std::string raw = entry.path().filename().string();
            if (raw.size() < COPY_PREFIX.size() || raw.compare(0, COPY_PREFIX.size(), COPY_PREFIX) != 0) continue;
            delete_file(entry.path(), readable_name(raw), deleted);
        }
    }
    // 4.
    if (!deleted.empty()) {
        std::string joined;
        for (const auto& n : deleted) {
            if (!joined.empty()) joined += ", ";
            joined += n;
        }
        log::info("limpeza", "restos do app antigo apagados", {{"apagados", "[" + joined + "]"}});
    }
    return deleted;
}

namespace {

// Whether anything of an older installation is there (the same entries `clean_up` looks at).
bool has_leftovers(const fs::path& dir) {
    std::error_code ec;
    for (auto name : OLD_FOLDERS)
        if (fs::exists(fs::symlink_status(dir / name, ec))) return true;
    for (auto name : OLD_FILES)
        if (fs::is_regular_file(fs::status(dir / name, ec))) return true;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (it->path().filename().string().starts_with(COPY_PREFIX)) return true;
    return false;
}

} // namespace

void start_in_background(const lib::AppHandle& app, fs::path dir) {
    // The usual start finds nothing and hands out no work.
    if (!has_leftovers(dir)) return;
    app.spawn([dir = std::move(dir)]() -> boost::asio::awaitable<void> {
        co_await lib::run_blocking([&dir] { (void)clean_up(dir); });
    });
}

} // namespace zel::cleanup
