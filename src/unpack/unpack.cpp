/*
 * Unpacks a tar through libarchive, one entry at a time and in archive order, creating everything
 * relative to directory descriptors rather than full paths. For each header, extract_tar
 * normalises the name with entry_path, opens the parent with open_folder and then makes a hard
 * link, folder, symbolic link or file. `Rules` decides whether an unusual entry is skipped, made
 * or refused. The first refusal or failed call returns at once, leaving earlier entries on disk.
 * The running `Unpacked` is both the answer and the state behind the total size limit.
 */
#include "unpack/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zel::unpack {

namespace {

using Kind = UnpackError::Kind;

// A descriptor closed however the scope ends.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // The source is set to -1 so that one descriptor has one owner; otherwise both destructors
    // would close it, and the second close could hit an unrelated file that had reused the number.
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            // The descriptor held so far is closed before the new one is taken. open_folder relies
            // on this to walk down a path with one folder open at a time.
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

struct ArchiveReader {
    archive* a = archive_read_new();
    ~ArchiveReader() { archive_read_free(a); }
};

// Splits on "/" and drops empty and "." parts but keeps "..", which each caller judges for itself:
// "./a//../b/" gives "a", "..", "b". The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    while (!path.empty()) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        if (!part.empty() && part != ".") out.push_back(part);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

std::string errno_text(int err) { return std::strerror(err); }

// Opens (creating when missing) each folder of `parts` under `root`, never through a link.
zel::Result<Fd, UnpackError> open_folder(int root, const std::vector<std::string_view>& parts, const std::string& entry,
                                         mode_t mode = 0755) {
    // Works on a duplicate, so the caller's root stays open while `current` is replaced at each
    // step. With no parts, the duplicate of the root is itself the answer.
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (auto part : parts) {
        std::string name(part);
        // O_NOFOLLOW covers just the last component of a path, so the folders are opened one by
        // one, each relative to the one before. That way a link at any level is noticed.
        int next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is no failure here: something else made the name since the open, and the
            // second open decides whether it is a real folder.
            if (::mkdirat(current.get(), name.c_str(), mode) != 0 && errno != EEXIST)
                return UnpackError(Kind::Write, entry, errno_text(errno));
            next = ::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // These two codes mean the name exists but is a link or not a folder, so the entry's
            // path is blamed rather than the disk.
            if (errno == ELOOP || errno == ENOTDIR) return UnpackError(Kind::UnsafePath, entry, "passa por um link ou arquivo");
            return UnpackError(Kind::Write, entry, errno_text(errno));
        }
        current = Fd(next);
    }
    return current;
}

} // namespace

// Joins the sentence for the kind, the entry in brackets and the detail, leaving out empty pieces:
// "o pacote tem um link não aceito (a/b): link físico".
std::string UnpackError::message() const {
    std::string text;
    switch (kind_) {
    case Kind::Open: text = "não deu para abrir o pacote"; break;
    case Kind::Corrupt: text = "o pacote não é um tar válido"; break;
    case Kind::UnsafePath: text = "o pacote tem um caminho fora da pasta"; break;
    case Kind::Link: text = "o pacote tem um link não aceito"; break;
    case Kind::Unsupported: text = "o pacote tem um tipo de entrada não aceito"; break;
    case Kind::Duplicate: text = "o pacote repete um nome"; break;
    case Kind::TooLarge: text = "o pacote passa do tamanho permitido"; break;
    case Kind::TooMany: text = "o pacote tem entradas demais"; break;
    case Kind::Write: text = "não deu para gravar o conteúdo do pacote"; break;
    }
    if (!entry_.empty()) text += " (" + entry_ + ")";
    if (!detail_.empty()) text += ": " + detail_;
    return text;
}

// Boost.System's result looks for a function with this name and signature when the value of a
// failed result is demanded. The exception carries the text alone; the kind is lost.
void throw_exception_from_error(const UnpackError& e, const boost::source_location&) {
    throw std::runtime_error(e.message());
}

std::optional<std::string> entry_path(std::string_view name) {
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::string out;
    for (auto part : components(name)) {
        // Any ".." refuses the whole name, even where it would cancel out: "a/../b" is not reduced
        // to "b".
        if (part == "..") return std::nullopt;
        if (!out.empty()) out += '/';
        out += part;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

bool link_target_allowed(std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    for (auto part : components(target))
        if (part == "..") return false;
    // A target such as "." or "./" has no component left and is refused too.
    return !components(target).empty();
}

// Follows the target by counting depth below the root, on the text alone without looking at the
// disk. For the link "bin/x" the start is 1; "../lib/x" goes 0, 1, 2 and is accepted, while
// "../../etc" goes 0, -1 and is refused at that step, whatever follows it.
bool link_stays_inside(std::string_view link, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    auto depth = static_cast<long>(components(link).size()) - 1; // the link's own folder
    if (depth < 0) return false;
    bool any = false;
    for (auto part : components(target)) {
        any = true;
        if (part == "..") {
            if (--depth < 0) return false;
        } else {
            ++depth;
        }
    }
    return any;
}

zel::Result<Unpacked, UnpackError> extract_tar(const std::filesystem::path& archive_path,
                                               const std::filesystem::path& target, const Limits& limits,
                                               const Rules& rules) {
    Fd input(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (input.get() < 0) return UnpackError(Kind::Open, {}, errno_text(errno));
    // Everything is created relative to this descriptor, so the target path is resolved just once.
    Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) return UnpackError(Kind::Write, {}, errno_text(errno));

    // Declared after `input` so that it is destroyed first: the reader is freed while its
    // descriptor is still open. archive_read_open_fd does not take ownership of the descriptor.
    ArchiveReader reader;
    archive* a = reader.a;
    if (!a) return UnpackError(Kind::Open, {}, "sem memória");
    // Only gzip and tar are enabled, so libarchive rejects other compressions and formats even
    // where it was built to read them.
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
    if (archive_read_open_fd(a, input.get(), 64 * 1024) != ARCHIVE_OK)
        return UnpackError(Kind::Corrupt, {}, archive_error_string(a) ? archive_error_string(a) : "");

    Unpacked done;
    std::size_t entries = 0;
    std::vector<char> buffer(64 * 1024);
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still delivers a usable header, so such an entry is handled like any other.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN)
            return UnpackError(Kind::Corrupt, {}, archive_error_string(a) ? archive_error_string(a) : "");
        // Counted before any rule is applied, so skipped entries use up the limit too. With a
        // limit of 3, the fourth header fails.
        if (++entries > limits.entries) return UnpackError(Kind::TooMany);

        // The UTF-8 form is null when the stored name cannot be converted; the raw bytes are used
        // then.
        const char* raw_name = archive_entry_pathname_utf8(entry);
        if (!raw_name) raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        const auto type = archive_entry_filetype(entry);
        if (rules.skip_climbing) {
            // A leading "/" is taken as the folder's own top; a name that climbs is passed over.
            name.erase(0, name.find_first_not_of('/'));
            auto parts = components(name);
            // Checked before entry_path, which would turn the same name into an UnsafePath error
            // and end the unpacking.
            if (std::find(parts.begin(), parts.end(), "..") != parts.end()) {
                ++done.skipped;
                continue;
            }
        }
        auto path = entry_path(name);
        if (!path) {
            // "./" names the folder itself: nothing to make.
            if (type == AE_IFDIR && !name.empty() && name.front() != '/' && components(name).empty()) continue;
            // After the leading slashes are removed, "/" is an empty name; under this rule it is
            // passed over without being counted as skipped.
            if (rules.skip_climbing && components(name).empty()) continue;
            return UnpackError(Kind::UnsafePath, name);
        }
        const char* raw_hard = archive_entry_hardlink_utf8(entry);
        if (!raw_hard) raw_hard = archive_entry_hardlink(entry);
        // Hard links are recognised by their link name, not by the entry type, so this comes
        // before the type check below.
        if (raw_hard && !rules.inner_links) return UnpackError(Kind::Link, *path, "link físico");
        if (!raw_hard && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            if (rules.skip_special) {
                ++done.skipped;
                continue;
            }
            return UnpackError(Kind::Unsupported, *path);
        }

        auto parts = components(*path);
        // Copied into a string because the system calls need a terminated name, which a view into
        // `path` is not.
        const std::string leaf(parts.back());
        parts.pop_back();
        const mode_t folder_mode = rules.private_modes ? 0700 : 0755;
        // Also makes parent folders the archive never listed; those are not counted in `folders`.
        // `parent` is borrowed from `folder` and is valid only while that lives, here to the end
        // of this entry.
        ZEL_TRY(auto folder, open_folder(root.get(), parts, *path, folder_mode));
        const int parent = folder.get();
        // Owner bits as given (at least read and write), read and execute for the others, or
        // the owner's alone.
        const mode_t perm = static_cast<mode_t>(archive_entry_perm(entry)) & (rules.private_modes ? 0700 : 0755);

        if (raw_hard) {
            // Only to an entry already in the folder, reached without following a link.
            std::string source_name = raw_hard;
            if (rules.skip_climbing) source_name.erase(0, source_name.find_first_not_of('/'));
            auto source = entry_path(source_name);
            if (!source) return UnpackError(Kind::Link, *path, std::string("link físico para ") + raw_hard);
            auto source_parts = components(*source);
            const std::string source_leaf(source_parts.back());
            source_parts.pop_back();
            // The source must come earlier in the archive: if it is not there yet, linkat fails
            // and the entry is refused as a Link error. With flags 0, a source that is itself a
            // symbolic link is linked as it is, not followed.
            ZEL_TRY(auto source_folder, open_folder(root.get(), source_parts, *path, folder_mode));
            if (::linkat(source_folder.get(), source_leaf.c_str(), parent, leaf.c_str(), 0) != 0)
                return UnpackError(errno == EEXIST ? Kind::Duplicate : Kind::Link, *path, errno_text(errno));
            ++done.links;
            continue;
        }

        if (type == AE_IFDIR) {
            // A folder already there is accepted, since an earlier "a/b" makes "a" before its own
            // entry arrives. Any other thing under that name is a Duplicate. The owner's bits are
            // forced on so that later entries can be written inside.
            if (::mkdirat(parent, leaf.c_str(), rules.private_modes ? 0700 : (perm | 0700)) != 0) {
                struct stat st {};
                if (errno != EEXIST || ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(st.st_mode))
                    return UnpackError(errno == EEXIST ? Kind::Duplicate : Kind::Write, *path);
            }
            ++done.folders;
            continue;
        }
        if (type == AE_IFLNK) {
            const char* raw_target = archive_entry_symlink_utf8(entry);
            if (!raw_target) raw_target = archive_entry_symlink(entry);
            std::string link_target = raw_target ? raw_target : "";
            // The strict test refuses every ".."; the wider one allows climbing as far as the
            // root. Either way the link is created with the target text exactly as the archive
            // gives it.
            const bool allowed = rules.inner_links ? link_stays_inside(*path, link_target) : link_target_allowed(link_target);
            if (!allowed) return UnpackError(Kind::Link, *path, "aponta para " + link_target);
            if (::symlinkat(link_target.c_str(), parent, leaf.c_str()) != 0)
                return UnpackError(errno == EEXIST ? Kind::Duplicate : Kind::Write, *path, errno_text(errno));
            ++done.links;
            continue;
        }

        // A first check on the header's size refuses an oversized entry before its file is
        // created. It is not enough alone, since the size may be unset, so the loop below counts
        // the real bytes.
        if (archive_entry_size_is_set(entry)) {
            auto declared = static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry)));
            if (declared > limits.entry_bytes || done.bytes + declared > limits.total_bytes)
                return UnpackError(Kind::TooLarge, *path);
        }
        // O_EXCL makes a repeated name fail instead of overwriting the first file, and it also
        // refuses a link already standing under that name.
        Fd out(::openat(parent, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm | 0600));
        if (out.get() < 0) return UnpackError(errno == EEXIST ? Kind::Duplicate : Kind::Write, *path, errno_text(errno));
        std::uint64_t written = 0;
        for (;;) {
            auto n = archive_read_data(a, buffer.data(), buffer.size());
            if (n == 0) break;
            if (n < 0) return UnpackError(Kind::Corrupt, *path, archive_error_string(a) ? archive_error_string(a) : "");
            written += static_cast<std::uint64_t>(n);
            // Tested before the block is written. `done.bytes` holds finished files only, so the
            // current one is added: with a total limit of 100 and 90 done, the 11th byte fails.
            if (written > limits.entry_bytes || done.bytes + written > limits.total_bytes)
                return UnpackError(Kind::TooLarge, *path);
            const char* p = buffer.data();
            auto left = static_cast<std::size_t>(n);
            // write may take fewer bytes than asked or be interrupted by a signal, so it repeats
            // until the block is used up.
            while (left > 0) {
                auto w = ::write(out.get(), p, left);
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return UnpackError(Kind::Write, *path, errno_text(errno));
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        }
        // The mode asked for, whatever the umask took away.
        if (::fchmod(out.get(), perm | 0600) != 0) return UnpackError(Kind::Write, *path, errno_text(errno));
        // Set after the last write, which would otherwise move the modification time to now.
        // UTIME_OMIT leaves the access time alone.
        if (rules.times && archive_entry_mtime_is_set(entry)) {
            const timespec times[2] = {{0, UTIME_OMIT},
                                       {static_cast<time_t>(archive_entry_mtime(entry)), archive_entry_mtime_nsec(entry)}};
            if (::futimens(out.get(), times) != 0) return UnpackError(Kind::Write, *path, errno_text(errno));
        }
        done.bytes += written;
        ++done.files;
    }
    return done;
}

} // namespace zel::unpack
