// The data-URL reader of whiteboard images: whatever it accepts is "data:" + an image type +
// ";base64," + canonical base64, so writing the image back gives the very same text, and the
// type never holds the comma that ends the header.
#include "whiteboard_images/whiteboard_images.hpp"
#include "fuzz/require.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using zel::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto image = zel::whiteboard_images::decode(text);
    if (!image) return 0;
    require(image->mime_type.starts_with("image/"));
    require(image->mime_type.find(',') == std::string::npos);
    auto again = zel::whiteboard_images::as_image(image->mime_type, image->bytes);
    require(again.data_url == text);
    require(again.mime_type == image->mime_type);
    return 0;
}
