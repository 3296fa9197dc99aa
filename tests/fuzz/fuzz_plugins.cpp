// The plug-in rules that read what a plug-in site, the backend or a plug-in page sends. The
// first byte picks the rule, the rest is its input:
//   'i' the id rule, 'u' the page address, 's' the SVG icon, 'm' the manifest reader,
//   'l' the list reader, 'r' the relay reply reader, 'n' the file-name maker, 'k' the data
//   key and prefix rules, 'b' the base64 content, 'e' an engine object of a manifest, 't' a
//   signature's trusted comment, 'q' an engine start request (JSON {sessao, args, env}).
#include "domain/json/strict.hpp"
#include "fuzz/require.hpp"
#include "lib/base64.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "plugins/file.hpp"
#include "plugins/data.hpp"
#include "plugins/engine_processes.hpp"
#include "plugins/engine.hpp"
#include "signature/signature.hpp"
#include "plugins/plugins.hpp"

#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>
#include <string>
#include <string_view>

using zel::fuzz::require;
namespace plugins = zel::plugins;

namespace {

// check_svg cuts this prefix off to reach the base64 part, and check_list requires it on each icon
// that survives the filter.
constexpr std::string_view svg_prefix = "data:image/svg+xml;base64,";

void check_page(std::string_view text) {
    auto base = plugins::page_url(text);
    if (!base) return;
    require(base->scheme == "https" && base->has_host());
    require(base->username.empty() && base->password.empty());
    // No query, no fragment and a final '/' make the base safe to extend: a relative name resolved
    // against "/p/" gives "/p/zel-plugin.json", while against "/p" it would replace the last
    // segment and give "/zel-plugin.json". The manifest check below relies on this.
    require(!base->query && !base->fragment && base->path.ends_with('/'));
    // The normalised address is a fixed point: reading it again changes nothing.
    auto again = plugins::page_url(base->href);
    require(again && again->href == base->href);
    auto manifest = zel::lib::resolve_web_url(*base, "zel-plugin.json");
    require(manifest && manifest->href == base->href + "zel-plugin.json");
}

void check_svg(std::string_view text) {
    auto data = plugins::svg_as_data_url(text);
    if (!data) return;
    // The limit applies to the raw SVG text; the data URL is longer, since base64 writes 4
    // characters for every 3 bytes.
    require(text.size() <= plugins::SITE_LIMIT);
    require(data->starts_with(svg_prefix));
    auto bytes = zel::lib::base64_decode<std::string>(std::string_view(*data).substr(svg_prefix.size()));
    require(bytes && *bytes == text);
}

void check_list(std::string_view text) {
    auto list = zel::json::from_text<plugins::List>(text);
    // A list can read well and still have no plugins value, so both are tested before the
    // dereference below.
    if (!list || !list->plugins) return;
    // Bad entries in the input are allowed; what counts is that none of them comes out of the
    // filter.
    for (const auto& entry : plugins::filter_listed(*list->plugins)) {
        require(plugins::valid_id(entry.id) && plugins::page_url(entry.url));
        require(!entry.icon || entry.icon->starts_with(svg_prefix));
    }
}

void check_name(std::string_view text) {
    const std::string name = plugins::file::file_name(text);
    // The emptiness test must come first, as front() on an empty string is undefined. A leading
    // dot would make a hidden file on Unix and also covers "." and "..".
    require(!name.empty() && name.front() != '.');
    const std::u32string chars = zel::lib::utf8::decode(name);
    // The bound of 131 counts code points, not bytes: a name of 131 two-byte letters passes with
    // 262 bytes.
    require(chars.size() <= 120 + 1 + 10);
    for (char32_t c : chars) {
        require(c >= 0x20 && !(c >= 0x7f && c <= 0x9f));
        require(std::u32string_view(U"\"*/:<>?\\|").find(c) == std::u32string_view::npos);
    }
}

void check_key(std::string_view text) {
    if (plugins::data::valid_key(text)) {
        require(!text.empty() && text.size() <= 200);
        require(!text.starts_with('/') && !text.ends_with('/') && text.find("//") == std::string_view::npos);
        // Each valid key is also a valid prefix, so the character rule below holds for keys too.
        // The reverse is not required.
        require(plugins::data::valid_prefix(text));
    }
    if (plugins::data::valid_prefix(text)) {
        for (char c : text) require(c != '%' && c != ' ' && c != '\\');
    }
}

void check_content(std::string_view text) {
    auto bytes = plugins::file::content_bytes(text, true);
    if (!bytes) return;
    // White space around the content is tolerated, hence the trim; inside it, only the canonical
    // spelling of the bytes is accepted.
    require(zel::lib::base64_encode(*bytes) == zel::lib::trim(text));
}

void check_engine(std::string_view text) {
    auto value = zel::json::parse(text);
    if (!value) return;
    auto engine = plugins::engine::read_engine(*value);
    if (!engine) return;
    require(engine->base.starts_with("https://") && !engine->base.ends_with('/'));
    // Both values must be single path components. The dot names are compared whole, so "1..2"
    // passes while ".." and "a/b" fail.
    for (const auto* name : {&engine->version, &engine->executable}) {
        require(!name->empty() && name->find('/') == std::string::npos && *name != "." && *name != "..");
    }
}

void check_comment(std::string_view text) {
    for (const char* key : {"zel-plugin", "versao", "plataforma"}) {
        auto value = zel::signature::comment_token(text, key);
        if (!value) continue;
        require(text.find(std::string(key) + "=" + *value) != std::string_view::npos);
        // next_char moves i past one whole character, which ends the loop and also catches spaces
        // outside ASCII.
        std::size_t i = 0;
        while (i < value->size()) require(!zel::lib::utf8::is_space(zel::lib::utf8::next_char(*value, i)));
    }
}

// The fields are optional so that a request lacking some of them still reaches the engine's own
// check.
struct RequestText {
    std::optional<std::string> session;
    std::optional<std::vector<std::string>> args;
    std::optional<std::map<std::string, std::string>> env;
};
constexpr auto describe(zel::json::Tag<RequestText>) {
    return zel::json::record<RequestText>("RequestText", zel::json::optional("sessao", &RequestText::session),
                                          zel::json::optional("args", &RequestText::args),
                                          zel::json::optional("env", &RequestText::env));
}

void check_request(std::string_view text) {
    auto read = zel::json::from_text<RequestText>(text);
    if (!read) return;
    auto request = plugins::engine_processes::check_request(read->session, read->args, read->env);
    if (!request) return;
    require(plugins::engine_processes::valid_owner(request->session));
    for (const auto& [name, value] : request->env) {
        // Names are compared in upper case so that "ld_x" is refused like "LD_X". The cast matters
        // because toupper is undefined for negative char values.
        std::string up = name;
        for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The dynamic loader and glibc read such variables at start-up, so they could change what
        // code the engine process loads.
        require(!up.starts_with("ZEL_") && !up.starts_with("LD_") && up != "GLIBC_TUNABLES" && up != "GCONV_PATH");
        // Environment values are C strings, so a NUL would cut the value short.
        require(value.find('\0') == std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The selector byte must exist before data[0] is read; a lone selector is fine and gives the
    // rule an empty text.
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0]) {
    case 'i':
        if (plugins::valid_id(text)) {
            require(!text.empty() && text.size() <= 64 && text != "." && text != "..");
            for (char c : text) require(c != '/' && !(c >= 'A' && c <= 'Z'));
        }
        break;
    case 'u': check_page(text); break;
    case 's': check_svg(text); break;
    case 'm':
        // The manifest is read for the expected id "agenda", and one that is accepted must carry
        // that same id.
        if (auto m = plugins::read_manifest(text, "agenda")) require(m->id == "agenda" && m->bridge >= 1);
        break;
    case 'l': check_list(text); break;
    case 'r':
        if (auto reply = zel::json::from_text<plugins::ApiReply>(text)) {
            // The reply goes through a JSON value and back; status and body must survive the trip.
            auto again = zel::json::from_value<plugins::ApiReply>(zel::json::to_value(*reply));
            require(again && again->status == reply->status && again->body == reply->body);
        }
        break;
    case 'n': check_name(text); break;
    case 'k': check_key(text); break;
    case 'b': check_content(text); break;
    case 'e': check_engine(text); break;
    case 't': check_comment(text); break;
    case 'q': check_request(text); break;
    default: break;
    }
    return 0;
}
