#pragma once
// The store's searches: the meeting search of the search palette (every typed word a
// substring of one title, note, shared note or transcript segment, without regard to case
// or accents), and the full-text searches of the chat column, the notebook and the chat's
// sources. A match expression comes from `fulltext::match_expression` (storage/text.hpp).
#include "storage/database.hpp"
#include "storage/documents.hpp"
#include "storage/meeting_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {

namespace fulltext {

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
std::vector<SearchHit> search_notebook(Conn& c, std::string_view expression, std::int64_t limit, RankingLimits limits);
std::vector<SearchHit> search_chats(Conn& c, std::string_view expression, std::int64_t limit, RankingLimits limits);
SearchHits search_sources(Conn& c, std::string_view expression, std::int64_t transcript_limit, std::int64_t document_limit,
                          const std::vector<std::string>& kinds, RankingLimits limits);

} // namespace fulltext

class Search : public virtual Database {
public:
    using RankingLimits = fulltext::RankingLimits;
    // (Settable for tests and benchmarks.)
    void set_ranking_limits(RankingLimits limits) { limits_ = limits; }

    Result<std::vector<MeetingHit>> search_meetings(const std::string& query, std::uint32_t limit);
    Result<std::vector<SearchHit>> chat_search(std::string_view expression, std::int64_t limit);
    Result<std::vector<SearchHit>> notebook_search(std::string_view expression, std::int64_t limit);
    Result<SearchHits> search_hits(std::string_view expression, std::int64_t transcript_limit,
                                   std::int64_t document_limit, const std::vector<std::string>& kinds);

protected:
    Search() = default;

private:
    RankingLimits limits_;
};

} // namespace zel::storage
