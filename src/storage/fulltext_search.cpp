// Full-text searches over the index the triggers keep: chats, the notebook with the
// meetings' notes and their whiteboards, and the sources of the chat's answers.
//
// Each search runs the match once to rank and once to cut snippets for the rows it
// returns. The kinds it wants are a range of document ids (busca::faixa_do_tipo), so the
// index skips the others before anything is ranked, and it ranks its newest matches only
// (RankingLimits::candidates). Rows come back best first by bm25.
//
// A word of the match expression is a prefix ("orçamento"*). For the index, a prefix
// stands for every token that starts with it, and it gathers all of their documents before
// returning the first: a very common word costs every document that holds it. So a word
// that the vocabulary shows to be common is spelled out as the tokens it stands for
// ("orcamento" OR "orcamentos"), which the index walks newest first and stops, and the
// rank is the same bm25 with the vocabulary's document counts (grouped_bm25).
#include "storage/search.hpp"

#include "storage/schema.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace zel::storage {

namespace {

struct Candidato {
    std::int64_t rowid;
    double nota; // bm25: lower is better
};

// How a search runs its match expression: as given, or spelled out in tokens.
struct Plano {
    bool nada = false;     // a word stands for no token at all: nothing matches
    std::string expressao; // for MATCH
    bool agrupado = false; // ranked by grouped_bm25 with the two lists below
    Blob grupo_da_frase;   // int32 per phrase of `expressao`
    Blob documentos;       // int64 per group: documents that hold a token of the group
};

template <class T>
void anexar(Blob& blob, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    blob.insert(blob.end(), p, p + sizeof value);
}

// The words of a match expression as busca::filtro_fts writes it ("a"* "b"*); none for any
// other form.
std::optional<std::vector<std::string>> palavras_do_filtro(std::string_view expressao) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < expressao.size()) {
        if (!out.empty()) {
            if (expressao[i] != ' ') return std::nullopt;
            ++i;
        }
        if (i >= expressao.size() || expressao[i] != '"') return std::nullopt;
        const auto fim = expressao.find('"', i + 1);
        if (fim == std::string_view::npos || fim + 1 >= expressao.size() || expressao[fim + 1] != '*') return std::nullopt;
        out.emplace_back(expressao.substr(i + 1, fim - i - 1));
        i = fim + 2;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

Plano planejar(Conn& c, std::string_view expressao, std::string_view vocabulario, std::int64_t exata_ate) {
    Plano tal_qual{false, std::string(expressao), false, {}, {}};
    auto palavras = palavras_do_filtro(expressao);
    if (!palavras) return tal_qual;
    constexpr std::int64_t MAIS_TOKENS = 1000; // a word that stands for more runs as given
    auto tokens_de = c.prepare("SELECT value FROM json_each(index_tokens(?1))");
    auto do_prefixo = c.prepare("SELECT term, documents FROM " + std::string(vocabulario) +
                                " WHERE term >= ?1 AND term < ?2 AND documents > 0 ORDER BY term LIMIT ?3");
    Plano plano;
    plano.agrupado = true;
    std::int64_t mais_comum = 0;
    std::int32_t grupo = 0;
    for (const auto& palavra : *palavras) {
        std::vector<std::string> tokens;
        tokens_de.reset().bind(1, palavra);
        while (tokens_de.step()) tokens.push_back(tokens_de.text(0));
        if (tokens.size() != 1) return tal_qual; // not one token: the index reads it as a phrase
        // Every token of the vocabulary that starts with it, as the index's prefix match does.
        do_prefixo.reset().bind(1, tokens[0]).bind(2, tokens[0] + "\xff").bind(3, MAIS_TOKENS + 1);
        std::string alternativas;
        std::int64_t documentos = 0;
        std::int64_t quantos = 0;
        while (do_prefixo.step()) {
            alternativas += alternativas.empty() ? "\"" : " OR \"";
            alternativas += do_prefixo.text(0);
            alternativas += '"';
            documentos += do_prefixo.int64(1);
            anexar(plano.grupo_da_frase, grupo);
            ++quantos;
        }
        if (quantos == 0) return Plano{true, {}, false, {}, {}};
        if (quantos > MAIS_TOKENS) return tal_qual;
        if (!plano.expressao.empty()) plano.expressao += " AND ";
        plano.expressao += "(" + alternativas + ")";
        anexar(plano.documentos, documentos);
        mais_comum = std::max(mais_comum, documentos);
        ++grupo;
    }
    // Words this rare cost little as prefixes: the expression runs as given.
    if (mais_comum <= exata_ate) return tal_qual;
    return plano;
}

// The kind code of a document id.
std::int64_t codigo_de(std::int64_t rowid) { return rowid / busca::FAIXA; }

std::string lista_json(const std::vector<Candidato>& escolhidos) {
    std::string out = "[";
    for (const auto& e : escolhidos) {
        if (out.size() > 1) out += ',';
        out += std::to_string(e.rowid);
    }
    return out + "]";
}

// The best `limite` matches of `tabela` among its newest `candidatos` matches with ids in
// [lo, hi] (and, when `codigos` is not empty, of those kinds), best first.
std::vector<Candidato> melhores(Conn& c, std::string_view tabela, const Plano& plano, std::int64_t lo,
                                std::int64_t hi, const std::vector<std::int64_t>& codigos, std::int64_t limite,
                                std::int64_t candidatos) {
    if (limite <= 0 || plano.nada) return {};
    const std::string t(tabela);
    std::string do_tipo = "1";
    if (!codigos.empty()) {
        do_tipo = "(rowid / " + std::to_string(busca::FAIXA) + ") IN (";
        for (std::size_t k = 0; k < codigos.size(); ++k) do_tipo += (k ? "," : "") + std::to_string(codigos[k]);
        do_tipo += ")";
    }
    const std::string nota = plano.agrupado ? "grouped_bm25(" + t + ", ?4, ?5)" : "bm25(" + t + ")";
    auto st = c.prepare("SELECT rowid, CASE WHEN " + do_tipo + " THEN " + nota + " END FROM " + t + " WHERE " + t +
                        " MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid DESC");
    st.bind(1, plano.expressao).bind(2, lo).bind(3, hi);
    if (plano.agrupado) st.bind(4, plano.grupo_da_frase).bind(5, plano.documentos);
    std::vector<Candidato> vistos;
    while (static_cast<std::int64_t>(vistos.size()) < candidatos && st.step()) {
        if (st.is_null(1)) continue;
        vistos.push_back({st.int64(0), st.real(1)});
    }
    const auto n = std::min<std::size_t>(vistos.size(), static_cast<std::size_t>(limite));
    std::partial_sort(vistos.begin(), vistos.begin() + static_cast<std::ptrdiff_t>(n), vistos.end(),
                      [](const Candidato& a, const Candidato& b) {
                          if (a.nota != b.nota) return a.nota < b.nota;
                          return a.rowid > b.rowid;
                      });
    vistos.resize(n);
    return vistos;
}

// The index's snippet of each chosen document (the text around the matched terms, each
// between U+0002 and U+0003, "…" at cuts, at most 12 tokens).
std::map<std::int64_t, std::string> trechos(Conn& c, const Plano& plano, const std::vector<Candidato>& escolhidos) {
    std::map<std::int64_t, std::string> out;
    if (escolhidos.empty()) return out;
    auto [menor, maior] = std::minmax_element(escolhidos.begin(), escolhidos.end(),
                                              [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
    // The snippet is cut only for the chosen rows: the rows in between are only stepped over.
    auto st = c.query("SELECT rowid, CASE WHEN rowid IN (SELECT value FROM json_each(?4))"
                      " THEN snippet(busca_documentos, 0, char(2), char(3), '…', 12) END"
                      " FROM busca_documentos WHERE busca_documentos MATCH ?1 AND rowid BETWEEN ?2 AND ?3",
                      plano.expressao, menor->rowid, maior->rowid, lista_json(escolhidos));
    while (st.step()) {
        if (!st.is_null(1)) out.emplace(st.int64(0), st.text(1));
    }
    return out;
}

// (reference, snippet) of the chosen documents, best first; rows without a reference are
// dropped, then only the first row of each reference is kept.
std::vector<SearchHit> um_por_referencia(const std::vector<Candidato>& escolhidos,
                                         const std::map<std::int64_t, std::string>& referencias,
                                         const std::map<std::int64_t, std::string>& snippets) {
    std::vector<SearchHit> out;
    std::unordered_set<std::string> vistas;
    for (const auto& e : escolhidos) {
        auto ref = referencias.find(e.rowid);
        auto snippet = snippets.find(e.rowid);
        if (ref == referencias.end() || snippet == snippets.end()) continue;
        if (ref->second.empty() || !vistas.insert(ref->second).second) continue;
        out.push_back({ref->second, snippet->second});
    }
    return out;
}

} // namespace

namespace busca {

std::vector<SearchHit> nos_chats(Conn& c, std::string_view expressao, std::int64_t limite, RankingLimits limites) {
    const auto [lo, hi] = faixa_do_tipo("chat_msg");
    const auto plano = planejar(c, expressao, "search_vocabulary", limites.exact_up_to);
    const auto escolhidos = melhores(c, "busca_documentos", plano, lo, hi, {}, limite, limites.candidates);
    std::map<std::int64_t, std::string> chats;
    // The message is joined by its row id (the reference is that id in decimal): joining on
    // the id cast to text would scan every message.
    auto st = c.query("SELECT i.id, m.chat_id FROM json_each(?1) e CROSS JOIN busca_ids i ON i.id = e.value"
                      " JOIN chat_messages m ON m.id = CAST(i.ref_id AS INTEGER) WHERE i.tipo = 'chat_msg'",
                      lista_json(escolhidos));
    while (st.step()) chats.emplace(st.int64(0), st.text(1));
    return um_por_referencia(escolhidos, chats, trechos(c, plano, escolhidos));
}

std::vector<SearchHit> no_caderno(Conn& c, std::string_view expressao, std::int64_t limite, RankingLimits limites) {
    // The six kinds of the notebook are the ranges 1 to 6, side by side.
    const auto lo = faixa_do_tipo("notebook").first;
    const auto hi = faixa_do_tipo("lousa_shared").second;
    const auto plano = planejar(c, expressao, "search_vocabulary", limites.exact_up_to);
    const auto escolhidos = melhores(c, "busca_documentos", plano, lo, hi, {}, limite, limites.candidates);
    std::map<std::int64_t, std::string> referencias;
    auto st = c.query(
        "SELECT i.id, CASE i.tipo WHEN 'notebook' THEN i.ref_id "
        "WHEN 'notes' THEN 'privada:' || i.ref_id WHEN 'shared' THEN 'compartilhada:' || i.ref_id "
        "WHEN 'lousa_notebook' THEN w.owner_id WHEN 'lousa_notes' THEN 'privada:' || w.owner_id "
        "WHEN 'lousa_shared' THEN 'compartilhada:' || w.owner_id END "
        "FROM json_each(?1) e CROSS JOIN busca_ids i ON i.id = e.value LEFT JOIN whiteboard_snapshots w "
        "ON i.tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND w.id = i.ref_id "
        "WHERE i.tipo IN ('notebook', 'lousa_notebook', 'notes', 'lousa_notes', 'shared', 'lousa_shared')",
        lista_json(escolhidos));
    while (st.step()) referencias.emplace(st.int64(0), st.is_null(1) ? std::string() : st.text(1));
    return um_por_referencia(escolhidos, referencias, trechos(c, plano, escolhidos));
}

SearchHits fontes(Conn& c, std::string_view expressao, std::int64_t limite_transcricao, std::int64_t limite_documentos,
                  const std::vector<std::string>& tipos, RankingLimits limites) {
    SearchHits out;
    if (limite_transcricao > 0) {
        const auto plano = planejar(c, expressao, "search_vocabulary_transcript", limites.exact_up_to);
        const auto escolhidos =
            melhores(c, "busca_transcricao", plano, INT64_MIN, INT64_MAX, {}, limite_transcricao, limites.candidates);
        std::map<std::int64_t, std::string> reunioes;
        auto st = c.query("SELECT s.id, s.meeting_id FROM json_each(?1) e"
                          " CROSS JOIN transcript_segments s ON s.id = e.value",
                          lista_json(escolhidos));
        while (st.step()) reunioes.emplace(st.int64(0), st.text(1));
        for (const auto& e : escolhidos) {
            if (auto r = reunioes.find(e.rowid); r != reunioes.end()) out.transcript.emplace_back(e.rowid, r->second);
        }
    }
    if (limite_documentos > 0 && !tipos.empty()) {
        std::vector<std::int64_t> codigos;
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (const auto& tipo : tipos) {
            const auto [a, b] = faixa_do_tipo(tipo);
            codigos.push_back(codigo_de(a));
            lo = std::min(lo, a);
            hi = std::max(hi, b);
        }
        const auto plano = planejar(c, expressao, "search_vocabulary", limites.exact_up_to);
        const auto escolhidos =
            melhores(c, "busca_documentos", plano, lo, hi, codigos, limite_documentos, limites.candidates);
        std::map<std::int64_t, std::pair<std::string, std::string>> documentos;
        auto st = c.query("SELECT i.id, i.tipo, i.ref_id FROM json_each(?1) e CROSS JOIN busca_ids i ON i.id = e.value",
                          lista_json(escolhidos));
        while (st.step()) documentos.emplace(st.int64(0), std::pair{st.text(1), st.text(2)});
        for (const auto& e : escolhidos) {
            auto d = documentos.find(e.rowid);
            if (d == documentos.end()) continue;
            if (std::find(tipos.begin(), tipos.end(), d->second.first) == tipos.end()) continue;
            out.documents.push_back(d->second);
        }
    }
    return out;
}

} // namespace busca

Result<std::vector<SearchHit>> Search::chat_search(std::string_view expressao, std::int64_t limite) {
    const auto limites = limits_;
    return read([&](Conn& c) { return busca::nos_chats(c, expressao, limite, limites); });
}

Result<std::vector<SearchHit>> Search::notebook_search(std::string_view expressao, std::int64_t limite) {
    const auto limites = limits_;
    return read([&](Conn& c) { return busca::no_caderno(c, expressao, limite, limites); });
}

Result<SearchHits> Search::search_hits(std::string_view expressao, std::int64_t limite_transcricao,
                                       std::int64_t limite_documentos, const std::vector<std::string>& tipos) {
    const auto limites = limits_;
    // Both searches see one state of the database.
    return read([&](Conn& c) {
        return busca::fontes(c, expressao, limite_transcricao, limite_documentos, tipos, limites);
    });
}

} // namespace zel::storage
