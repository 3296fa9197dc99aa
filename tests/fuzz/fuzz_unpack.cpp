// Unpacking a downloaded package (gzip tar or plain tar) into a fresh folder, under the strict
// rules (release packages) and under a plug-in engine package's rules (".." skipped, special
// files skipped, links inside the folder made). The first byte picks the rules.
//
// Properties: nothing crashes; whatever the package holds, nothing appears outside the target
// folder (the folder that holds it stays as it was), every symbolic link in it points inside
// it, and what was unpacked stays within the limits.
#include "unpack/unpack.hpp"

#include "quiet_log.hpp"
#include "fuzz/require.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using zel::fuzz::require;

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
    static const fs::path path = [] {
        std::string templ = (fs::temp_directory_path() / "zel-fuzz-unpack-XXXXXX").string();
        return fs::path(::mkdtemp(templ.data()));
    }();
    return path;
}

} // namespace

// Whether a link at `link` (inside `target`) names a path inside `target`, without following
// anything.
bool inside(const fs::path& target, const fs::path& link, const fs::path& to) {
    if (to.is_absolute()) return false;
    auto resolved = (link.parent_path() / to).lexically_normal();
    auto rel = resolved.lexically_relative(target);
    return !rel.empty() && *rel.begin() != "..";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t raw_size) {
    if (raw_size == 0) return 0;
    const bool package_rules = (raw[0] & 1) != 0;
    const std::uint8_t* data = raw + 1;
    const std::size_t size = raw_size - 1;
    const auto& root = scratch();
    const auto package = root / "pacote";
    const auto target = root / "alvo";
    fs::remove_all(target);
    fs::create_directory(target);
    std::ofstream(package, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    const zel::unpack::Limits limits{.total_bytes = 1 << 20, .entry_bytes = 512 << 10, .entries = 64};
    (void)zel::unpack::extract_tar(package, target, limits,
                                   package_rules ? zel::unpack::Rules::package() : zel::unpack::Rules{});

    std::size_t beside = 0;
    for (const auto& e : fs::directory_iterator(root)) {
        (void)e;
        ++beside;
    }
    require(beside == 2); // the package and the target, nothing else
    std::uintmax_t bytes = 0;
    std::size_t entries = 0;
    std::error_code ec;
    std::set<std::pair<dev_t, ino_t>> files; // a hard link's bytes count once
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto type = it->symlink_status(ec).type();
        if (type != fs::file_type::directory) ++entries; // folders on a path come with its entry
        struct stat st {};
        if (type == fs::file_type::regular && ::lstat(it->path().c_str(), &st) == 0 &&
            files.insert({st.st_dev, st.st_ino}).second)
            bytes += it->file_size(ec);
        if (type == fs::file_type::symlink) require(inside(target, it->path(), fs::read_symlink(it->path(), ec)));
    }
    require(entries <= limits.entries && bytes <= limits.total_bytes);
    fs::remove_all(target);
    return 0;
}
