// Unpacking a downloaded package (gzip tar or plain tar) into a fresh folder.
//
// Properties: nothing crashes; whatever the package holds, nothing appears outside the target
// folder (the folder that holds it stays as it was), and what was unpacked stays within the
// limits.
#include "unpack/unpack.hpp"

#include "quiet_log.hpp"
#include "fuzz/require.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto& root = scratch();
    const auto package = root / "pacote";
    const auto target = root / "alvo";
    fs::remove_all(target);
    fs::create_directory(target);
    std::ofstream(package, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);

    const zel::unpack::Limits limits{.total_bytes = 1 << 20, .entry_bytes = 512 << 10, .entries = 64};
    (void)zel::unpack::extract_tar(package, target, limits);

    std::size_t beside = 0;
    for (const auto& e : fs::directory_iterator(root)) {
        (void)e;
        ++beside;
    }
    require(beside == 2); // the package and the target, nothing else
    std::uintmax_t bytes = 0;
    std::size_t entries = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto type = it->symlink_status(ec).type();
        if (type != fs::file_type::directory) ++entries; // folders on a path come with its entry
        if (type == fs::file_type::regular) bytes += it->file_size(ec);
    }
    require(entries <= limits.entries && bytes <= limits.total_bytes);
    fs::remove_all(target);
    return 0;
}
