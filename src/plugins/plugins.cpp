/*
 * Checks plug-in ids and addresses, turns SVG text into data addresses and fetches manifests over
 * HTTP. The main path is `site_manifest`: it builds a client, downloads the manifest below the
 * base address, has `read_manifest` check it against the expected id, then fetches the icon and
 * encodes it. `filter_listed` applies the same id, address and SVG rules to entries that already
 * carry their icon markup. Nothing is kept between calls, and failures travel back as short codes.
 */
#include "plugins/plugins.hpp"

#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "domain/json/strict.hpp"
#include "lib/base64.hpp"
#include "lib/log.hpp"
#include "lib/utf8.hpp"
#include "plugins/options.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zel::plugins {

using boost::asio::awaitable;

namespace {


// Taking the byte as unsigned keeps the bytes of non-ASCII characters above every range here, so
// an accented letter is refused like an upper-case one.
bool id_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool is_utf8(std::string_view text) {
    // The loop has no step of its own because `next_char` moves `i` past each character. Empty
    // text counts as valid.
    for (std::size_t i = 0; i < text.size();) {
        bool valid = true;
        (void)lib::utf8::next_char(text, i, &valid);
        if (!valid) return false;
    }
    return true;
}

} // namespace

bool valid_id(std::string_view id) {
    // "." and ".." consist of permitted bytes, so the loop below would let them through.
    if (id.empty() || id.size() > 64 || id == "." || id == "..") return false;
    for (unsigned char c : id)
        if (!id_byte(c)) return false;
    return true;
}

std::optional<lib::WebUrl> page_url(std::string_view url) {
    auto parsed = lib::parse_web_url(url);
    if (!parsed || parsed->scheme != "https" || !parsed->has_host()) return std::nullopt;
    if (parsed->has_credentials()) return std::nullopt;
    parsed->drop_query_and_fragment();
    // Without the closing slash, resolving a file name would replace the last path segment: from
    // "/app" the manifest would be sought at "/zel-plugin.json" instead of "/app/zel-plugin.json".
    parsed->end_path_with_slash();
    return parsed;
}

std::optional<lib::WebUrl> icon_url(const lib::WebUrl& base, std::string_view icon) {
    auto resolved = lib::resolve_web_url(base, icon);
    // The origin is compared after resolving, so relative and absolute icon addresses pass the
    // same test.
    if (!resolved || !lib::same_origin(*resolved, base)) return std::nullopt;
    return resolved;
}

std::optional<std::string> svg_as_data_url(std::string_view text) {
    if (text.size() > SITE_LIMIT) return std::nullopt;
    std::size_t start = 0;
    while (start < text.size()) {
        // `next` runs ahead and `start` follows only once the character is known to be white
        // space, so `rest` begins at the first other character or invalid byte.
        std::size_t next = start;
        bool valid = true;
        char32_t c = lib::utf8::next_char(text, next, &valid);
        if (!valid || !lib::utf8::is_space(c)) break;
        start = next;
    }
    std::string_view rest = text.substr(start);
    if (rest.size() < 4) return std::nullopt;
    const bool svg = rest.starts_with("<svg") ||
                     (rest.size() > 4 && rest.starts_with("<?xml") && text.find("<svg") != std::string_view::npos);
    if (!svg) return std::nullopt;
    // Encodes the whole text, leading white space included. Base64 turns 3 bytes into 4
    // characters, so 65,536 bytes become 87,384 characters after the prefix.
    return "data:image/svg+xml;base64," + lib::base64_encode(text);
}

std::vector<Plugin> filter_listed(std::vector<Plugin> entries) {
    std::vector<Plugin> kept;
    kept.reserve(entries.size());
    for (auto& entry : entries) {
        if (!valid_id(entry.id) || !page_url(entry.url)) continue;
        // The field changes meaning here from markup to data address, so the list must pass
        // through only once: a second pass would find no "<svg" at the start and empty it.
        // Unusable markup costs the entry its icon, not its place.
        if (entry.icon) entry.icon = svg_as_data_url(*entry.icon);
        kept.push_back(std::move(entry));
    }
    return kept;
}

lib::Outcome<Manifest> read_manifest(std::string_view text, std::string_view id) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) return lib::fail("manifesto_invalido");
    const Json value = json::without_repeats(*doc);
    Manifest out;
    const Json* found_id = json::find(value, "id");
    if (!found_id || !found_id->is_string() || found_id->get_ref<const std::string&>() != id)
        return lib::fail("manifesto_de_outro");
    out.id = std::string(id);
    // A JSON integer: written without a fraction or an exponent, so 1.0 is not one.
    const Json* bridge = json::find(value, "ponte");
    // The parser stores non-negative integers as unsigned, so -1 fails the type test and 0 the
    // range test, while 1 passes.
    if (!bridge || !bridge->is_number_unsigned() || bridge->get<std::uint64_t>() < 1) return lib::fail("manifesto_invalido");
    out.bridge = bridge->get<std::uint64_t>();
    if (const Json* icon = json::find(value, "icone"); icon && icon->is_string()) out.icon = icon->get<std::string>();
    if (const Json* engine = json::find(value, "motor"); engine && engine->is_object()) out.engine = *engine;
    return out;
}

lib::Outcome<Client> client(const lib::AppHandle& app) {
    Client c;
    // Zero means unset and leaves the 8 s default; a positive value replaces it.
    if (auto options = app.try_state<Options>(); options && options->site_total > std::chrono::milliseconds(0))
        c.total = options->site_total;
    if (!config::development_build()) return c;
    const char* cert = std::getenv("ZEL_PLUGIN_CERT");
    if (!cert || !*cert) return c;
    std::ifstream in(cert, std::ios::binary);
    c.extra_ca_pem.assign(std::istreambuf_iterator<char>(in), {});
    // A file that fails to open leaves the stream neither good nor at its end, and an empty file
    // yields no text. Both must end in the refusal below, not in a client that quietly lacks the
    // certificate.
    if (!in.good() && !in.eof()) c.extra_ca_pem.clear();
    if (c.extra_ca_pem.empty()) {
        log::warn("plugins", "não deu para montar o cliente HTTP dos plugins",
                  {{"error", std::string("certificado ilegível: ") + cert}});
        return lib::fail("interno");
    }
    return c;
}

// The client and the address are taken by value so that they live in the coroutine across its
// waits.
awaitable<lib::Outcome<std::string>> download(Client client, lib::WebUrl url, std::size_t limit) {
    backend::HttpRequest request;
    request.method = "GET";
    request.url = url.href;
    // The limits are the whole download's: the client stops at the first byte over either.
    request.total_timeout = client.total;
    // Idle and connect waits get the same figure as the whole exchange, so a 5 s silence is still
    // allowed within 8 s.
    request.idle_timeout = client.total;
    request.connect_timeout = client.total;
    request.max_reply_bytes = limit;
    request.extra_ca_pem = std::move(client.extra_ca_pem);
    auto reply = co_await backend::send(std::move(request));
    if (!reply) {
        if (reply.error().kind == backend::HttpErrorKind::TooLarge) co_return lib::fail("manifesto_invalido");
        // A site whose certificate this machine does not trust is a site that did not answer;
        // the log line names the refused certificate as the cause.
        const bool refused = reply.error().kind == backend::HttpErrorKind::Tls;
        log::info("plugins", "o plugin não respondeu",
                  {{"error", (refused ? "certificado recusado: " : "") + reply.error().text()}});
        co_return lib::fail("plugin_fora_do_ar");
    }
    if (!reply->ok()) {
        log::info("plugins", "o plugin respondeu com erro", {{"status", reply->status}});
        co_return lib::fail("plugin_fora_do_ar");
    }
    if (reply->body.size() > limit || !is_utf8(reply->body)) co_return lib::fail("manifesto_invalido");
    co_return std::move(reply->body);
}

awaitable<lib::Outcome<PluginManifest>> site_manifest(lib::AppHandle app, std::string id, lib::WebUrl base) {
    ZEL_CO_TRY(const Client site, client(app));
    auto address = lib::resolve_web_url(base, "zel-plugin.json");
    if (!address) co_return lib::fail("plugin_url_invalida");
    ZEL_CO_TRY(auto text, co_await download(site, std::move(*address), SITE_LIMIT));
    ZEL_CO_TRY(auto manifest, read_manifest(text, id));
    // Only `engine` is moved out; `manifest.icon` is still read below, and the answer's icon stays
    // null until its SVG has been accepted.
    PluginManifest out{manifest.id, manifest.bridge, std::nullopt, std::move(manifest.engine)};
    if (manifest.icon) {
        // A foreign or unresolvable address is no icon, without a word; anything else that
        // goes wrong with the icon is told once.
        if (auto icon_address = icon_url(base, *manifest.icon)) {
            // This download starts with a fresh time limit, so with the default 8 s the manifest
            // and icon together may take about 16 s.
            auto svg = co_await download(site, std::move(*icon_address), SITE_LIMIT);
            if (svg) out.icon = svg_as_data_url(*svg);
            if (!out.icon) log::info("plugins", "o ícone do plugin não veio como SVG", {{"plugin", id}});
        }
    }
    co_return out;
}

} // namespace zel::plugins
