// The single-instance launch message: one line that a later launch of the program writes to
// the running one. Any line reads or is refused without harm; what is written reads back
// as the same launch.
#include "shell/single_instance.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using zel::fuzz::require;

namespace {

bool same(const zel::shell::Launch& a, const zel::shell::Launch& b) { return a.args == b.args && a.cwd == b.cwd; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    auto launch = zel::shell::decode_launch(line);
    if (!launch) return 0;
    // Text that is not UTF-8 is written with U+FFFD, so the first writing may change it;
    // from then on the launch holds still.
    auto written = zel::shell::encode_launch(*launch);
    require(!written.empty() && written.back() == '\n' && written.find('\n') == written.size() - 1);
    auto first = zel::shell::decode_launch(std::string_view(written).substr(0, written.size() - 1));
    require(first.has_value());
    auto rewritten = zel::shell::encode_launch(*first);
    require(rewritten == written);
    auto second = zel::shell::decode_launch(std::string_view(rewritten).substr(0, rewritten.size() - 1));
    require(second.has_value() && same(*first, *second));
    return 0;
}
