/*
 * Carries out a plug-in's reading, saving and granting of notes on top of the store. Each function
 * tests its arguments first and calls the store only when all of them pass, then turns the store's
 * records into the plug-in's own types. Store errors go through one helper that logs the detail
 * and answers with a plain code.
 */
#include "plugins/anotacoes.hpp"

#include "lib/log.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "lib/uuid.hpp"
#include "storage/store.hpp"

namespace zel::plugins::anotacoes {

namespace {

constexpr std::size_t MAX_NOTAS = 20;
// In bytes, unlike the limits for folder names, titles and texts, which count characters.
constexpr std::size_t MAX_ID = 100;
constexpr std::size_t MAX_PASTAS = 5;
constexpr std::size_t MAX_NOME_DE_PASTA = 120;
constexpr std::size_t MAX_TITULO = 300;
constexpr std::size_t MAX_TEXTO = 1'048'576;

lib::ErrorCode falhou(storage::StorageError e) {
    log::warn("plugins", "as anotações do plugin não responderam", {{"error", storage::text(e)}});
    return lib::fail("interno");
}

bool id_de_nota_valido(std::string_view id) { return !id.empty() && id.size() <= MAX_ID; }

// Unicode scalar values, counted without decoding more than `limit` + 1 of them.
bool at_most_chars(std::string_view text, std::size_t limit) {
    // A character takes at least one byte, so a text with no more bytes than the limit passes
    // without decoding.
    if (text.size() <= limit) return true;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        // Bytes remain after `limit` characters, so there is at least one too many: "abc" with
        // limit 2 stops here at "c".
        if (count == limit) return false;
        (void)lib::utf8::next_char(text, i);
    }
    return true;
}

// Judged without the surrounding white space, so a name of spaces alone is refused.
bool nome_de_pasta_valido(std::string_view nome) {
    auto aparado = lib::trim(nome);
    return !aparado.empty() && at_most_chars(aparado, MAX_NOME_DE_PASTA) && aparado.find('/') == std::string_view::npos;
}

} // namespace

lib::Outcome<std::optional<NotaDoPlugin>> ler(storage::Store& store, std::string_view plugin, std::string_view nota) {
    if (!id_de_nota_valido(nota)) return lib::fail("parametro_invalido");
    auto found = store.plugin_nota_ler(plugin, nota);
    if (!found) return falhou(found.error());
    // The store answered but gave no note: a success holding nothing, not an error.
    if (!*found) return std::optional<NotaDoPlugin>();
    const auto& n = **found;
    return std::optional<NotaDoPlugin>(NotaDoPlugin{n.id, n.title, n.body, n.updated_at_ms});
}

lib::Outcome<std::string> salvar(storage::Store& store, std::string_view plugin, const std::optional<std::string>& nota,
                                 const std::vector<std::string>& pasta, std::string_view titulo, std::string_view texto) {
    // An empty path is refused even when `nota` is given.
    bool ok = !pasta.empty() && pasta.size() <= MAX_PASTAS;
    for (const auto& nome : pasta) ok = ok && nome_de_pasta_valido(nome);
    ok = ok && !lib::blank(titulo) && at_most_chars(titulo, MAX_TITULO) && at_most_chars(texto, MAX_TEXTO);
    ok = ok && (!nota || id_de_nota_valido(*nota));
    if (!ok) return lib::fail("parametro_invalido");
    const std::string nova = lib::new_uuid();
    auto saved = store.plugin_nota_salvar(plugin, pasta, titulo, texto, nota, nova, [] { return lib::new_uuid(); });
    if (!saved) return falhou(saved.error());
    return std::move(saved->id);
}

lib::Outcome<std::vector<ReferenciaDeNota>> conceder(storage::Store& store, std::string_view plugin,
                                                      const std::vector<std::string>& notas) {
    if (notas.size() > MAX_NOTAS) return lib::fail("parametro_invalido");
    // One bad id refuses the whole request before the store is touched.
    for (const auto& id : notas)
        if (!id_de_nota_valido(id)) return lib::fail("parametro_invalido");
    auto granted = store.plugin_nota_conceder(plugin, notas);
    if (!granted) return falhou(granted.error());
    std::vector<ReferenciaDeNota> out;
    out.reserve(granted->size());
    for (auto& g : *granted) out.push_back({std::move(g.id), std::move(g.title)});
    return out;
}

} // namespace zel::plugins::anotacoes
