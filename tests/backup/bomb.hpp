#pragma once
// A gzip stream that inflates to far more than its size, made without inflating it: `prefix`,
// then `mebibytes` MiB of spaces. One MiB of spaces is deflated once, ending on a full flush
// so that it stands alone, and repeated; the trailer's checksum is combined, not computed over
// the inflated bytes.
#include "backup/container.hpp"

#include <zlib.h>

#include <span>
#include <string>
#include <string_view>

namespace zel::test {

inline backup::Bytes raw_deflate(std::span<const std::uint8_t> in, int flush) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    backup::Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 1024);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, flush);
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(z.total_out), out.end());
    deflateEnd(&z);
    return out;
}

inline backup::Bytes gzip_bomb(std::string_view prefix, std::size_t mebibytes) {
    const std::string spaces(1 << 20, ' ');
    const auto* head = reinterpret_cast<const std::uint8_t*>(prefix.data());
    const auto* fill = reinterpret_cast<const std::uint8_t*>(spaces.data());
    backup::Bytes out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
    auto append = [&out](const backup::Bytes& b) { out.insert(out.end(), b.begin(), b.end()); };
    append(raw_deflate({head, prefix.size()}, Z_FULL_FLUSH));
    const auto block = raw_deflate({fill, spaces.size()}, Z_FULL_FLUSH);
    uLong crc = crc32(0, head, static_cast<uInt>(prefix.size()));
    const uLong block_crc = crc32(0, fill, static_cast<uInt>(spaces.size()));
    for (std::size_t i = 0; i < mebibytes; ++i) {
        append(block);
        crc = crc32_combine(crc, block_crc, static_cast<z_off_t>(spaces.size()));
    }
    append(raw_deflate({}, Z_FINISH));
    const auto size = static_cast<std::uint32_t>(prefix.size() + (mebibytes << 20));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    return out;
}

} // namespace zel::test
