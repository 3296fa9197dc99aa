// Fuzzes the backup container reader and the gzip reader.
//
// Properties checked:
// - opening never accepts bytes that were not sealed with the key: an arbitrary input never
//   opens under a fixed key, and a sealed container with any one byte changed never opens;
// - the key version is read only from a container with the magic and a whole header;
// - whatever opens is exactly what was sealed;
// - the gzip reader never inflates past its cap, and what it reads compresses and reads
//   back to the same text.
#include "backup/container.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

using namespace zel::backup;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

const Bytes& key() {
    static const Bytes k(KEY_SIZE, 0x5a);
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);

    // Arbitrary bytes as a container.
    check(!open_payload(key(), input));
    auto version = key_version(input);
    check(version.has_value() == (size >= HEADER && std::string_view(reinterpret_cast<const char*>(data), 6) == MAGIC));

    // The input as a payload: sealed, it opens to itself; damaged, it does not open.
    auto sealed = seal_payload(key(), size ? data[0] : 0, Bytes(input.begin(), input.end()));
    check(sealed.has_value());
    auto opened = open_payload(key(), *sealed);
    check(opened.has_value() && *opened == Bytes(input.begin(), input.end()));
    if (size > 0) {
        auto damaged = *sealed;
        damaged[data[0] % damaged.size()] ^= static_cast<std::uint8_t>(1u << (size % 8));
        check(!open_payload(key(), damaged));
    }

    // The input as a gzip stream, under a cap.
    constexpr std::size_t CAP = 1 << 20;
    if (auto text = inflate(input, CAP)) {
        check(text->size() <= CAP);
        auto again = deflate(*text);
        check(again.has_value());
        auto back = inflate(*again);
        check(back.has_value() && *back == *text);
    }
    return 0;
}
