#pragma once
// The schema routines of the open sequence and the helpers other store files share:
// table creators, column migrations, the speaker-label migration, the orphan clean-up,
// the search index set-up and the small chat / plug-in note routines. Every routine
// throws `SqliteError` on failure; `Store::open` turns that into `StorageError::Open`,
// an operation's `with_conn` / `transaction` into `StorageError::Query`.
#include "storage/sqlite.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zel::storage {

// The tables whose rows belong to one meeting through `meeting_id`, in the order in
// which the orphan clean-up and the deletion of meetings go through them.
inline constexpr std::array<std::string_view, 9> MEETING_TABLES = {
    "transcript_segments", "meeting_messages", "meeting_guests", "meeting_speakers", "meeting_voice_hints",
    "meeting_recaps",      "meeting_tips",     "stt_sessions",   "sync_queue",
};

// The meeting columns in the order the meeting row reader expects them.
inline constexpr std::string_view MEETING_COLUMNS =
    "id, title, started_at_ms, notes, enhanced_notes, enhanced_at_ms, attendees, calendar_event_id, "
    "project_id, meeting_type_id, present_people, shared_notes, group_id";

// Registers the SQL functions `sem_acento`, `search_fold`, `index_tokens`,
// `index_trigrams` and the index rank `grouped_bm25` on the connection.
void register_sql_functions(Conn& conn);
// The three of them that reach into the full-text indexes (index_functions.cpp).
void register_index_functions(Conn& conn);
// Adds `sign` to `counts[token]` for every distinct token (as `index_tokens` makes them) of
// each text the statement's first column yields: how many of those texts hold each token.
// Whenever `counts` reaches `most` tokens it is handed to `spill`, which empties it, so the
// counting holds a bounded number of tokens however many texts there are.
void count_documents_per_token(Conn& conn, Statement& texts, std::int64_t sign,
                               std::unordered_map<std::string, std::int64_t>& counts, std::size_t most,
                               const std::function<void(std::unordered_map<std::string, std::int64_t>&)>& spill);

// Step 5 of the open sequence: the core schema and the upload-queue triggers.
void create_core_schema(Conn& conn);
// Drops the upload-queue triggers an older version may have defined differently.
void drop_old_triggers(Conn& conn);

// Adds the column (table, column and type are the store's own constants) when missing.
void ensure_column(Conn& conn, std::string_view table, std::string_view column, std::string_view type);
// Step 6: the column migrations, in their order.
void migrate_columns(Conn& conn);
// Step 7: makes `meeting_groups.project_id` nullable in databases where it is not.
void rebuild_groups_table(Conn& conn);
// Speaker names of imported transcripts become voice labels (for one meeting, or every
// meeting that needs it). Runs inside the caller's transaction; returns the number of
// segments relabelled.
std::int64_t migrate_speaker_labels(Conn& conn, std::optional<std::string_view> meeting_id = std::nullopt);
// The voice label of number n: bijective base 26 over "A".."Z" (0 → "A", 26 → "AA").
std::string voice_label(std::int64_t n);
// The numbered upgrade to version 1: removes rows of deleted meetings.
void delete_orphans(Conn& conn);
// The highest `PRAGMA user_version` this program knows; a database above it is refused.
inline constexpr std::int64_t SCHEMA_VERSION = 3;

// One folder table from the shared template (`{table}` and index `{table}_parent`).
void create_folder_table(Conn& conn, std::string_view table);

void create_notebook_tables(Conn& conn);
void create_chat_tables(Conn& conn);
// Deletes the chat's attached images, then documents, then messages (inside the
// caller's transaction); returns the number of messages deleted.
std::int64_t delete_chat_messages(Conn& conn, std::string_view chat_id);
void create_board_tables(Conn& conn);
void create_board_folder_tables(Conn& conn);
void create_plugin_data_table(Conn& conn);
void create_plugin_note_tables(Conn& conn);
// Whether the plug-in created the note (a read grant does not count).
bool plugin_created_note(Conn& conn, std::string_view plugin, std::string_view note_id);

namespace fulltext {
// Step 15: the full-text tables, their triggers, and the first fill.
void prepare_index(Conn& conn);
// Builds the document index anew from its sources, every id in its kind's range, and
// counts both vocabularies anew (inside the caller's transaction).
void rebuild_documents(Conn& conn);

// A restore replaces the notebook, the board snapshots and the chats whole. Their documents
// leave the index at once and their triggers are dropped (`remove_local_documents`), the
// rows are written, and their documents go back in one pass (`add_local_documents`), each
// token counted into the vocabulary once for many documents rather than once per document;
// the triggers are then made again. Both inside the caller's transaction, which undoes the
// dropped triggers too when it rolls back. The index and its vocabulary end as the row-by-
// row triggers would have left them.
void remove_local_documents(Conn& conn);
void add_local_documents(Conn& conn);

// Each kind of document takes its ids (the rowids of `busca_documentos`) from a range of
// its own, so that a search over some kinds restricts the index by rowid before ranking:
// notebook 1, notes 2, shared 3, lousa_notebook 4, lousa_notes 5, lousa_shared 6 (the
// notebook search's six, in one run), chat_msg 7, anything else 8; a range is 2^40 ids.
inline constexpr std::int64_t KIND_RANGE = std::int64_t{1} << 40;
// The first and last id of the kind's range.
std::pair<std::int64_t, std::int64_t> range_of_kind(std::string_view kind);
} // namespace fulltext

// The numbered upgrades to versions 2 and 3: the document index with its ids in kind
// ranges (2), the meeting text index with its trigram list and the meeting tallies (3),
// filled from what is stored.
void reindex_search(Conn& conn);

} // namespace zel::storage
