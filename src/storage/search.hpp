#pragma once
// The store's searches: the meeting search of the search palette (every typed word a
// substring of one title, note, shared note or transcript segment, without regard to case
// or accents), and the full-text searches of the chat column, the notebook and the chat's
// sources. A match expression comes from `busca::filtro_fts` (storage/texto.hpp).
#include "storage/database.hpp"
#include "storage/documentos.hpp"
#include "storage/meeting_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

namespace busca {

// How much a full-text search ranks. A word standing for more documents than `exact_up_to`
// is looked up by the tokens it stands for, and every search ranks its newest `candidates`
// matches at most.
struct RankingLimits {
    std::int64_t exact_up_to = 5'000;
    std::int64_t candidates = 5'000;
};

// The full-text searches themselves, on a connection the caller holds: the store runs them
// in one read transaction of a reader connection (the benchmarks, beside it, on a plain
// connection). What they answer is said at `Search` below.
std::vector<SearchHit> no_caderno(Conn& c, std::string_view expressao, std::int64_t limite, RankingLimits limites);
std::vector<SearchHit> nos_chats(Conn& c, std::string_view expressao, std::int64_t limite, RankingLimits limites);
SearchHits fontes(Conn& c, std::string_view expressao, std::int64_t limite_transcricao, std::int64_t limite_documentos,
                  const std::vector<std::string>& tipos, RankingLimits limites);

} // namespace busca

class Search : public virtual Database {
public:
    using RankingLimits = busca::RankingLimits;
    // (Settable for tests and benchmarks.)
    void set_ranking_limits(RankingLimits limits) { limits_ = limits; }

    Result<std::vector<MeetingHit>> search_meetings(const std::string& query, std::uint32_t limit);
    Result<std::vector<SearchHit>> chat_search(std::string_view expressao, std::int64_t limite);
    Result<std::vector<SearchHit>> notebook_search(std::string_view expressao, std::int64_t limite);
    Result<SearchHits> search_hits(std::string_view expressao, std::int64_t limite_transcricao,
                                   std::int64_t limite_documentos, const std::vector<std::string>& tipos);

protected:
    Search() = default;

private:
    RankingLimits limits_;
};

} // namespace zel::storage
