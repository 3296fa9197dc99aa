// Arbitrary bytes into the WebVTT reader. It must not crash; every cue it keeps has speech
// and ends no earlier than it starts; the turns are never empty, each carries speech and
// starts at a cue's start, in the cues' order; and a file that reads keeps reading the same
// with any kind of line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vtt/vtt.hpp"
#include "fuzz/require.hpp"

using zel::fuzz::require;

namespace vtt = zel::vtt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)vtt::parse_time(text);

    auto cues = vtt::read_cues(text);
    auto turns = vtt::parse(text);
    require(cues.has_value() == turns.has_value());
    if (!turns) {
        require(cues.error() == turns.error());
        return 0;
    }
    require(!turns->empty() && turns->size() <= cues->size());
    for (const auto& cue : *cues) {
        require(!cue.text.empty());
        require(cue.start_ms <= cue.end_ms);
    }
    std::size_t next_cue = 0;
    for (const auto& turn : *turns) {
        require(!turn.text.empty());
        while (next_cue < cues->size() && (*cues)[next_cue].start_ms != turn.at_ms) ++next_cue;
        require(next_cue < cues->size());
        ++next_cue;
    }

    std::string crlf;
    crlf.reserve(text.size() * 2);
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto again = vtt::parse(crlf);
    if (text.find('\r') == std::string_view::npos) require(again && *again == *turns);
    return 0;
}
