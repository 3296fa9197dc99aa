/*
 * Looks up and unpacks the interface files embedded in the executable. InterfaceAssets reads the
 * generated tables and hands out views into them without copying file data, and decompress() is
 * the step that produces a new string. The generated entries must be sorted by path, since find()
 * uses a binary search.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace zel::config {

namespace {
Asset to_asset(const AssetEntry& e) {
    return Asset{e.path, e.mime,
                 std::span<const std::uint8_t>(generated::asset_blob() + e.offset, e.packed_size), e.size};
}
// The hash table ends with a null pointer, which this count relies on.
std::size_t hash_count() {
    std::size_t n = 0;
    while (generated::script_hashes[n] != nullptr) ++n;
    return n;
}
} // namespace

std::optional<Asset> InterfaceAssets::find(std::string_view path) const {
    // The entries are sorted by path.
    auto begin = generated::asset_entries, end = generated::asset_entries + generated::asset_count;
    auto it = std::lower_bound(begin, end, path,
                               [](const AssetEntry& e, std::string_view p) { return std::string_view(e.path) < p; });
    if (it == end || std::string_view(it->path) != path) return std::nullopt;
    return to_asset(*it);
}

std::vector<std::string_view> InterfaceAssets::paths() const {
    std::vector<std::string_view> out;
    out.reserve(generated::asset_count);
    for (std::size_t i = 0; i < generated::asset_count; ++i) out.emplace_back(generated::asset_entries[i].path);
    return out;
}

std::span<const char* const> InterfaceAssets::script_hashes() const {
    return {generated::script_hashes, hash_count()};
}

std::span<const char* const> InterfaceAssets::inline_hashes(std::string_view) const { return {}; }

const InterfaceAssets& interface_assets() {
    static const InterfaceAssets assets;
    return assets;
}

std::optional<std::string> decompress(const Asset& asset) {
    std::string out(asset.size, '\0');
    std::size_t size = asset.size;
    if (asset.size == 0) return out;
    // size goes in as the room in out and comes back as the bytes written, so a stream that
    // unpacks to less than the recorded size is refused too.
    auto rc = BrotliDecoderDecompress(asset.packed.size(), asset.packed.data(), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) return std::nullopt;
    return out;
}

} // namespace zel::config
