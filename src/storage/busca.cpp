// Full-text searches over the index the triggers keep: chats, the notebook with the
// meetings' notes and their whiteboards, and the sources of the chat's answers.
#include "storage/busca.hpp"

#include <unordered_set>

namespace zel::storage {

namespace {

// Best row first; keeps the first row of each reference and drops empty references.
std::vector<SearchHit> um_por_referencia(Statement& st) {
    std::vector<SearchHit> out;
    std::unordered_set<std::string> vistas;
    while (st.step()) {
        auto ref = st.is_null(0) ? std::string() : st.text(0);
        if (ref.empty() || !vistas.insert(ref).second) continue;
        out.push_back({std::move(ref), st.text(1)});
    }
    return out;
}

} // namespace

Result<std::vector<SearchHit>> Search::chat_search(std::string_view expressao, std::int64_t limite) {
    // The message is joined by its row id (the reference is that id in decimal): joining on
    // the id cast to text would scan every message for every match.
    return read([&](Conn& c) {
        auto st = c.query("SELECT m.chat_id, snippet(busca_documentos, 0, char(2), char(3), '…', 12) "
                          "FROM busca_documentos d "
                          "JOIN busca_ids i ON i.id = d.rowid AND i.tipo = 'chat_msg' "
                          "JOIN chat_messages m ON m.id = CAST(i.ref_id AS INTEGER) "
                          "WHERE busca_documentos MATCH ?1 ORDER BY bm25(busca_documentos) LIMIT ?2",
                          expressao, limite);
        std::vector<SearchHit> out;
        std::unordered_set<std::string> vistas;
        while (st.step()) {
            auto chat = st.text(0);
            if (!vistas.insert(chat).second) continue;
            out.push_back({std::move(chat), st.text(1)});
        }
        return out;
    });
}

Result<std::vector<SearchHit>> Search::notebook_search(std::string_view expressao, std::int64_t limite) {
    return read([&](Conn& c) {
        auto st = c.query(
            "SELECT CASE i.tipo WHEN 'notebook' THEN i.ref_id "
            "WHEN 'notes' THEN 'privada:' || i.ref_id WHEN 'shared' THEN 'compartilhada:' || i.ref_id "
            "WHEN 'lousa_notebook' THEN w.owner_id WHEN 'lousa_notes' THEN 'privada:' || w.owner_id "
            "WHEN 'lousa_shared' THEN 'compartilhada:' || w.owner_id END, "
            "snippet(busca_documentos, 0, char(2), char(3), '…', 12) "
            "FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid "
            "LEFT JOIN whiteboard_snapshots w ON i.tipo IN ('lousa_notebook', 'lousa_notes', 'lousa_shared') "
            "AND w.id = i.ref_id "
            "WHERE busca_documentos MATCH ?1 "
            "AND i.tipo IN ('notebook', 'lousa_notebook', 'notes', 'lousa_notes', 'shared', 'lousa_shared') "
            "ORDER BY bm25(busca_documentos) LIMIT ?2",
            expressao, limite);
        return um_por_referencia(st);
    });
}

Result<SearchHits> Search::search_hits(std::string_view expressao, std::int64_t limite_transcricao,
                                      std::int64_t limite_documentos, const std::vector<std::string>& tipos) {
    return read([&](Conn& c) {
        SearchHits out;
        if (limite_transcricao > 0) {
            auto st = c.query("SELECT t.rowid, s.meeting_id FROM busca_transcricao t "
                              "JOIN transcript_segments s ON s.id = t.rowid "
                              "WHERE busca_transcricao MATCH ?1 ORDER BY bm25(busca_transcricao) LIMIT ?2",
                              expressao, limite_transcricao);
            while (st.step()) out.transcript.emplace_back(st.int64(0), st.text(1));
        }
        if (limite_documentos > 0 && !tipos.empty()) {
            std::string marcadores;
            for (std::size_t k = 0; k < tipos.size(); ++k) {
                if (k > 0) marcadores += ", ";
                marcadores += "?" + std::to_string(k + 3);
            }
            auto st = c.prepare("SELECT i.tipo, i.ref_id FROM busca_documentos d JOIN busca_ids i ON i.id = d.rowid "
                                "WHERE busca_documentos MATCH ?1 AND i.tipo IN (" +
                                marcadores + ") ORDER BY bm25(busca_documentos) LIMIT ?2");
            st.bind(1, expressao);
            st.bind(2, limite_documentos);
            for (std::size_t k = 0; k < tipos.size(); ++k) st.bind(static_cast<int>(k + 3), tipos[k]);
            while (st.step()) out.documents.emplace_back(st.text(0), st.text(1));
        }
        return out;
    });
}

} // namespace zel::storage
