#include "plugins/plugins.hpp"

#include "backend/http.hpp"
#include "config/app_config.hpp"
#include "domain/json/strict.hpp"
#include "lib/base64.hpp"
#include "lib/log.hpp"
#include "lib/utf8.hpp"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zel::plugins {

using boost::asio::awaitable;

namespace {

std::atomic<std::int64_t> total_for_tests{0};

bool id_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool is_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        bool valid = true;
        (void)lib::utf8::next_char(text, i, &valid);
        if (!valid) return false;
    }
    return true;
}

} // namespace

bool id_valido(std::string_view id) {
    if (id.empty() || id.size() > 64 || id == "." || id == "..") return false;
    for (unsigned char c : id)
        if (!id_byte(c)) return false;
    return true;
}

std::optional<lib::WebUrl> url_da_tela(std::string_view url) {
    auto parsed = lib::parse_web_url(url);
    if (!parsed || parsed->scheme != "https" || !parsed->has_host()) return std::nullopt;
    if (!parsed->username.empty() || !parsed->password.empty()) return std::nullopt;
    parsed->drop_query_and_fragment();
    parsed->end_path_with_slash();
    return parsed;
}

std::optional<lib::WebUrl> url_do_icone(const lib::WebUrl& base, std::string_view icone) {
    auto resolved = lib::resolve_web_url(base, icone);
    if (!resolved || !lib::same_origin(*resolved, base)) return std::nullopt;
    return resolved;
}

std::optional<std::string> svg_em_data_url(std::string_view text) {
    if (text.size() > LIMITE_DO_SITE) return std::nullopt;
    std::size_t start = 0;
    while (start < text.size()) {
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
    return "data:image/svg+xml;base64," + lib::base64_encode(text);
}

std::vector<Plugin> filtrar(std::vector<Plugin> entries) {
    std::vector<Plugin> kept;
    kept.reserve(entries.size());
    for (auto& entry : entries) {
        if (!id_valido(entry.id) || !url_da_tela(entry.url)) continue;
        if (entry.icon) entry.icon = svg_em_data_url(*entry.icon);
        kept.push_back(std::move(entry));
    }
    return kept;
}

lib::Outcome<Manifesto> ler_manifesto(std::string_view text, std::string_view id) {
    auto doc = json::parse(text);
    if (!doc || !doc->is_object()) return lib::fail("manifesto_invalido");
    const Json value = json::without_repeats(*doc);
    Manifesto out;
    const Json* found_id = json::find(value, "id");
    if (!found_id || !found_id->is_string() || found_id->get_ref<const std::string&>() != id)
        return lib::fail("manifesto_de_outro");
    out.id = std::string(id);
    // A JSON integer: written without a fraction or an exponent, so 1.0 is not one.
    const Json* ponte = json::find(value, "ponte");
    if (!ponte || !ponte->is_number_unsigned() || ponte->get<std::uint64_t>() < 1) return lib::fail("manifesto_invalido");
    out.ponte = ponte->get<std::uint64_t>();
    if (const Json* icone = json::find(value, "icone"); icone && icone->is_string()) out.icone = icone->get<std::string>();
    if (const Json* motor = json::find(value, "motor"); motor && motor->is_object()) out.motor = *motor;
    return out;
}

lib::Outcome<Cliente> cliente() {
    Cliente c;
    if (auto t = total_for_tests.load(); t > 0) c.total = std::chrono::milliseconds(t);
    if (!config::development_build()) return c;
    const char* cert = std::getenv("ZEL_PLUGIN_CERT");
    if (!cert || !*cert) return c;
    std::ifstream in(cert, std::ios::binary);
    c.extra_ca_pem.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.good() && !in.eof()) c.extra_ca_pem.clear();
    if (c.extra_ca_pem.empty()) {
        log::warn("plugins", "não deu para montar o cliente HTTP dos plugins",
                  {{"error", std::string("certificado ilegível: ") + cert}});
        return lib::fail("interno");
    }
    return c;
}

void set_total_for_tests(std::chrono::milliseconds total) { total_for_tests.store(total.count()); }

awaitable<lib::Outcome<std::string>> baixar(Cliente cliente, lib::WebUrl url, std::size_t limite) {
    backend::HttpRequest request;
    request.method = "GET";
    request.url = url.href;
    // The limits are the whole download's: the client stops at the first byte over either.
    request.total_timeout = cliente.total;
    request.idle_timeout = cliente.total;
    request.connect_timeout = cliente.total;
    request.max_reply_bytes = limite;
    request.extra_ca_pem = std::move(cliente.extra_ca_pem);
    auto reply = co_await backend::send(std::move(request));
    if (!reply) {
        if (reply.error().kind == backend::HttpErrorKind::TooLarge) co_return lib::fail("manifesto_invalido");
        log::info("plugins", "o plugin não respondeu", {{"error", reply.error().text()}});
        co_return lib::fail("plugin_fora_do_ar");
    }
    if (!reply->ok()) {
        log::info("plugins", "o plugin respondeu com erro", {{"status", reply->status}});
        co_return lib::fail("plugin_fora_do_ar");
    }
    if (reply->body.size() > limite || !is_utf8(reply->body)) co_return lib::fail("manifesto_invalido");
    co_return std::move(reply->body);
}

awaitable<lib::Outcome<ManifestoDoPlugin>> manifesto_do_site(std::string id, lib::WebUrl base) {
    ZEL_CO_TRY(const Cliente site, cliente());
    auto address = lib::resolve_web_url(base, "zel-plugin.json");
    if (!address) co_return lib::fail("plugin_url_invalida");
    ZEL_CO_TRY(auto text, co_await baixar(site, std::move(*address), LIMITE_DO_SITE));
    ZEL_CO_TRY(auto manifesto, ler_manifesto(text, id));
    ManifestoDoPlugin out{manifesto.id, manifesto.ponte, std::nullopt, std::move(manifesto.motor)};
    if (manifesto.icone) {
        // A foreign or unresolvable address is no icon, without a word; anything else that
        // goes wrong with the icon is told once.
        if (auto icon_url = url_do_icone(base, *manifesto.icone)) {
            auto svg = co_await baixar(site, std::move(*icon_url), LIMITE_DO_SITE);
            if (svg) out.icone = svg_em_data_url(*svg);
            if (!out.icone) log::info("plugins", "o ícone do plugin não veio como SVG", {{"plugin", id}});
        }
    }
    co_return out;
}

} // namespace zel::plugins
