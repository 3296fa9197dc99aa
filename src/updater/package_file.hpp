#pragma once
// The package as it arrives: written to a private file and run through the signature check
// on the way, in one pass, never whole in memory. The file goes away with the object.
//
//   auto file = PackageFile::open(path, fd, std::move(verifier));
//   file->write(chunk) …                       // each piece as the HTTP client hands it over
//   auto trusted = file->finish();             // the signed trusted comment, or why not
#include "signature/signature.hpp"
#include "updater/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace zel::updater {

class PackageFile {
public:
    // Takes over `fd`, open for writing on `path`.
    PackageFile(std::filesystem::path path, int fd, signature::Verifier verifier);
    PackageFile(PackageFile&&) noexcept;
    PackageFile& operator=(PackageFile&&) = delete;
    ~PackageFile();

    // Writes one piece and feeds it to the check.
    UpdaterResult<void> write(std::string_view chunk);
    // Ends the file (flushed to disk, closed) and the check: the trusted comment.
    UpdaterResult<std::string> finish();

    const std::filesystem::path& path() const { return path_; }
    std::uint64_t size() const { return size_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    signature::Verifier verifier_;
    std::uint64_t size_ = 0;
};

// Progress of a download as the update dialog follows it: "Progress" events at a bounded
// count (about a hundred for a known length, one per MiB otherwise), their lengths adding up
// to what arrived.
class ProgressSteps {
public:
    using Emit = std::function<void(std::uint64_t chunk_length)>;
    ProgressSteps(std::uint64_t total, Emit emit);
    void add(std::uint64_t bytes);
    // Sends what is still counted but unsent.
    void flush();

private:
    std::uint64_t step_;
    std::uint64_t pending_ = 0;
    Emit emit_;
};

} // namespace zel::updater
