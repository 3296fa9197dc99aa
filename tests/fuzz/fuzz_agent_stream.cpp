// Arbitrary bytes as an AI answer's event stream. It must not crash; the events are the same
// whether the bytes come whole, in two pieces or one byte at a time; every counter agrees with
// the events; deltas are never empty; and the sample is at most 400 characters of valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agents/stream.hpp"
#include "fuzz/require.hpp"
#include "lib/utf8.hpp"

namespace agents = zel::agents;
using zel::fuzz::require;

namespace {

struct Read {
    std::vector<agents::AgentEvent> events;
    agents::Counters counters;
    std::string sample;
};

Read read(const std::vector<std::string_view>& pieces) {
    agents::EventParser parser(1 << 20);
    Read out;
    for (auto piece : pieces) {
        require(parser.feed(piece));
        while (auto e = parser.pop()) out.events.push_back(std::move(*e));
    }
    parser.finish();
    while (auto e = parser.pop()) out.events.push_back(std::move(*e));
    out.counters = parser.counters();
    out.sample = parser.sample();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)agents::read_stream_event(bytes);

    auto whole = read({bytes});
    require(whole.counters.bytes == size);
    require(whole.counters.recognized == whole.events.size());
    require(whole.counters.recognized <= whole.counters.blocks);
    std::uint64_t deltas = 0, done = 0;
    for (const auto& e : whole.events) {
        if (auto* d = std::get_if<agents::Delta>(&e)) {
            require(!d->text.empty());
            ++deltas;
        }
        if (std::holds_alternative<agents::Done>(e)) ++done;
    }
    require(deltas == whole.counters.deltas && done == whole.counters.done);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < whole.sample.size(); ++chars) {
        bool valid = true;
        zel::lib::utf8::next_char(whole.sample, i, &valid);
        require(valid);
    }
    require(chars <= agents::sample_chars);

    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    auto halves = read({bytes.substr(0, cut), bytes.substr(cut)});
    require(halves.events == whole.events && halves.counters.blocks == whole.counters.blocks);
    if (size <= 512) {
        std::vector<std::string_view> each;
        for (std::size_t i = 0; i < size; ++i) each.push_back(bytes.substr(i, 1));
        auto single = read(each);
        require(single.events == whole.events);
    }
    return 0;
}
