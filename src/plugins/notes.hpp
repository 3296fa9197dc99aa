#pragma once
// A plug-in's way into the person's notebook: it writes notes of its own (in a folder path it
// names, folders reused without regard to case and accents) and reads its own notes and the
// ones the person handed to it. It never lists or searches the notebook.
//
// The plug-in id has been checked by the caller; store failures are logged once, where they
// convert to `NotesError`, and answered "interno", requests outside the limits
// "parametro_invalido".
#include "domain/json/describe.hpp"
#include "lib/command_row.hpp"
#include "storage/logged_error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::plugins::notes {

// Where the store's failures of the plug-ins' notes are logged, and what they answer.
struct NotesStore {
    static constexpr std::string_view target = "plugins";
    static constexpr std::string_view message = "as anotações do plugin não responderam";
    static std::string_view code(storage::StorageError) { return "interno"; }
};
using NotesError = storage::LoggedError<NotesStore>;
template <class T>
using NotesResult = zel::Result<T, NotesError>;

struct PluginNote {
    std::string id;
    std::string title;
    std::string text;
    std::int64_t updated_at = 0;
};
constexpr auto describe(json::Tag<PluginNote>) {
    return json::record<PluginNote>("PluginNote", json::required("id", &PluginNote::id),
                                      json::required("titulo", &PluginNote::title),
                                      json::required("texto", &PluginNote::text),
                                      json::required("atualizadaEm", &PluginNote::updated_at));
}

struct NoteReference {
    std::string id;
    std::string title;
};
constexpr auto describe(json::Tag<NoteReference>) {
    return json::record<NoteReference>("PluginNoteGrant", json::required("id", &NoteReference::id),
                                          json::required("titulo", &NoteReference::title));
}

// None when the note does not exist or the plug-in may not read it: the two look the same.
NotesResult<std::optional<PluginNote>> read_plugin_note(storage::Store& store, std::string_view plugin, std::string_view note);

// The id of the note written: `nota` updated when the plug-in created it and it exists, else
// a new note in `pasta` (walked from the notebook's top level).
NotesResult<std::string> save_plugin_note(storage::Store& store, std::string_view plugin, const std::optional<std::string>& note,
                                 const std::vector<std::string>& folder, std::string_view title, std::string_view text);

// The existing notes among `notas` (at most 20), in request order, now readable by the plug-in.
NotesResult<std::vector<NoteReference>> grant_plugin_notes(storage::Store& store, std::string_view plugin,
                                                      const std::vector<std::string>& notes);

} // namespace zel::plugins::notes
