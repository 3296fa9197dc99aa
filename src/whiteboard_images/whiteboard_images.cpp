/*
 * Converts whiteboard images between data URLs and bytes, and moves them to and from object
 * storage. An upload is decoded and measured, announced to the backend, and then put at the
 * address the backend answers; a download asks the backend for an address, fetches the bytes and
 * encodes them as a data URL. Both directions rely on the same rule for a plain image type, which
 * keeps the type fit for an HTTP header and for the data URL. Decoding and encoding run through
 * `run_blocking`, and no state is kept between calls.
 */
#include "whiteboard_images/whiteboard_images.hpp"

#include "backend/http.hpp"
#include "backend/url.hpp"
#include "domain/json/strict.hpp"
#include "lib/base64.hpp"
#include "lib/log.hpp"
#include "lib/runtime.hpp"
#include "boards/boards.hpp"

namespace zel::whiteboard_images {

using boost::asio::awaitable;

namespace {

constexpr std::string_view data_scheme = "data:";
constexpr std::string_view base64_marker = ";base64";
constexpr std::string_view image_prefix = "image/";
constexpr std::string_view fallback_type = "image/png";

// A character of an HTTP token (letters, digits and !#$%&'*+-.^_`|~).
bool token_char(char c) {
    // Explicit ranges keep the test independent of the locale and well defined for negative `char`
    // values, which `std::isalnum` is not.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The reply's `Content-Type` as a plain image type (its parameters left out); otherwise PNG.
std::string type_of_download(const backend::HttpResponse& reply) {
    auto header = reply.header("Content-Type");
    // A reply without the header is treated like one with an unusable type.
    return header ? plain_or_png(*header) : std::string(fallback_type);
}

// A text member of an object reply, if it is one.
std::optional<std::string> text_member(const boards::Json& reply, std::string_view key) {
    const auto* found = json::find(reply, key);
    // An absent member and one of another type, such as null or a number, give the same result,
    // which both callers answer with "resposta_invalida".
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

boards::BoardsError code(std::string text) { return boards::BoardsError::of(std::move(text)); }

} // namespace

bool plain_image_type(std::string_view type) {
    // The size test refuses a bare "image/", which the loop below would accept because it would
    // have no character to reject.
    if (!type.starts_with(image_prefix) || type.size() == image_prefix.size()) return false;
    for (char c : type.substr(image_prefix.size()))
        if (!token_char(c)) return false;
    return true;
}

std::string plain_or_png(std::string_view type) {
    if (plain_image_type(type)) return std::string(type);
    // Without a ";" `find` gives `npos` and the whole text is kept. "image/jpeg ; q=1" is cut to
    // "image/jpeg " and then trimmed to "image/jpeg". Blanks in front are not trimmed, so "
    // image/jpeg" ends as "image/png".
    auto bare = type.substr(0, type.find(';'));
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.remove_suffix(1);
    return plain_image_type(bare) ? std::string(bare) : std::string(fallback_type);
}

std::optional<DecodedImage> decode(std::string_view text) {
    // 1.
    if (!text.starts_with(data_scheme)) return std::nullopt;
    // 2.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    // The subtraction cannot wrap: "data:" holds no comma, so the first one is at position 5 or
    // later. In "data:image/png;base64,AAAA" the comma is at 21, which leaves the 16 characters
    // "image/png;base64" as header.
    const auto header = text.substr(data_scheme.size(), comma - data_scheme.size());
    const auto payload = text.substr(comma + 1);
    // 3.
    if (!header.ends_with(base64_marker)) return std::nullopt;
    // Parameters before the marker stay in `type`: "image/png;x=1;base64" leaves "image/png;x=1",
    // which the next test refuses. For "image/png;base64" it is 16 - 7 = 9 characters,
    // "image/png".
    const auto type = header.substr(0, header.size() - base64_marker.size());
    // 4. A plain "image/<subtype>": parameters, blanks or line ends could end a header line
    // or the stored type and begin another.
    if (!plain_image_type(type)) return std::nullopt;
    // 5.
    auto bytes = lib::base64_decode(payload);
    if (!bytes) return std::nullopt;
    // 6.
    return DecodedImage{std::string(type), std::move(*bytes)};
}

Image as_image(std::string_view mime_type, std::span<const std::uint8_t> bytes) {
    Image out;
    // The 8 is the length of ";base64,". Base64 writes 4 characters for each started group of 3
    // bytes, so 4 bytes need (4 + 2) / 3 * 4 = 8. Reserving the full length spares a large image
    // repeated copies while the text grows.
    out.data_url.reserve(data_scheme.size() + mime_type.size() + 8 + (bytes.size() + 2) / 3 * 4);
    out.data_url.append(data_scheme).append(mime_type).append(";base64,");
    lib::base64_append(out.data_url, bytes);
    out.mime_type = std::string(mime_type);
    return out;
}

awaitable<BoardsResult<void>> send(lib::AppHandle app, std::string collection, std::string file_id,
                                      std::string data_url) {
    // 1-2. Read off the request path; nothing is sent for a bad or too large image.
    auto image = co_await lib::run_blocking([&] { return decode(data_url); });
    // The decoded image owns its type and bytes, so nothing refers to this text any more.
    data_url = std::string();
    if (!image) co_return code("arquivo_invalido");
    if (image->bytes.size() > max_image_bytes) co_return code("arquivo_grande");
    // 3.
    boards::Json announcement = boards::Json::object();
    announcement["fileId"] = std::move(file_id);
    // Copied, not moved: the `Content-Type` of the transfer below needs the same type again.
    announcement["mimeType"] = image->mime_type;
    announcement["size"] = image->bytes.size();
    ZEL_CO_TRY(auto reply, co_await boards::request(app, "POST", std::move(collection), std::move(announcement)));
    // 4.
    auto upload_url = text_member(reply, "uploadUrl");
    if (!upload_url) co_return code("resposta_invalida");
    // 5-6. The type is a plain token (read above): it fits the header as it is.
    backend::HttpRequest put;
    put.method = "PUT";
    // Copied because `put` is moved into the transfer, while the failure log still needs the
    // address to scrub it from the error text.
    put.url = *upload_url;
    put.route_class = backend::RouteClass::Transfer;
    put.headers.push_back({"Content-Type", image->mime_type});
    put.body = std::string(image->bytes.begin(), image->bytes.end());
    // Must follow the copy into `put.body`. From here on the request holds the bytes, and
    // `image->bytes` must not be read again.
    image->bytes = {};
    auto stored = co_await backend::send(std::move(put));
    // No reply came at all, which is answered as being offline; a reply with a refusing status is
    // handled separately below.
    if (!stored) {
        log::info("lousa_imagens", "a imagem da lousa não chegou ao armazenamento",
                  {{"error", backend::scrub_address(stored.error().text(), *upload_url)}});
        co_return boards::sync_offline();
    }
    // 7.
    if (!stored->ok()) {
        log::warn("lousa_imagens", "o armazenamento recusou a imagem da lousa", {{"status", stored->status}});
        co_return boards::http_status(stored->status);
    }
    // 8.
    co_return BoardsResult<void>();
}

awaitable<BoardsResult<std::optional<Image>>> download(lib::AppHandle app, std::string path) {
    // 1.
    auto reply = co_await boards::request(std::move(app), "GET", std::move(path), std::nullopt);
    if (!reply) {
        // A missing file is an ordinary answer, a success with an empty optional. Other backend
        // errors go back as they came.
        if (reply.error().code() == "arquivo_ausente") co_return std::optional<Image>();
        co_return reply.error();
    }
    // 2.
    auto url = text_member(*reply, "url");
    if (!url) co_return code("resposta_invalida");
    // 3. Whole, and bounded.
    backend::HttpRequest get;
    get.method = "GET";
    get.url = *url;
    get.route_class = backend::RouteClass::Transfer;
    // A reply past this bound ends as `TooLarge`, which gets its own code below.
    get.max_reply_bytes = max_download_bytes;
    auto fetched = co_await backend::send(std::move(get));
    if (!fetched) {
        log::info("lousa_imagens", "a imagem da lousa não desceu",
                  {{"error", backend::scrub_address(fetched.error().text(), *url)}});
        // Tested apart because the storage did answer; "sync_offline" would misreport a file that
        // is merely too large.
        if (fetched.error().kind == backend::HttpErrorKind::TooLarge) co_return code("arquivo_grande");
        co_return boards::sync_offline();
    }
    // 4.
    if (!fetched->ok()) co_return boards::http_status(fetched->status);
    // 5-7.
    const auto type = type_of_download(*fetched);
    // The lambda borrows `type` and `fetched`, which stay alive in this coroutine's frame until
    // the await ends. The cast views the body's characters as bytes without copying them.
    auto image = co_await lib::run_blocking([&] {
        return as_image(type, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(fetched->body.data()),
                                                            fetched->body.size()));
    });
    co_return std::optional<Image>(std::move(image));
}

} // namespace zel::whiteboard_images
