#pragma once
// Whiteboard images in the two server file stores (a board's files and a meeting room's
// files), and the data-URL reader that the local store of images shares.
//
// A file goes up in two steps: the backend is told its id, type and size and answers an upload
// address in object storage, and the bytes go straight there. A download is the reverse. The
// backend requests go through `boards::request`; object-storage transfers carry no identity
// token, and the transfer class of the HTTP client bounds their connection and silences.
#include "lib/app_handle.hpp"
#include "whiteboard_images/types.hpp"
#include "boards/error.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zel::whiteboard_images {

using boards::BoardsResult;

// Whether a MIME type is "image/" and a subtype of HTTP token characters, and nothing else: no
// parameters, blanks or line ends ("image/png", "image/svg+xml"; not "image/", "IMAGE/PNG",
// "image/png;x=1" or "image/png\r\nX-A: 1").
bool plain_image_type(std::string_view type);
// The type as the interface receives it: `type` when plain, else its part before the
// parameters when that is plain, else "image/png" (a stored row of an earlier build, a
// download's `Content-Type`).
std::string plain_or_png(std::string_view type);

// Reads "data:<type>;base64,<payload>", byte-exact and case-sensitive: a plain image type
// (`plain_image_type`) and a strict standard base64 payload. None for anything else; the size
// is the caller's to judge.
std::optional<DecodedImage> decode(std::string_view text);

// The image as the interface receives it.
Image as_image(std::string_view mime_type, std::span<const std::uint8_t> bytes);

// The upload to a file collection ("…/files"): "arquivo_invalido" or "arquivo_grande" before
// anything is sent; the backend's codes unchanged; "resposta_invalida" without a text
// `uploadUrl`; "sync_offline" when the transfer does not complete; "http_" + the storage's
// status when it refuses.
boost::asio::awaitable<BoardsResult<void>> send(lib::AppHandle app, std::string collection, std::string file_id,
                                                   std::string data_url);

// The download of one file ("…/files/{fileId}"): none when the backend answers "arquivo_ausente";
// "resposta_invalida" without a text `url`; "sync_offline" when the transfer does not
// complete; "arquivo_grande" past `max_download_bytes`; "http_" + the storage's status.
boost::asio::awaitable<BoardsResult<std::optional<Image>>> download(lib::AppHandle app, std::string path);

} // namespace zel::whiteboard_images
