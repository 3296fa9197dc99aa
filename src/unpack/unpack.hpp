#pragma once
// Unpacking a downloaded package (a tar, gzip-compressed or not) into a folder of our own,
// for the updater and for plug-in engines:
//
//   unpack::Limits limits{.total_bytes = 1ull << 30, .entry_bytes = 512ull << 20, .entries = 10'000};
//   auto done = unpack::extract_tar(package_path, fresh_empty_folder, limits);
//   if (!done) log(done.error().message());    // the caller removes the folder
//
// Nothing is written outside the folder: entry names are relative paths without "..", every
// folder on the way is opened without following links, and files are created new (a name
// given twice is refused). Regular files, folders and symbolic links that point down their
// own folder ("lib.so" → "lib.so.1", no "/" at the start and no "..") are accepted; hard
// links, devices, pipes and any other link are refused. Modes keep the owner's and the read
// and execute bits, never set-id bits or write access for others. The sizes are counted as
// written, so a compressed package that grows past the limits stops there.
#include "domain/result.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zel::unpack {

struct Limits {
    std::uint64_t total_bytes = 1ull << 30;  // every file together
    std::uint64_t entry_bytes = 512ull << 20; // one file
    std::size_t entries = 10'000;
};

// How the entries the strict rules above refuse are treated instead. The defaults are the
// strict rules; a plug-in engine's package is read with `Rules::package()`.
struct Rules {
    bool skip_climbing = false;  // a name with ".." is skipped, and a leading "/" ignored
    bool skip_special = false;   // devices, pipes and sockets are skipped
    bool inner_links = false;    // hard links to an entry of the folder, and symbolic links that climb
                                 // but stay inside the folder ("bin/x" → "../lib/x"), are made
    bool private_modes = false;  // folders 0700, files keep only the owner's bits (at least 0600)
    bool times = false;          // files get the entries' modification times

    static Rules package() { return {true, true, true, true, true}; }
};

class UnpackError {
public:
    enum class Kind {
        Open,        // the package could not be opened
        Corrupt,     // not a tar (or gzip of one), or cut short
        UnsafePath,  // absolute, "..", or through a link
        Link,        // a hard link, or a symbolic link that leaves its folder
        Unsupported, // a device, pipe or other special entry
        Duplicate,   // the same name twice
        TooLarge,    // past a size limit
        TooMany,     // past the entry limit
        Write,       // the disk refused
    };

    UnpackError() = default;
    UnpackError(Kind kind, std::string entry = {}, std::string detail = {})
        : kind_(kind), entry_(std::move(entry)), detail_(std::move(detail)) {}

    Kind kind() const { return kind_; }
    const std::string& entry() const { return entry_; }
    // A short Portuguese sentence naming the entry, for the log and for error texts.
    std::string message() const;

    friend bool operator==(const UnpackError& a, const UnpackError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_ = Kind::Corrupt;
    std::string entry_;
    std::string detail_;
};

[[noreturn]] void throw_exception_from_error(const UnpackError& e, const boost::source_location& loc);

struct Unpacked {
    std::size_t files = 0;
    std::size_t folders = 0;
    std::size_t links = 0;
    std::size_t skipped = 0; // entries passed over under `Rules`
    std::uint64_t bytes = 0;
};

// Unpacks into `target`, an existing folder. On failure what was written stays for the caller
// to remove with the folder.
[[nodiscard]] zel::Result<Unpacked, UnpackError> extract_tar(const std::filesystem::path& archive,
                                                             const std::filesystem::path& target,
                                                             const Limits& limits, const Rules& rules = {});

// The relative path an entry name stands for ("./a//b/" → "a/b"); none for an absolute name,
// one with "..", or one that names the folder itself.
std::optional<std::string> entry_path(std::string_view name);

// Whether a symbolic link's target stays within the link's own folder.
bool link_target_allowed(std::string_view target);

// Whether a symbolic link at `link` (a path inside the root, as `entry_path` gives it) whose
// target is `target` stays inside the root: relative, and never climbing above it.
bool link_stays_inside(std::string_view link, std::string_view target);

} // namespace zel::unpack
