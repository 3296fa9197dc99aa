/*
 * Makes a proposed file name fit for saving and turns supplied content into bytes of bounded size.
 * Names are decoded to UTF-32 first, so tests and cuts work on whole code points and cannot split
 * a UTF-8 sequence. One private rule finds the extension both for the query and for the renaming,
 * so the two agree on what counts as one. The functions share no state.
 */
#include "plugins/file.hpp"

#include "lib/base64.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"

namespace zel::plugins::file {

namespace {

constexpr std::size_t MAX_NOME = 120;
constexpr std::size_t MAX_EXTENSION = 10;

// `replace_character`: what a file system or a shell could read as something else.
bool replace_character(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<': case U'>': case U'?': case U'\\': case U'|': return true;
    default: return false;
    }
}

std::u32string trim32(std::u32string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && lib::utf8::is_space(s[b])) ++b;
    while (e > b && lib::utf8::is_space(s[e - 1])) --e;
    return std::u32string(s.substr(b, e - b));
}

bool ascii_alnum(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9'); }

std::optional<std::size_t> extension_dot(std::u32string_view name) {
    auto dot = name.rfind(U'.');
    // Only the last dot counts: "a.tar.gz" gives 5 and the extension "gz", while ".bashrc" has its
    // dot at 0 and gives none.
    if (dot == std::u32string_view::npos || dot == 0) return std::nullopt;
    auto ext = name.substr(dot + 1);
    if (ext.empty() || ext.size() > MAX_EXTENSION) return std::nullopt;
    for (char32_t c : ext)
        if (!ascii_alnum(c)) return std::nullopt;
    return dot;
}

} // namespace

std::optional<std::string> extension(std::string_view nome) {
    auto name = lib::utf8::decode(nome);
    auto dot = extension_dot(name);
    if (!dot) return std::nullopt;
    return lib::utf8::encode(std::u32string_view(name).substr(*dot + 1));
}

std::string file_name(std::string_view proposed) {
    // 1.
    std::u32string name = lib::utf8::decode(proposed);
    // Replacement comes before trimming, so a tab at either end is already "_" and stays.
    for (auto& c : name)
        if (replace_character(c)) c = U'_';
    // 2-4.
    name = trim32(name);
    while (!name.empty() && (name.back() == U'.' || name.back() == U' ')) name.pop_back();
    std::size_t lead = 0;
    while (lead < name.size() && name[lead] == U'.') ++lead;
    name.erase(0, lead);
    // 5.
    if (name.empty()) return "arquivo";
    // 6.
    if (auto dot = extension_dot(name)) {
        // The stem may be only spaces: ". .txt" has lost its first dot by now, its stem " " is
        // emptied here and the result is "arquivo.txt".
        std::u32string base = name.substr(0, std::min(*dot, MAX_NOME));
        while (!base.empty() && lib::utf8::is_space(base.back())) base.pop_back();
        if (base.empty()) base = U"arquivo";
        return lib::utf8::encode(base) + "." + lib::utf8::encode(std::u32string_view(name).substr(*dot + 1));
    }
    // 7.
    return lib::utf8::encode(std::u32string_view(name).substr(0, MAX_NOME));
}

lib::Outcome<std::string> content_bytes(std::string_view content, bool base64) {
    if (content.size() > MAX_CONTENT) return lib::fail("parametro_invalido");
    if (!base64) {
        if (content.size() > MAX_BYTES) return lib::fail("parametro_invalido");
        return std::string(content);
    }
    auto bytes = lib::base64_decode<std::string>(lib::trim(content));
    // The decoded size needs its own check: 69,905,068 base64 characters without padding stand for
    // 52,428,801 bytes, one over the limit.
    if (!bytes || bytes->size() > MAX_BYTES) return lib::fail("parametro_invalido");
    return std::move(*bytes);
}

} // namespace zel::plugins::file
