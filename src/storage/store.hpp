#pragma once
// The one handle on the local database "zel.db" in the application data directory: one
// writer connection and, beside it, reader connections (storage/database.hpp). Its
// operations are grouped by area, each area in its own header, so that code which uses
// one area includes only that header and takes that area by reference:
//
//   storage/meetings.hpp   Meetings       meeting rows, list, counts, lookups, fields, ids
//   storage/queue.hpp      UploadQueue    the upload queue
//   storage/segments.hpp   Transcripts    transcript segments and voices
//   storage/tips.hpp       TipsAndRecaps  tips, the question thread, recaps
//   storage/guests.hpp     Guests         meeting guests and attendance
//   storage/sessions.hpp   SttSessions    transcription sessions
//   storage/workspace.hpp  Workspace      mirrors of the workspace, types, groups; settings
//   storage/notebook.hpp   Notebook       the notebook
//   storage/chats.hpp      Chats          the AI chats
//   storage/boards.hpp     Boards         local whiteboards, kanbans, board folders
//   storage/plugin_data.hpp PluginData    plug-in data and notes
//   storage/search.hpp     Search         meeting search and the full-text searches
//   storage/backup.hpp     Backup         the backup table dump
//
// `Store` is all of them over one database; the shell opens it once and shares it.
#include "storage/backup.hpp"
#include "storage/boards.hpp"
#include "storage/chats.hpp"
#include "storage/guests.hpp"
#include "storage/meetings.hpp"
#include "storage/notebook.hpp"
#include "storage/plugin_data.hpp"
#include "storage/search.hpp"
#include "storage/queue.hpp"
#include "storage/segments.hpp"
#include "storage/sessions.hpp"
#include "storage/tips.hpp"
#include "storage/workspace.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zel::storage {

class Store final : public Meetings,
                    public UploadQueue,
                    public Transcripts,
                    public TipsAndRecaps,
                    public Guests,
                    public SttSessions,
                    public Workspace,
                    public Notebook,
                    public Chats,
                    public Boards,
                    public PluginData,
                    public Search,
                    public Backup {
public:
    // The name a command that was not handed a store is refused under.
    static constexpr std::string_view state_field = "store";

    // Opens or creates "zel.db" in `dir` (created 0700 with its parents) and brings the
    // schema up to date, all in one transaction. A database of a newer version of the
    // program → `StorageError::TooNew`, with the file untouched; any other failure →
    // `StorageError::Open`, with the file as it was.
    // Times the store writes come from `clock` (its application's; the machine's when empty).
    static Result<std::shared_ptr<Store>> open(const std::filesystem::path& dir,
                                               std::shared_ptr<const lib::Clock> clock = nullptr);
    // For tests and benchmarks: a store in a new private temporary directory, which is
    // removed when the store is destroyed.
    static Result<std::shared_ptr<Store>> open_temporary(std::shared_ptr<const lib::Clock> clock = nullptr);
    // For tests: the full schema on a private in-memory database (one connection: its
    // reads take the writer).
    static Result<std::shared_ptr<Store>> open_in_memory(std::shared_ptr<const lib::Clock> clock = nullptr);

    ~Store() override;

private:
    Store() = default;
    static Result<std::shared_ptr<Store>> open_file(const std::string& name, std::filesystem::path file,
                                                    std::filesystem::path temp_dir,
                                                    std::shared_ptr<const lib::Clock> clock);
};

} // namespace zel::storage
