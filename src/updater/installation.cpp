/*
 * Replaces an installed program by renaming whole folders that sit side by side, keeping the old
 * version until the new one has started. A staged folder beside the installation goes through
 * prepare and then swap_in, which leaves the old version at previous(). The presence of that
 * folder marks the trial: confirm_started deletes it, while roll_back puts it back and leaves a
 * note that failed_version reads.
 */
#include "updater/installation.hpp"

#include "lib/log.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zel::updater {

namespace fs = std::filesystem;

namespace {

using Kind = UpdaterError::Kind;

std::string errno_text(int err) { return std::strerror(err); }

// Placed in the installation's parent folder so that a later rename normally stays on one file
// system, where it needs no copying. For "/opt/app" and the purpose "new" it gives
// "/opt/.app.new-XXXXXX".
fs::path sibling_template(const Installation& at, std::string_view purpose) {
    return at.folder.parent_path() /
           ("." + at.folder.filename().string() + "." + std::string(purpose) + "-XXXXXX");
}

// Exchanges two paths in one step; false with errno when the file system cannot.
bool exchange(const fs::path& a, const fs::path& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// `incoming` takes `place`'s path and `place`'s content moves to `aside`: one exchange where
// the file system has it, else two renames (the place is empty between them).
UpdaterResult<void> replace(const fs::path& place, const fs::path& incoming, const fs::path& aside) {
    // After the exchange the old version lies at `incoming`, so that is the path then renamed to
    // `aside`.
    if (exchange(incoming, place)) {
        if (::rename(incoming.c_str(), aside.c_str()) == 0) return {};
        int err = errno;
        (void)exchange(incoming, place); // undo: the caller still has a whole installation
        return UpdaterError(Kind::Swap, errno_text(err));
    }
    // These codes mean the exchange itself is not supported, so the two renames are tried. Any
    // other code is a real failure and nothing has moved.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return UpdaterError(Kind::Swap, errno_text(errno));
    if (::rename(place.c_str(), aside.c_str()) != 0) return UpdaterError(Kind::Swap, errno_text(errno));
    if (::rename(incoming.c_str(), place.c_str()) != 0) {
        // Kept before the undo, whose own rename could overwrite errno; the error reported is the
        // one that stopped the swap.
        int err = errno;
        if (::rename(aside.c_str(), place.c_str()) != 0)
            log::error("zel::updater", "a versão anterior não voltou ao lugar", {{"pasta", aside.string()}});
        return UpdaterError(Kind::Swap, errno_text(err));
    }
    return {};
}

UpdaterResult<void> sync_path(const fs::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return UpdaterError(Kind::Disk, errno_text(errno));
    int synced = ::fsync(fd);
    // Saved because close may change errno.
    int err = errno;
    ::close(fd);
    if (synced != 0) return UpdaterError(Kind::Disk, errno_text(err));
    return {};
}

// Every file and folder of a tree, flushed to the disk.
UpdaterResult<void> sync_tree(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto type = it->symlink_status(ec).type();
        // Links and special files are passed over: sync_path opens with O_NOFOLLOW, so a link
        // would fail the whole sync.
        if (type != fs::file_type::regular && type != fs::file_type::directory) continue;
        if (auto synced = sync_path(it->path()); !synced) return synced;
    }
    if (ec) return UpdaterError(Kind::Disk, ec.message());
    // The iterator visits what is under the root but not the root itself, whose own list of names
    // must be flushed too.
    return sync_path(root);
}

// Does not follow links, so a link to a regular file does not count; a missing path gives false.
bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

} // namespace

// Built by adding to the text, not with "/", so the result is a sibling: "/opt/app" becomes
// "/opt/app.previous".
fs::path Installation::previous() const { return fs::path(folder.string() + ".previous"); }

// The folder counts as installed only when the marker file lies beside the executable.
// trial_pending, and through it roll_back and confirm_started, do nothing without it.
Installation locate(const fs::path& executable) {
    Installation at;
    std::error_code ec;
    at.executable = executable.is_absolute() ? executable : fs::absolute(executable, ec);
    at.folder = at.executable.parent_path();
    at.installed = regular_file(at.folder / install_marker);
    return at;
}

Installation running_installation() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return locate(ec ? fs::path() : exe);
}

UpdaterResult<fs::path> make_sibling_folder(const Installation& at, std::string_view purpose) {
    std::string name = sibling_template(at, purpose).string();
    // mkdtemp writes the chosen letters over the X's in place, so `name` afterwards holds the real
    // path.
    if (!::mkdtemp(name.data())) return UpdaterError(Kind::Disk, errno_text(errno));
    return fs::path(name);
}

// On success the caller owns `fd` and must close it, and the file stays until someone removes it.
UpdaterResult<fs::path> make_sibling_file(const Installation& at, std::string_view purpose, int& fd) {
    std::string name = sibling_template(at, purpose).string();
    fd = ::mkostemp(name.data(), O_CLOEXEC); // private: 0600
    if (fd < 0) return UpdaterError(Kind::Disk, errno_text(errno));
    return fs::path(name);
}

// Checks that the program and every name in `also` are regular files before changing anything in
// the staged folder.
UpdaterResult<void> prepare(const fs::path& staged, const Installation& at, std::span<const std::string_view> also) {
    const auto program = staged / at.executable.filename();
    if (!regular_file(program))
        return UpdaterError(Kind::Package, "o pacote não traz " + at.executable.filename().string());
    for (auto name : also)
        if (!regular_file(staged / name)) return UpdaterError(Kind::Package, "o pacote não traz " + std::string(name));
    if (::chmod(program.c_str(), 0755) != 0) return UpdaterError(Kind::Disk, errno_text(errno));
    // The file is left empty; only its existence matters, and it is what lets locate recognise
    // this folder as installed after the swap.
    std::ofstream marker(staged / install_marker, std::ios::trunc);
    if (!marker) return UpdaterError(Kind::Disk, "marcador de instalação");
    // Folders are made private by mkdtemp; an installation is readable like any program's.
    if (::chmod(staged.c_str(), 0755) != 0) return UpdaterError(Kind::Disk, errno_text(errno));
    return {};
}

UpdaterResult<void> swap_in(const Installation& at, const fs::path& staged) {
    // The new files reach the disk before the rename makes them the installation, so a crash
    // right after it cannot leave an installation of empty files.
    if (auto synced = sync_tree(staged); !synced) return synced;
    const auto previous = at.previous();
    std::error_code ec;
    // The name must be free, because a rename onto a folder that is not empty fails. An update
    // made while a trial is still pending therefore gives up the older version kept there.
    if (fs::exists(fs::symlink_status(previous, ec)) && !remove_tree(previous))
        return UpdaterError(Kind::Swap, "não deu para apagar " + previous.string());
    auto replaced = replace(at.folder, staged, previous);
    // The result is ignored because the swap has already happened and reporting a failure would
    // misstate it.
    if (replaced) (void)sync_path(at.folder.parent_path()); // the rename itself
    return replaced;
}

// True from swap_in until the previous folder is deleted or renamed back.
bool trial_pending(const Installation& at) {
    std::error_code ec;
    return at.installed && fs::is_directory(fs::symlink_status(at.previous(), ec));
}

void confirm_started(const Installation& at) {
    if (!trial_pending(at)) return;
    if (remove_tree(at.previous()))
        log::info("zel::updater", "a nova versão começou; a anterior foi apagada", {});
    else
        log::warn("zel::updater", "a versão anterior não pôde ser apagada", {{"pasta", at.previous().string()}});
}

UpdaterResult<void> roll_back(const Installation& at, std::string_view failed) {
    if (!trial_pending(at)) return UpdaterError(Kind::Swap, "nenhuma versão anterior guardada");
    // The failed version goes aside under the previous name, then away.
    const auto previous = at.previous();
    const auto aside = fs::path(at.folder.string() + ".failed");
    remove_tree(aside);
    // After the exchange the failed version lies under the previous name. It has to leave that
    // name, or trial_pending would go on reporting a trial.
    if (exchange(previous, at.folder)) {
        if (::rename(previous.c_str(), aside.c_str()) != 0) return UpdaterError(Kind::Swap, errno_text(errno));
    } else {
        if (::rename(at.folder.c_str(), aside.c_str()) != 0) return UpdaterError(Kind::Swap, errno_text(errno));
        if (::rename(previous.c_str(), at.folder.c_str()) != 0) return UpdaterError(Kind::Swap, errno_text(errno));
    }
    remove_tree(aside);
    // Written after the swap back, so the note lands in the restored version's folder.
    std::ofstream note(at.folder / failed_marker, std::ios::trunc);
    note << failed;
    return {};
}

// Trailing whitespace is cut, and a note that is missing or blank gives none: "1.2\n" reads as
// "1.2".
std::optional<std::string> failed_version(const Installation& at) {
    std::ifstream note(at.folder / failed_marker);
    if (!note) return std::nullopt;
    std::stringstream text;
    text << note.rdbuf();
    auto v = text.str();
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
    if (v.empty()) return std::nullopt;
    return v;
}

// True means nothing is left at the path, so a path that never existed also succeeds. A link is
// removed itself, not what it points to.
bool remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec && !fs::exists(fs::symlink_status(path, ec));
}

} // namespace zel::updater
