#pragma once
// The indexes the meeting search, the meeting list and the folder counts read, kept by
// the database's own triggers. Internal to src/storage.
//
// Text. Every meeting (its title as stored, and its title, notes and shared notes
// lower-cased and folded as `sem_acento` does) and every transcript segment (folded) is in
// an FTS5 trigram index, each text followed by two spaces. A word of three characters or
// more is found through its trigrams. A word of one or two characters is the start of a
// trigram of every text that holds it (the two spaces see to that at the end of a text):
// the list of every trigram in the index (`search_trigrams`) spells it out as the
// trigrams it can start. The candidates are then tested with the same LIKE the scan used,
// so the index only ever narrows the rows the test runs on.
//
// Order. An index row's rowid is a sort key that follows its meeting's start: every key
// of a meeting that started at `s` is at least `key_floor(s)`, and keys grow with the
// start. Walking the index by descending key meets the meetings newest first, and a walk
// can stop as soon as a key falls below the floor of the oldest meeting it still needs.
//
// Counts. `meeting_tallies` holds the number of meetings of each (project, group) pair,
// so the folder counts read a few rows instead of every meeting.
#include "storage/sqlite.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage::meeting_index {

// Creates the index tables if missing and (re)creates their triggers. Open sequence,
// after the tables the triggers watch exist.
void create(Conn& conn);

// Fills the index tables and the tallies from the meetings and segments already stored
// (replacing what they held). Runs inside the caller's transaction.
void fill(Conn& conn);

// The lowest sort key of a row whose meeting started at `started_at_ms`.
std::int64_t key_floor(std::int64_t started_at_ms);

// The words of one or two characters among `literals`, as the trigram list sees them.
struct ShortWords {
    // One of them is in no indexed text at all: nothing can match.
    bool absent = false;
    // For each other one, the trigrams it can start (a word that starts very many is left
    // out: it would narrow little).
    std::vector<std::vector<std::string>> trigrams;
};
ShortWords short_words(Conn& conn, const std::vector<std::string>& literals);

// The FTS5 expression that finds the rows whose `column` holds every literal of three
// characters or more (as substrings, letter case folded) and, for each list of
// `short_words`, one of its trigrams; none when there is neither, and the index cannot
// narrow the search. An empty `column` means every column (the segment index has one,
// and takes no column filter).
std::optional<std::string> trigram_match(const std::vector<std::string>& literals, std::string_view column,
                                         const ShortWords& short_words = {});

// The match of `trigram_match` for the titles, narrowed for a walk from the newest meeting:
// each word keeps only its trigram that the fewest of the newest titles hold, and a word whose
// rarest trigram is in nearly every title keeps none. Every candidate is tested for every word
// anyway, so fewer trigrams only let more rows through; but each trigram the index must
// intersect costs a look-up in its list at every candidate, and a common one (a word of
// nearly every title) costs more than the rows it would turn away. None when no word narrows.
std::optional<std::string> narrow_title_match(Conn& conn, const std::vector<std::string>& literals,
                                              const ShortWords& short_words = {});

// The walk of one meeting column through the index, newest key first: (sort key, id,
// title, started_at_ms, project_id, the column, whether every word passed). ?1 is the
// match expression, ?2… the LIKE patterns of the words over `sem_acento` of the column.
std::string meeting_walk_sql(std::string_view column, std::size_t words);
// The same over transcript segments: (sort key, meeting id, title, started_at_ms,
// project_id, segment text, whether every word passed).
std::string segment_walk_sql(std::size_t words);

// Keeps the `wanted` newest rows (start time descending, then id descending) seen while
// walking an index by descending sort key, and says when the walk may stop. `Row` has
// `started_at_ms` and `id`.
template <class Row>
class NewestFirst {
public:
    explicit NewestFirst(std::size_t wanted) : wanted_(wanted) {}

    // Whether a row at this sort key (and every later one) can no longer be among the
    // wanted newest rows.
    bool done_before(std::int64_t sort_key) const {
        return wanted_ == 0 || (kept_.size() >= wanted_ && sort_key < key_floor(kept_.front().started_at_ms));
    }
    void add(Row row) {
        if (wanted_ == 0) return;
        if (kept_.size() == wanted_) {
            if (!newer(row, kept_.front())) return;
            std::pop_heap(kept_.begin(), kept_.end(), newer);
            kept_.pop_back();
        }
        kept_.push_back(std::move(row));
        std::push_heap(kept_.begin(), kept_.end(), newer);
    }
    // The wanted rows, newest first.
    std::vector<Row> take() {
        std::sort(kept_.begin(), kept_.end(), newer);
        return std::move(kept_);
    }

private:
    static bool newer(const Row& a, const Row& b) {
        if (a.started_at_ms != b.started_at_ms) return a.started_at_ms > b.started_at_ms;
        return a.id > b.id;
    }

    std::size_t wanted_;
    std::vector<Row> kept_; // a heap whose front is the oldest row kept
};

} // namespace zel::storage::meeting_index
