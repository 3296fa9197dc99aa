/*
 * Checks what a plug-in asks of its notes before the store sees it, then turns the store's answers
 * into the types plug-ins receive. Each entry point refuses bad input with "parametro_invalido"
 * before any store call, and passes store errors on unchanged. No state is kept here; the
 * plug-in's identifier goes to the store with every request.
 */
#include "plugins/notes.hpp"

#include "lib/log.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "lib/uuid.hpp"
#include "storage/store.hpp"

namespace zel::plugins::notes {

namespace {

constexpr std::size_t MAX_NOTES = 20;
constexpr std::size_t MAX_ID = 100;
constexpr std::size_t MAX_FOLDERS = 5;
constexpr std::size_t MAX_FOLDER_NAME = 120;
constexpr std::size_t MAX_TITLE = 300;
constexpr std::size_t MAX_TEXT = 1'048'576;

// Counts bytes, unlike the limits for titles and texts.
bool valid_note_id(std::string_view id) { return !id.empty() && id.size() <= MAX_ID; }

// Unicode scalar values, counted without decoding more than `limit` + 1 of them.
bool at_most_chars(std::string_view text, std::size_t limit) {
    // Each character takes at least one byte, so a text this short cannot exceed the limit and
    // needs no decoding.
    if (text.size() <= limit) return true;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) {
        // With a limit of 3, four two-byte letters stop here with two bytes unread; three of them
        // end the loop and pass.
        if (count == limit) return false;
        (void)lib::utf8::next_char(text, i);
    }
    return true;
}

bool valid_folder_name(std::string_view nome) {
    // The length limit applies to the trimmed name, so surrounding blanks do not count.
    auto trimmed = lib::trim(nome);
    return !trimmed.empty() && at_most_chars(trimmed, MAX_FOLDER_NAME) && trimmed.find('/') == std::string_view::npos;
}

} // namespace

NotesResult<std::optional<PluginNote>> read_plugin_note(storage::Store& store, std::string_view plugin, std::string_view note) {
    if (!valid_note_id(note)) return lib::fail("parametro_invalido");
    ZEL_TRY(auto found, store.read_plugin_note(plugin, note));
    // A note that is not found is a success with no value, not an error.
    if (!found) return std::optional<PluginNote>();
    const auto& n = *found;
    return std::optional<PluginNote>(PluginNote{n.id, n.title, n.body, n.updated_at_ms});
}

NotesResult<std::string> save_plugin_note(storage::Store& store, std::string_view plugin, const std::optional<std::string>& note,
                                 const std::vector<std::string>& folder, std::string_view title, std::string_view text) {
    bool ok = !folder.empty() && folder.size() <= MAX_FOLDERS;
    for (const auto& nome : folder) ok = ok && valid_folder_name(nome);
    // Only the title must be non-blank; an empty text is accepted.
    ok = ok && !lib::blank(title) && at_most_chars(title, MAX_TITLE) && at_most_chars(text, MAX_TEXT);
    ok = ok && (!note || valid_note_id(*note));
    if (!ok) return lib::fail("parametro_invalido");
    const std::string fresh_id = lib::new_uuid();
    ZEL_TRY(auto saved, store.save_plugin_note(plugin, folder, title, text, note, fresh_id, [] { return lib::new_uuid(); }));
    return std::move(saved.id);
}

NotesResult<std::vector<NoteReference>> grant_plugin_notes(storage::Store& store, std::string_view plugin,
                                                      const std::vector<std::string>& notes) {
    if (notes.size() > MAX_NOTES) return lib::fail("parametro_invalido");
    // One bad identifier refuses the whole list before anything is granted. An empty list passes.
    for (const auto& id : notes)
        if (!valid_note_id(id)) return lib::fail("parametro_invalido");
    ZEL_TRY(auto granted, store.grant_plugin_notes(plugin, notes));
    std::vector<NoteReference> out;
    out.reserve(granted.size());
    for (auto& g : granted) out.push_back({std::move(g.id), std::move(g.title)});
    return out;
}

} // namespace zel::plugins::notes
