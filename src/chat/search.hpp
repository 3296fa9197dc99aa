#pragma once
// The search for the AI: passages of the user's own meetings and notes that fit a chat
// message. The question (and the chat's previous question) becomes one full-text query over
// the store's index; transcript hits become a few lines around each hit, note hits their best
// paragraphs, whiteboard hits their text and picture; each excerpt is labelled for the AI,
// the whole kept within a byte budget and numbered. Reads the store only (blocking calls).
#include "domain/records.hpp"
#include "storage/documents.hpp"
#include "storage/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::chat::search {

// One excerpt found for the AI. The first six fields are the source stored with the answer.
struct Excerpt {
    std::uint64_t n = 0;
    std::string kind; // "transcript", "notes", "shared", "notebook", "lousa_notes", "lousa_shared", "lousa_notebook"
    std::string ref_id; // the meeting id, or the notebook note's id
    std::string title;  // as stored, possibly empty
    std::int64_t at_ms = 0; // the meeting's start, or the notebook note's last change
    std::optional<std::int64_t> offset_ms; // transcripts: the first segment's time
    std::string label;                     // the heading shown to the AI
    std::string text;
    std::optional<storage::Blob> image; // whiteboards: their PNG picture
    storage::ChatSource source() const { return {n, kind, ref_id, title, at_ms, offset_ms}; }
};

// The bounds of one search.
inline constexpr std::size_t MAX_QUERY_WORDS = 12;
inline constexpr std::int64_t TRANSCRIPT_HITS = 24;
inline constexpr std::int64_t DOCUMENT_HITS = 10;
inline constexpr std::size_t MAX_TRANSCRIPT_EXCERPTS = 8;
inline constexpr std::size_t MAX_DOCUMENT_EXCERPTS = 8;
inline constexpr std::size_t SEGMENTS_AROUND = 3;
inline constexpr std::size_t MAX_EXCERPT_CHARS = 2'400;
inline constexpr std::size_t UNSCORED_NOTE_CHARS = 600;
inline constexpr std::size_t MAX_TOTAL_BYTES = 48'000;

// Unicode lower case, then the store's accent fold.
std::string normalize(std::string_view text);
// The words of a text: normalised runs of letters and digits, 3 characters or more (2 when
// all are digits 0–9), stop words left out, each once, in order of first appearance.
std::vector<std::string> query_words(std::string_view text);
// The full-text query of the question and the previous question: their first 12 distinct
// words as quoted prefix terms joined by " OR "; none without a word.
std::optional<std::string> search_query(std::string_view question, const std::optional<std::string>& previous);
// The transcript windows (first and last index) around the hit segments found in the
// transcript, 3 segments each side, sorted and merged when they overlap or touch.
std::vector<std::pair<std::size_t, std::size_t>> windows(const std::vector<std::int64_t>& hits,
                                                         const std::vector<domain::TranscriptSegment>& transcript);
// The 2 paragraphs that hold the most scoring words (substrings of the normalised paragraph,
// each occurrence in the list counted), in their order, joined by "\n…\n" and cut; the first
// 600 characters of the note when none holds any.
std::string best_paragraphs(std::string_view text, const std::vector<std::string>& scoring);
// The first 2,400 characters, then "…" when there were more.
std::string cut(std::string_view text);
// "dd/mm/yyyy" of the UTC day of a time in ms since the epoch.
std::string data_utc(std::int64_t ms);
// "mm:ss", or "hh:mm:ss" from one hour; negative offsets as 0.
std::string time_label(std::int64_t offset_ms);

// One document hit (its index kind and reference) as an excerpt: a meeting's note, a notebook
// note, or a whiteboard still shown by its note; none when it yields nothing.
storage::Result<std::optional<Excerpt>> excerpt_of_document(storage::Store& store, const std::string& kind,
                                                    const std::string& ref_id,
                                                    const std::vector<std::string>& scoring);

// The excerpts for a message, in result order. `kinds`: any of "notes", "shared", "notebook",
// "transcript". An empty list when the texts hold no word (the store is not touched) or
// nothing fits; a store failure other than a missing meeting, note or whiteboard fails.
storage::Result<std::vector<Excerpt>> search(storage::Store& store, std::string_view question,
                                            const std::optional<std::string>& previous,
                                            const std::vector<std::string>& kinds);

} // namespace zel::chat::search
