/*
 * Keeps an append-only temporary file behind one descriptor: create opens it, append writes at the
 * end that size_ marks, and read_at reads below that mark. Both use positioned calls, so neither
 * moves a shared file offset. Nothing here locks, so appends must not overlap.
 */
#include "backup/spool.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zel::backup {

namespace fs = std::filesystem;

BackupResult<std::shared_ptr<Spool>> Spool::create(const fs::path& dir) {
    std::error_code ec;
    const fs::path where = dir.empty() ? fs::temp_directory_path(ec) : dir;
    // The path is empty when no temporary directory was found.
    if (where.empty()) return BackupError::Kind::BackupUnreadable;
    // A file without a name where the file system allows it; otherwise one whose name goes
    // at once.
    int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // mkostemp writes the chosen name into pattern, which the unlink below needs.
        std::string pattern = (where / "zel-backup-XXXXXX").string();
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return BackupError::Kind::BackupUnreadable;
        ::unlink(pattern.c_str());
        ::fchmod(fd, 0600);
    }
    return std::shared_ptr<Spool>(new Spool(fd));
}

Spool::~Spool() { ::close(fd_); }

BackupResult<void> Spool::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return BackupError::Kind::BackupUnreadable;
        // A short write advances size_ by what was written and the loop goes on from there; a
        // later failure leaves those bytes counted.
        size_ += static_cast<std::uint64_t>(n);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

BackupResult<std::size_t> Spool::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    std::size_t got = 0;
    // An offset at or past size_ gives 0 bytes, not an error.
    while (got < out.size() && offset + got < size_) {
        const auto n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return BackupError::Kind::BackupUnreadable;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

} // namespace zel::backup
