#pragma once
// Plug-ins as the backend lists them and as their own sites describe them: the plug-in id
// rule, the page address a plug-in's files are found under, the list and relay replies, the
// manifest "zel-plugin.json", the icon (SVG, only ever handed on as a data address) and the
// client that fetches from a plug-in's site.
//
//   if (!plugins::valid_id(id)) return lib::fail("parametro_invalido");
//   auto base = plugins::page_url(url);                     // none: not an https page
//   auto text = co_await plugins::download(*plugins::client(app), manifest_url, plugins::SITE_LIMIT);
//   auto manifesto = plugins::read_manifest(*text, id);
#include "domain/json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/command_row.hpp"
#include "lib/web_url.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::plugins {

using Json = lib::Json;

// What one download from a plug-in's site may hold: the manifest and the icon.
inline constexpr std::size_t SITE_LIMIT = 65'536;

// 1 to 64 bytes of lower-case ASCII letters, digits, ".", "_" and "-", and neither "." nor
// "..": the id names the plug-in's directory and sits in backend paths.
bool valid_id(std::string_view id);

// The base address of a plug-in page: https with a host and no user name or password, the
// query and fragment dropped and the path ending in "/". None on any breach.
std::optional<lib::WebUrl> page_url(std::string_view url);

// The icon's address resolved against the base; none when it does not resolve or lies on
// another origin.
std::optional<lib::WebUrl> icon_url(const lib::WebUrl& base, std::string_view icon);

// "data:image/svg+xml;base64,…" of the whole text when it is SVG (at most 64 KiB; after
// leading white space "<svg", or "<?xml" with "<svg" somewhere); none otherwise.
std::optional<std::string> svg_as_data_url(std::string_view text);

// One entry of the plug-in list (an object, or an array of the six values in this order).
struct Plugin {
    std::string id;
    std::string name_pt;
    std::string name_en;
    std::string url;
    double position = 0;
    std::optional<std::string> icon; // SVG markup as read; its data address as answered
};
constexpr auto describe(json::Tag<Plugin>) {
    return json::record<Plugin>("Plugin", json::required("id", &Plugin::id), json::required("namePt", &Plugin::name_pt),
                                json::required("nameEn", &Plugin::name_en), json::required("url", &Plugin::url),
                                json::required("position", &Plugin::position), json::defaulted("icon", &Plugin::icon));
}

struct List {
    std::optional<std::vector<Plugin>> plugins;
};
constexpr auto describe(json::Tag<List>) {
    return json::record<List>("Lista", json::optional("plugins", &List::plugins));
}

// The entries the app can show, in the server's order: a valid id and page address (the
// `url` kept as received), the icon as its data address or null.
std::vector<Plugin> filter_listed(std::vector<Plugin> entries);

// The backend's report of a relayed call (an object, or [status, body]).
struct ApiReply {
    std::uint16_t status = 0;
    Json body;
};
constexpr auto describe(json::Tag<ApiReply>) {
    return json::record<ApiReply>("PluginApiReply", json::required("status", &ApiReply::status),
                                       json::defaulted("body", &ApiReply::body));
}

// The manifest's fields the core reads; `motor` is handed on unchecked.
struct Manifest {
    std::string id;
    std::uint64_t bridge = 0;
    std::optional<std::string> icon;
    std::optional<Json> engine;
};

// In order: not JSON or not an object "manifesto_invalido"; `id` missing, not a text or not
// byte-equal "manifesto_de_outro"; `ponte` not a JSON integer of at least 1
// "manifesto_invalido". An `icone` that is not a text and a `motor` that is not an object
// are absent.
lib::Outcome<Manifest> read_manifest(std::string_view text, std::string_view id);

// What `plugin_manifest` answers: the icon as its data address or null, `motor` unchanged.
struct PluginManifest {
    std::string id;
    std::uint64_t bridge = 0;
    std::optional<std::string> icon;
    std::optional<Json> engine;
};
constexpr auto describe(json::Tag<PluginManifest>) {
    return json::record<PluginManifest>(
        "PluginManifest", json::required("id", &PluginManifest::id), json::required("ponte", &PluginManifest::bridge),
        json::defaulted("icone", &PluginManifest::icon), json::defaulted("motor", &PluginManifest::engine));
}

// How requests to a plug-in's site are made: the whole exchange, body included, within the
// total time; redirects are never followed.
struct Client {
    std::chrono::milliseconds total{8'000};
    std::string extra_ca_pem; // development builds: ZEL_PLUGIN_CERT's certificates, trusted too
};
// A new client for each call. Development builds trust the PEM file named by ZEL_PLUGIN_CERT
// besides the system's certificates (a test's plug-in site); one that cannot be read is
// "interno" (logged at warn). Release builds read no such setting. The application's
// plugins::Options may shorten the total time.
lib::Outcome<Client> client(const lib::AppHandle& app);

// GET without credentials: no answer or a status outside 2xx "plugin_fora_do_ar" (logged at
// info), a site whose certificate or secure connection was not accepted too (its log line's
// `error` says the certificate was refused), a body that breaks off "plugin_fora_do_ar", a body
// over `limit` bytes (reading stops there) or not UTF-8 "manifesto_invalido".
boost::asio::awaitable<lib::Outcome<std::string>> download(Client client, lib::WebUrl url, std::size_t limit);

// The manifest under a page's base address (`page_url`) with its icon: the codes of
// `baixar` and `read_manifest`; an icon problem is only ever a null icon.
boost::asio::awaitable<lib::Outcome<PluginManifest>> site_manifest(lib::AppHandle app, std::string id, lib::WebUrl base);

} // namespace zel::plugins
