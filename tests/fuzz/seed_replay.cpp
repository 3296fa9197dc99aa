// Replays the checked-in seeds of the fuzz targets with the ordinary build, so every test run
// checks each target's properties on known inputs without the fuzzing build:
//
//   fuzz_seeds <target> <seeds folder>     e.g. fuzz_seeds links tests/fuzz/seeds/links
//
// Each seed goes through the target whole and cut at every length (a page's text cut inside
// a character, a request cut inside a header). A target that finds a property broken aborts,
// which fails the run. The targets are compiled into this program with their entry points
// renamed (tests/CMakeLists.txt); `fuzz_targets()` is generated beside them.
#include "lib/log.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::fuzz {

struct Target {
    std::string_view name;
    int (*one_input)(const std::uint8_t* data, std::size_t size);
};

// Generated: every target compiled in.
std::span<const Target> fuzz_targets();

} // namespace zel::fuzz

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s <alvo> <pasta de sementes>\n", argv[0]);
        return 2;
    }
    const std::string_view wanted = argv[1];
    auto targets = zel::fuzz::fuzz_targets();
    auto target = std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.name == wanted; });
    if (target == targets.end()) {
        std::fprintf(stderr, "alvo desconhecido: %s\n", argv[1]);
        return 2;
    }
    // The targets log nothing, as when fuzzing.
    zel::log::Options options;
    options.filter = *zel::log::Filter::parse("off");
    options.console = false;
    zel::log::install(options);

    // Every target has its seeds checked in (tests/fuzz/seeds/<name>/).
    std::error_code ec;
    if (!fs::is_directory(argv[2], ec)) {
        std::fprintf(stderr, "pasta de sementes ausente: %s\n", argv[2]);
        return 1;
    }
    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(argv[2]))
        if (entry.is_regular_file()) seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    if (seeds.empty()) {
        std::fprintf(stderr, "nenhuma semente em %s\n", argv[2]);
        return 1;
    }
    std::size_t runs = 0;
    for (const auto& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        for (std::size_t size = 0; size <= bytes.size(); ++size) {
            // A copy of exactly `size` bytes, so reading past the cut is a sanitizer finding.
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
            target->one_input(cut.data(), cut.size());
            ++runs;
        }
    }
    std::printf("%s: %zu sementes, %zu entradas\n", argv[1], seeds.size(), runs);
    return 0;
}
