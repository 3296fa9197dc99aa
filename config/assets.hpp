#pragma once
// The web interface compiled into the executable: each file Brotli-compressed under its
// absolute path ("/index.html", "/assets/…"), with the SHA-256 hashes of its scripts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zel::config {

struct AssetEntry {
    const char* path;
    const char* mime;
    std::size_t offset;
    std::size_t packed_size;
    std::size_t size;
};

struct Asset {
    std::string_view path;
    std::string_view mime;
    std::span<const std::uint8_t> packed; // Brotli
    std::size_t size;                     // after decompression
};

class InterfaceAssets {
public:
    std::optional<Asset> find(std::string_view path) const;
    std::vector<std::string_view> paths() const;
    // "'sha256-…'" source expressions, one per script file.
    std::span<const char* const> script_hashes() const;
    // Per-page inline-script hashes; the interface has none.
    std::span<const char* const> inline_hashes(std::string_view page) const;
};

const InterfaceAssets& interface_assets();

// Decompresses one asset; empty on a corrupt stream.
std::optional<std::string> decompress(const Asset& asset);

namespace generated {
extern const AssetEntry asset_entries[];
extern const std::size_t asset_count;
extern const char* const script_hashes[];
const unsigned char* asset_blob();
} // namespace generated

} // namespace zel::config
