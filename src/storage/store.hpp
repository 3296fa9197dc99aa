#pragma once
// The one handle on the local database: a lock around a single SQLite connection to
// "zel.db" in the application data directory. Every operation takes the lock for its
// whole run (its statement, or its whole transaction when it writes several tables);
// no operation calls another while holding it. A C++ exception inside an operation
// rolls back its transaction and answers `StorageError::Query`; the store stays usable.
//
// Operation files (one per area, e.g. src/storage/reunioes.cpp) implement the members
// declared in the two sections below with `with_conn` / `transaction`:
//
//   Result<std::optional<std::string>> Store::live_room(const std::string& id) {
//       return with_conn([&](Conn& c) -> std::optional<std::string> {
//           auto st = c.query("SELECT live_meeting_id FROM meetings WHERE id = ?1", id);
//           if (!st.step()) return std::nullopt;
//           return st.opt_text(0);
//       });
//   }
#include "storage/documentos.hpp"
#include "storage/error.hpp"
#include "storage/meeting_records.hpp"
#include "storage/sqlite.hpp"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace zel::storage {

namespace detail {
template <class T>
struct result_value {
    using type = T;
    static constexpr bool is_result = false;
};
template <class T>
struct result_value<boost::system::result<T, StorageError>> {
    using type = T;
    static constexpr bool is_result = true;
};
// Logs an unexpected exception (a bug) and brings the connection back to autocommit.
void recover_after_failure(Conn& conn, const std::exception_ptr& error) noexcept;
} // namespace detail

class Store {
public:
    // Opens or creates "zel.db" in `dir` (created 0700 with its parents) and brings the
    // schema up to date. Any failure → `StorageError::Open`.
    static Result<std::shared_ptr<Store>> open(const std::filesystem::path& dir);
    // For tests and benchmarks: a store in a new private temporary directory, which is
    // removed when the store is destroyed.
    static Result<std::shared_ptr<Store>> open_temporary();
    // For tests: the full schema on a private in-memory database.
    static Result<std::shared_ptr<Store>> open_in_memory();

    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    // The database file ("" for an in-memory store).
    const std::filesystem::path& file() const { return file_; }

    // ---- the store's own internal API (operation files, tests) ----

    // Runs `f(Conn&)` under the lock. `f` returns a value, nothing, or a `Result<T>`;
    // the call returns `Result<T>`. A `SqliteError` or any other exception out of `f`
    // gives `StorageError::Query` (an open transaction is rolled back).
    template <class F>
    auto with_conn(F&& f) -> Result<typename detail::result_value<std::invoke_result_t<F, Conn&>>::type> {
        std::lock_guard lock(mutex_);
        return call(conn_, std::forward<F>(f));
    }

    // Like `with_conn`, inside one transaction: committed when `f` returns normally
    // (or with a successful result), rolled back when it returns an error or throws.
    template <class F>
    auto transaction(F&& f) -> Result<typename detail::result_value<std::invoke_result_t<F, Conn&>>::type> {
        using R = std::invoke_result_t<F, Conn&>;
        using T = typename detail::result_value<R>::type;
        std::lock_guard lock(mutex_);
        return call(conn_, [&](Conn& c) -> Result<T> {
            Transaction tx(c);
            if constexpr (detail::result_value<R>::is_result) {
                auto r = f(c);
                if (r) tx.commit();
                return r;
            } else if constexpr (std::is_void_v<R>) {
                f(c);
                tx.commit();
                return {};
            } else {
                T value = f(c);
                tx.commit();
                return value;
            }
        });
    }

    // =====================================================================
    // Meetings, upload queue, segments, speakers, tips, recaps, guests,
    // attendance, sessions, workspace mirrors.
    // (Declarations added here; bodies in their own src/storage/*.cpp files.)
    // =====================================================================

    // -- meeting rows --
    Result<void> insert_meeting(const domain::Meeting& meeting);
    Result<std::optional<domain::Meeting>> get_meeting(const std::string& id);
    // Absent values keep the stored ones; no meeting with the id → NotFound.
    Result<void> update_meeting(const std::string& id, const std::optional<std::string>& title,
                                const std::optional<std::string>& notes,
                                const std::optional<std::string>& shared_notes);
    Result<std::optional<std::string>> meeting_key(const std::string& id);
    Result<std::optional<domain::Meeting>> meeting_by_key(const std::string& key);
    Result<MeetingPage> list_meetings(const std::optional<MeetingCursor>& cursor, const MeetingFilter& filter,
                                      std::uint32_t limit);
    Result<MeetingCounts> meeting_counts();
    Result<std::uint64_t> delete_meetings(const std::vector<std::string>& ids);

    // -- meeting lookups --
    Result<std::optional<domain::Meeting>> meeting_by_event(const std::string& calendar_event_id);
    Result<std::optional<domain::Meeting>> previous_meeting(const std::string& meeting_id);
    Result<std::vector<HistoryEntry>> historico_classificado(const std::string& meeting_id, std::int64_t limit);
    Result<std::vector<domain::MeetingType>> meeting_type_path(const std::string& meeting_id);

    // -- single fields and flags --
    Result<void> set_meeting_key(const std::string& meeting_id, const std::string& key);
    Result<void> set_meeting_type(const std::string& meeting_id, const std::optional<std::string>& type_id);
    Result<void> set_meeting_project(const std::string& meeting_id, const std::optional<std::string>& project_id);
    Result<void> set_meeting_group(const std::string& meeting_id, const std::optional<std::string>& group_id);
    Result<std::uint64_t> clear_meeting_group(const std::string& group_id);
    // Writes the given fields in one transaction (all or none); no meeting with the id → NotFound.
    Result<void> update_meeting_fields(const std::string& meeting_id, const MeetingFields& fields);
    Result<void> set_enhanced_notes(const std::string& meeting_id, const std::string& text, std::int64_t at_ms);
    Result<std::optional<Blob>> shared_note_state(const std::string& meeting_id);
    Result<void> set_shared_note_state(const std::string& meeting_id, const Blob& state);
    Result<bool> classificacao_oculta(const std::string& meeting_id);
    Result<bool> set_classificacao_oculta(const std::string& meeting_id, bool hidden);
    Result<std::optional<std::string>> live_room(const std::string& meeting_id);
    Result<bool> is_queued(const std::string& meeting_id);
    Result<std::int64_t> meetings_with_type(const std::string& type_id);

    // -- id adoption --
    Result<void> adopt_id(const std::string& current_id, const std::string& new_id);

    // -- meeting search --
    Result<std::vector<MeetingHit>> search_meetings(const std::string& query, std::uint32_t limit);

    // -- upload queue and live rooms --
    Result<std::vector<std::string>> queued_meetings(std::int64_t limit);
    Result<void> dequeue_meeting(const std::string& meeting_id);
    // How many times the meeting was queued during this run. An upload reads the mark before
    // it reads the meeting and dequeues it only while the mark is unchanged, so a change made
    // while the upload ran stays queued; whether the meeting is off the queue.
    Result<std::int64_t> queue_mark(const std::string& meeting_id);
    Result<bool> dequeue_if_unchanged(const std::string& meeting_id, std::int64_t mark);
    Result<std::int64_t> refuse_meeting(const std::string& meeting_id);
    Result<std::int64_t> refused_count();
    Result<void> set_live_room(const std::string& meeting_id, const std::string& room_id);
    Result<std::optional<std::string>> meeting_by_room(const std::string& room_id);
    Result<std::vector<std::pair<std::string, std::string>>> rooms_here(); // (meeting id, room id)

    // -- transcript segments and voices --
    Result<std::int64_t> append_segment(const std::string& meeting_id, domain::SpeakerSource source,
                                        std::int64_t at_ms, const std::string& text,
                                        const std::optional<std::string>& speaker_label);
    Result<std::uint64_t> append_segments(const std::string& meeting_id, const std::vector<NewSegment>& segments);
    Result<std::vector<domain::TranscriptSegment>> list_segments(const std::string& meeting_id);
    Result<std::vector<domain::TranscriptSegment>> segments_after(const std::string& meeting_id,
                                                                  std::int64_t after_id, std::int64_t limit);
    Result<std::pair<std::int64_t, std::int64_t>> segment_bounds(const std::string& meeting_id); // (count, max id)
    Result<std::int64_t> last_segment_at(const std::string& meeting_id);
    Result<std::vector<std::string>> speaker_labels(const std::string& meeting_id);
    Result<std::vector<VoiceHint>> voice_hints(const std::string& meeting_id);
    Result<void> match_speaker(const std::string& meeting_id, const std::string& person_id, const std::string& name,
                               const std::optional<std::string>& label);
    Result<std::int64_t> names_to_voices(const std::string& meeting_id);
    Result<std::vector<SpeakerMatch>> speaker_matches(const std::string& meeting_id);
    // (segment id, whether it was new)
    Result<std::pair<std::int64_t, bool>> append_room_segment(const std::string& meeting_id, std::int64_t room_seq,
                                                             std::int64_t at_ms, const std::string& text,
                                                             const std::optional<std::string>& speaker_label,
                                                             const std::optional<std::string>& speaker, bool adopt);
    Result<std::uint64_t> clear_transcript(const std::string& meeting_id);

    // -- tips, question thread, recaps --
    Result<std::int64_t> append_tip(const std::string& meeting_id, const std::string& kind,
                                    const std::string& severity, const std::string& text,
                                    const std::optional<std::string>& moment, std::int64_t at_ms);
    Result<void> answer_tip(std::int64_t tip_id, const std::string& answer);
    Result<void> replace_tips(const std::string& meeting_id, const std::vector<domain::Tip>& tips);
    Result<std::vector<domain::Tip>> list_tips(const std::string& meeting_id);
    Result<std::int64_t> append_message(const std::string& meeting_id, domain::Role role, const std::string& text,
                                        std::int64_t at_ms);
    Result<std::vector<domain::ChatMessage>> list_messages(const std::string& meeting_id);
    Result<std::uint64_t> clear_messages(const std::string& meeting_id);
    Result<void> save_recap(const Recap& recap);
    Result<std::optional<Recap>> get_recap(const std::string& meeting_id);
    Result<void> check_recap_item(const std::string& meeting_id, const std::string& item_text, bool done);

    // -- guests and attendance --
    Result<std::vector<domain::Person>> meeting_guests(const std::string& meeting_id);
    Result<void> add_meeting_guest(const std::string& meeting_id, const std::string& guest_id,
                                   const std::string& name, const std::optional<std::string>& email,
                                   domain::Side side);
    Result<void> set_guest_image(const std::string& meeting_id, const std::string& guest_id,
                                 const std::string& image);
    Result<void> remove_meeting_guest(const std::string& meeting_id, const std::string& guest_id);
    Result<void> set_attendance(const std::string& meeting_id, const std::vector<std::string>& person_ids);
    Result<void> absorb_guest(const std::string& meeting_id, const std::string& guest_id,
                              const std::string& person_id, const std::string& person_name);

    // -- transcription sessions --
    Result<void> open_stt_session(const std::string& session_id, const std::string& meeting_id,
                                  const std::string& channel, std::int64_t opened_at_ms);
    Result<void> close_stt_session(const std::string& session_id, std::int64_t closed_at_ms);
    Result<std::vector<OpenSttSession>> orphan_stt_sessions();

    // -- workspace mirrors and settings --
    Result<void> replace_workspace(const std::vector<domain::Client>& clients,
                                   const std::vector<domain::Project>& projects);
    Result<void> replace_meeting_types(const std::vector<domain::MeetingType>& types);
    Result<std::vector<domain::MeetingType>> list_meeting_types();
    Result<std::vector<domain::Project>> list_projects();
    Result<std::optional<domain::Project>> meeting_project(const std::string& meeting_id);
    Result<std::vector<domain::Grupo>> list_groups(const std::optional<std::string>& project_id);
    Result<std::optional<domain::Grupo>> meeting_group(const std::string& meeting_id);
    Result<std::optional<GroupEntry>> group(const std::string& group_id);
    // Writes the server's groups of a project (absent: the general groups); a group the
    // server moved from another project is taken over.
    Result<void> replace_groups(const std::optional<std::string>& project_id,
                                const std::vector<domain::Grupo>& groups);
    Result<ProjectStats> project_stats(const std::vector<std::string>& project_ids);
    Result<std::optional<std::string>> get_setting(const std::string& key);
    Result<void> set_setting(const std::string& key, const std::string& value);

    // ---- end of meetings section ----

    // =====================================================================
    // Folders, notebook, chats, local boards, plug-in data, search,
    // backup dump.
    // (Declarations added here; bodies in their own src/storage/*.cpp files.)
    // =====================================================================

    // ---- notebook (anotacoes.cpp) ----
    Result<NotesTree> notes_tree();
    Result<NotebookNote> note_get(std::string_view id);
    Result<void> note_create(std::string_view id, const std::optional<std::string>& folder_id, std::string_view title);
    // Writes the title or the body (unchanged) and the update time.
    Result<void> note_update(NoteField field, std::string_view id, std::string_view text);
    Result<void> note_move(std::string_view id, const std::optional<std::string>& folder_id);
    // Removes the note with its images and the boards only it held, in one transaction.
    Result<void> note_delete(std::string_view id);
    Result<void> note_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                    std::string_view name);
    Result<void> note_folder_rename(std::string_view id, std::string_view name);
    Result<void> note_folder_move(std::string_view id, const std::optional<std::string>& parent_id);
    Result<void> note_folder_delete(std::string_view id);
    Result<std::vector<NotaDeReuniao>> meeting_notes_index();
    Result<std::vector<BoardDeReuniao>> meeting_boards_index();

    // ---- chats (conversas.cpp) ----
    Result<ChatsTree> chats_tree();
    Result<void> chat_create(std::string_view id, const std::optional<std::string>& folder_id, std::string_view title);
    Result<void> chat_rename(std::string_view id, std::string_view title);
    Result<std::string> chat_title(std::string_view id);
    Result<void> chat_move(std::string_view id, const std::optional<std::string>& folder_id);
    Result<void> chat_delete(std::string_view id);
    Result<std::uint64_t> chat_clear(std::string_view id);
    Result<std::vector<StoredChatMessage>> chat_messages(std::string_view chat_id);
    Result<std::vector<StoredChatFile>> chat_files(std::string_view chat_id);
    Result<ChatImage> chat_image(std::int64_t image_id);
    Result<StoredChatMessage> chat_append_with_files(std::string_view chat_id, std::string_view role,
                                                     std::string_view text, const std::vector<ChatSource>& sources,
                                                     const std::vector<chat::ImagemNova>& images,
                                                     const std::vector<chat::DocumentoNovo>& documents);
    Result<void> chat_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                    std::string_view name);
    Result<void> chat_folder_rename(std::string_view id, std::string_view name);
    Result<void> chat_folder_move(std::string_view id, const std::optional<std::string>& parent_id);
    Result<void> chat_folder_delete(std::string_view id);

    // ---- local boards (lousas.cpp, pastas_dos_boards.cpp) ----
    Result<std::optional<Blob>> kanban_get(std::string_view id);
    Result<void> kanban_save(std::string_view id, const Blob& state);
    Result<std::optional<std::string>> whiteboard_get(std::string_view id);
    Result<void> whiteboard_save(std::string_view id, std::string_view elements);
    // Stores the image; new bytes under an existing (board, file) pair replace the old ones.
    Result<void> whiteboard_file_put(std::string_view board_id, std::string_view file_id, std::string_view mime,
                                     const Blob& bytes);
    Result<std::optional<WhiteboardFile>> whiteboard_file_get(std::string_view board_id, std::string_view file_id);
    Result<std::vector<std::string>> whiteboard_file_list(std::string_view board_id);
    Result<void> whiteboard_file_delete(std::string_view board_id, std::string_view file_id);
    Result<void> whiteboard_snapshot_save(std::string_view id, std::string_view owner_kind, std::string_view owner_id,
                                          std::string_view texto, const std::optional<Blob>& imagem);
    Result<std::optional<WhiteboardSnapshot>> whiteboard_snapshot(std::string_view id);
    Result<BoardFolders> board_folders();
    Result<void> board_move(std::string_view board_id, const std::optional<std::string>& folder_id);
    Result<void> board_folder_create(std::string_view id, const std::optional<std::string>& parent_id,
                                     std::string_view name);
    Result<void> board_folder_rename(std::string_view id, std::string_view name);
    Result<void> board_folder_move(std::string_view id, const std::optional<std::string>& parent_id);
    Result<void> board_folder_delete(std::string_view id);

    // ---- plug-in data and notes (plugin_dados.cpp) ----
    Result<std::optional<std::string>> plugin_dados_ler(std::string_view plugin, std::string_view chave);
    // False (nothing written) when the value would pass the plug-in's byte or key limit.
    Result<bool> plugin_dados_gravar(std::string_view plugin, std::string_view chave, std::string_view valor,
                                     std::uint64_t limite_bytes, std::uint64_t limite_chaves);
    Result<void> plugin_dados_apagar(std::string_view plugin, std::string_view chave);
    Result<std::vector<std::string>> plugin_dados_listar(std::string_view plugin, std::string_view prefixo);
    Result<std::optional<NotebookNote>> plugin_nota_ler(std::string_view plugin, std::string_view nota_id);
    Result<NotaSalva> plugin_nota_salvar(std::string_view plugin, const std::vector<std::string>& caminho,
                                         std::string_view titulo, std::string_view texto,
                                         const std::optional<std::string>& nota_id, std::string_view id_nova,
                                         const std::function<std::string()>& nova_pasta_id);
    Result<std::vector<NotaConcedida>> plugin_nota_conceder(std::string_view plugin,
                                                           const std::vector<std::string>& notas);

    // ---- full-text searches (busca.cpp); `expressao` comes from busca::filtro_fts ----
    Result<std::vector<SearchHit>> chat_search(std::string_view expressao, std::int64_t limite);
    Result<std::vector<SearchHit>> notebook_search(std::string_view expressao, std::int64_t limite);
    Result<SearchHits> search_hits(std::string_view expressao, std::int64_t limite_transcricao,
                                   std::int64_t limite_documentos, const std::vector<std::string>& tipos);

    // ---- backup table dump (backup.cpp) ----
    Result<json::Value> export_backup();
    // "invalid" (nothing changed) for a dump it refuses; "storage_query" when writing fails.
    Result<void> restore_backup(const json::Value& dump);

    // ---- end of documents section ----

private:
    Store(sqlite3* db, std::filesystem::path file, std::filesystem::path temp_dir);
    static Result<std::shared_ptr<Store>> open_file(const std::string& uri, std::filesystem::path file,
                                                    std::filesystem::path temp_dir);

    template <class F>
    static auto call(Conn& conn, F&& f) -> Result<typename detail::result_value<std::invoke_result_t<F, Conn&>>::type> {
        using R = std::invoke_result_t<F, Conn&>;
        try {
            if constexpr (std::is_void_v<R>) {
                f(conn);
                return {};
            } else {
                return f(conn);
            }
        } catch (...) {
            detail::recover_after_failure(conn, std::current_exception());
            return StorageError::Query;
        }
    }

    std::mutex mutex_;
    sqlite3* db_;
    Conn conn_;
    std::filesystem::path file_;
    std::filesystem::path temp_dir_;
};

} // namespace zel::storage
