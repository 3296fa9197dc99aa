// Full-text searches over the index the triggers keep: chats, the notebook with the
// meetings' notes and their whiteboards, and the sources of the chat's answers.
//
// Each search runs the match once to rank and once to cut snippets, whatever the number
// of documents: the kinds it wants are a range of document ids (busca::faixa_do_tipo), so
// the index skips the others before anything is ranked, and a very common term is ranked
// over its newest CANDIDATOS matches only. Rows come back best first by bm25, as the
// statements of the index ranked them.
#include "storage/busca.hpp"

#include "storage/schema.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

namespace zel::storage {

namespace {

// How many matches a search ranks at most: the newest ones (highest ids). Ranking costs
// per match; a term found in most documents would otherwise rank them all.
constexpr std::int64_t CANDIDATOS = 10'000;

struct Candidato {
    std::int64_t rowid;
    double nota; // bm25: lower is better
};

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

// The best `limite` matches of `tabela` among its newest CANDIDATOS matches with ids in
// [lo, hi] (and, when `codigos` is not empty, of those kinds), best first.
std::vector<Candidato> melhores(Conn& c, std::string_view tabela, std::string_view expressao, std::int64_t lo,
                                std::int64_t hi, const std::vector<std::int64_t>& codigos, std::int64_t limite) {
    if (limite <= 0) return {};
    const std::string t(tabela);
    std::string do_tipo = "1";
    if (!codigos.empty()) {
        do_tipo = "(rowid / " + std::to_string(busca::FAIXA) + ") IN (";
        for (std::size_t k = 0; k < codigos.size(); ++k) do_tipo += (k ? "," : "") + std::to_string(codigos[k]);
        do_tipo += ")";
    }
    auto st = c.query("SELECT rowid, CASE WHEN " + do_tipo + " THEN bm25(" + t + ") END FROM " + t + " WHERE " + t +
                          " MATCH ?1 AND rowid BETWEEN ?2 AND ?3 ORDER BY rowid DESC",
                      expressao, lo, hi);
    std::vector<Candidato> vistos;
    while (st.step() && static_cast<std::int64_t>(vistos.size()) < CANDIDATOS) {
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
std::map<std::int64_t, std::string> trechos(Conn& c, std::string_view expressao,
                                            const std::vector<Candidato>& escolhidos) {
    std::map<std::int64_t, std::string> out;
    if (escolhidos.empty()) return out;
    auto [menor, maior] = std::minmax_element(escolhidos.begin(), escolhidos.end(),
                                              [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
    // The snippet is cut only for the chosen rows: the rows in between are only stepped over.
    auto st = c.query("SELECT rowid, CASE WHEN rowid IN (SELECT value FROM json_each(?4))"
                      " THEN snippet(busca_documentos, 0, char(2), char(3), '…', 12) END"
                      " FROM busca_documentos WHERE busca_documentos MATCH ?1 AND rowid BETWEEN ?2 AND ?3",
                      expressao, menor->rowid, maior->rowid, lista_json(escolhidos));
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

Result<std::vector<SearchHit>> Search::chat_search(std::string_view expressao, std::int64_t limite) {
    return read([&](Conn& c) {
        const auto [lo, hi] = busca::faixa_do_tipo("chat_msg");
        const auto escolhidos = melhores(c, "busca_documentos", expressao, lo, hi, {}, limite);
        std::map<std::int64_t, std::string> chats;
        // The message is joined by its row id (the reference is that id in decimal): joining
        // on the id cast to text would scan every message.
        auto st = c.query("SELECT i.id, m.chat_id FROM busca_ids i"
                          " JOIN chat_messages m ON m.id = CAST(i.ref_id AS INTEGER)"
                          " WHERE i.id IN (SELECT value FROM json_each(?1)) AND i.tipo = 'chat_msg'",
                          lista_json(escolhidos));
        while (st.step()) chats.emplace(st.int64(0), st.text(1));
        return um_por_referencia(escolhidos, chats, trechos(c, expressao, escolhidos));
    });
}

Result<std::vector<SearchHit>> Search::notebook_search(std::string_view expressao, std::int64_t limite) {
    return read([&](Conn& c) {
        // The six kinds of the notebook are the ranges 1 to 6, side by side.
        const auto lo = busca::faixa_do_tipo("notebook").first;
        const auto hi = busca::faixa_do_tipo("lousa_shared").second;
        const auto escolhidos = melhores(c, "busca_documentos", expressao, lo, hi, {}, limite);
        std::map<std::int64_t, std::string> referencias;
        auto st = c.query(
            "SELECT i.id, CASE i.tipo WHEN 'notebook' THEN i.ref_id "
            "WHEN 'notes' THEN 'privada:' || i.ref_id WHEN 'shared' THEN 'compartilhada:' || i.ref_id "
            "WHEN 'lousa_notebook' THEN w.owner_id WHEN 'lousa_notes' THEN 'privada:' || w.owner_id "
            "WHEN 'lousa_shared' THEN 'compartilhada:' || w.owner_id END "
            "FROM busca_ids i LEFT JOIN whiteboard_snapshots w "
            "ON i.tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') AND w.id = i.ref_id "
            "WHERE i.id IN (SELECT value FROM json_each(?1)) "
            "AND i.tipo IN ('notebook', 'lousa_notebook', 'notes', 'lousa_notes', 'shared', 'lousa_shared')",
            lista_json(escolhidos));
        while (st.step()) referencias.emplace(st.int64(0), st.is_null(1) ? std::string() : st.text(1));
        return um_por_referencia(escolhidos, referencias, trechos(c, expressao, escolhidos));
    });
}

Result<SearchHits> Search::search_hits(std::string_view expressao, std::int64_t limite_transcricao,
                                       std::int64_t limite_documentos, const std::vector<std::string>& tipos) {
    // Both searches see one state of the database.
    return read([&](Conn& c) {
        SearchHits out;
        if (limite_transcricao > 0) {
            const auto escolhidos = melhores(c, "busca_transcricao", expressao, INT64_MIN, INT64_MAX, {},
                                             limite_transcricao);
            std::map<std::int64_t, std::string> reunioes;
            auto st = c.query("SELECT id, meeting_id FROM transcript_segments"
                              " WHERE id IN (SELECT value FROM json_each(?1))",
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
                const auto [a, b] = busca::faixa_do_tipo(tipo);
                codigos.push_back(codigo_de(a));
                lo = std::min(lo, a);
                hi = std::max(hi, b);
            }
            const auto escolhidos = melhores(c, "busca_documentos", expressao, lo, hi, codigos, limite_documentos);
            std::map<std::int64_t, std::pair<std::string, std::string>> documentos;
            auto st = c.query("SELECT id, tipo, ref_id FROM busca_ids WHERE id IN (SELECT value FROM json_each(?1))",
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
    });
}

} // namespace zel::storage
