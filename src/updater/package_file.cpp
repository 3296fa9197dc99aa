/*
 * Writes a package to disk piece by piece while the signature verifier reads the same bytes, and
 * gathers byte counts into spaced progress events. Until `finish` succeeds, the bytes on disk are
 * unverified. The file is deleted with its object, so it has to be unpacked while that object
 * lives.
 */
#include "updater/package_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zel::updater {

PackageFile::PackageFile(std::filesystem::path path, int fd, signature::Verifier verifier)
    : path_(std::move(path)), fd_(fd), verifier_(std::move(verifier)) {}

PackageFile::PackageFile(PackageFile&& o) noexcept
    : path_(std::move(o.path_)), fd_(o.fd_), verifier_(std::move(o.verifier_)), size_(o.size_) {
    // Otherwise the moved-from object's destructor would close the descriptor and delete the file
    // that now belong to this one.
    o.fd_ = -1;
    o.path_.clear();
}

PackageFile::~PackageFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

UpdaterResult<void> PackageFile::write(std::string_view chunk) {
    if (fd_ < 0) return UpdaterError(UpdaterError::Kind::Disk, "arquivo já fechado");
    verifier_.update(chunk);
    const char* p = chunk.data();
    std::size_t left = chunk.size();
    while (left > 0) {
        auto n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return UpdaterError(UpdaterError::Kind::Disk, std::strerror(errno));
        // `write` may take only part of the chunk; the loop goes on from the first byte not yet
        // written.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    size_ += chunk.size();
    return {};
}

UpdaterResult<std::string> PackageFile::finish() {
    if (fd_ < 0) return UpdaterError(UpdaterError::Kind::Disk, "arquivo já fechado");
    int fd = fd_;
    // Cleared before closing, so the destructor never closes the same number twice, even when
    // `close` fails.
    fd_ = -1;
    if (::close(fd) != 0) return UpdaterError(UpdaterError::Kind::Disk, std::strerror(errno));
    auto trusted = verifier_.finish();
    // By hand: every signature step's failure is the same `Signature` error with its own text.
    if (!trusted) return UpdaterError(UpdaterError::Kind::Signature, trusted.error().message());
    return std::move(*trusted);
}

// A total of 50 MiB gives steps of 524288 bytes; 1 MiB would give 10485, so the 64 KiB floor
// applies. Zero means an unknown length.
ProgressSteps::ProgressSteps(std::uint64_t total, Emit emit)
    : step_(total > 0 ? std::max<std::uint64_t>(total / 100, 64 * 1024) : 1024 * 1024), emit_(std::move(emit)) {}

void ProgressSteps::add(std::uint64_t bytes) {
    pending_ += bytes;
    if (pending_ >= step_) flush();
}

void ProgressSteps::flush() {
    if (pending_ == 0) return;
    auto sent = pending_;
    pending_ = 0;
    emit_(sent);
}

} // namespace zel::updater
