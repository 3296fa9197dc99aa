#pragma once
// Images of whiteboards as the interface sends and receives them: a data URL in, `Image` out.
#include "domain/json/describe.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zel::whiteboard_images {

namespace json = zel::json;

// An image as the interface receives it: "data:" + MIME type + ";base64," + the bytes, and the
// same MIME type.
struct Image {
    std::string data_url;
    std::string mime_type;

    friend bool operator==(const Image&, const Image&) = default;
};

constexpr auto describe(json::Tag<Image>) {
    return json::record<Image>("ImageFile", json::required("dataUrl", &Image::data_url),
                                json::required("mimeType", &Image::mime_type));
}

// What the data-URL reader gives: the MIME type as written and the decoded bytes.
struct DecodedImage {
    std::string mime_type;
    std::vector<std::uint8_t> bytes;

    friend bool operator==(const DecodedImage&, const DecodedImage&) = default;
};

// The most decoded bytes an image may have, on the server and here (10 MiB).
inline constexpr std::size_t max_image_bytes = 10'485'760;
// The most an image downloaded from object storage may have: well above what an upload may
// carry, so a file put by any client comes back, yet bounded (32 MiB).
inline constexpr std::size_t max_download_bytes = 32u * 1024 * 1024;

} // namespace zel::whiteboard_images
