/*
 * Builds the notebook part of a chat request and reads note proposals back out of answers.
 * `context` takes folders and notes from the store, writes the index text, then gathers candidate
 * notes from three sources and loads the bodies of the first few. `proposals` is the one parser of
 * the fenced blocks: `context` reaches it through `from_history`, and `history` uses its byte
 * offsets to replace the blocks. No state is kept between calls; the folder map is built anew for
 * each context and handed to `folder_path`.
 */
#include "chat/notes.hpp"

#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"
#include "storage/text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zel::chat::notes {

namespace {

constexpr std::string_view OPENING = "`````zel-anotacao"; // 17 bytes
// The leading line feed means only a fence at the start of a line closes a block; five backticks
// in the middle of a line stay part of the note.
constexpr std::string_view CLOSING = "\n`````";              // 6 bytes

// The folder line: every folder path, in byte order.
std::string folder_line(const storage::NotesTree& tree, const FolderIndex& folders) {
    if (tree.folders.empty()) return "Pastas: nenhuma.\n";
    std::vector<std::string> paths;
    paths.reserve(tree.folders.size());
    for (const auto& folder : tree.folders) paths.push_back(folder_path(folders, folder.id));
    std::sort(paths.begin(), paths.end());
    std::string out = "Pastas: ";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) out += "; ";
        out += paths[i];
    }
    return out + ".\n";
}

// The id of the last block with an id of the newest answer that has one.
std::optional<std::string> from_history(const std::vector<storage::StoredChatMessage>& earlier) {
    // An answer whose blocks all lack an id, such as one that only proposes new notes, does not
    // stop the search: it goes on to older answers.
    for (auto it = earlier.rbegin(); it != earlier.rend(); ++it) {
        if (it->role != "assistant") continue;
        std::optional<std::string> last;
        for (auto& block : proposals(it->text))
            if (block.id) last = std::move(block.id);
        if (last) return last;
    }
    return std::nullopt;
}

} // namespace

FolderIndex folder_index(const storage::NotesTree& tree) {
    FolderIndex out;
    for (const auto& folder : tree.folders) out.emplace(folder.id, std::make_pair(folder.name, folder.parent_id));
    return out;
}

std::string folder_path(const FolderIndex& folders, const std::optional<std::string>& folder_id) {
    std::vector<const std::string*> names;
    const std::string* id = folder_id ? &*folder_id : nullptr;
    // The step bound is what ends a loop of parents: with A under B and B under A, the walk stops
    // after 50 names. `id` points into the map or the caller's optional, so no id is copied.
    for (std::size_t step = 0; id && step < MAX_PATH_STEPS; ++step) {
        auto found = folders.find(*id);
        if (found == folders.end()) break;
        names.push_back(&found->second.first);
        id = found->second.second ? &*found->second.second : nullptr;
    }
    std::string out;
    // Names were gathered from the folder upwards, so they are joined backwards: {"Portal",
    // "Projetos"} gives "Projetos / Portal".
    for (std::size_t i = names.size(); i-- > 0;) {
        if (i + 1 < names.size()) out += " / ";
        out += *names[i];
    }
    return out;
}

std::string normalize(std::string_view text) { return storage::lower_unaccented(text); }

storage::Result<lib::Json> context(storage::Store& store, std::string_view message,
                                    const std::vector<storage::StoredChatMessage>& earlier,
                                    const std::vector<std::string>& note_ids) {
    // 1.
    // A JSON value converts from almost anything: failures are built as errors.
    ZEL_TRY_ERROR(const auto tree, store.notes_tree());
    const auto folders = folder_index(tree);
    // 2.
    std::string index = folder_line(tree, folders);
    // 3.
    std::vector<const storage::NoteSummary*> notes;
    notes.reserve(tree.notes.size());
    for (const auto& note : tree.notes) notes.push_back(&note);
    // Newest change first, because the index below keeps only the front of this list. Notes
    // changed at the same millisecond keep the store's order.
    std::stable_sort(notes.begin(), notes.end(), [](const storage::NoteSummary* a, const storage::NoteSummary* b) {
        return a->updated_at_ms > b->updated_at_ms;
    });
    // 4.
    if (notes.empty()) {
        index += "Anotações: nenhuma ainda.";
    } else {
        index += "Anotações (id · título · pasta):\n";
        for (std::size_t i = 0; i < notes.size() && i < MAX_INDEXED_NOTES; ++i) {
            const auto& note = *notes[i];
            auto path = folder_path(folders, note.folder_id);
            index.append("- ").append(note.id).append(" · «");
            index.append(note.title.empty() ? std::string("sem título") : note.title).append("» · ");
            index.append(path.empty() ? std::string("raiz") : path).append("\n");
        }
    }
    // 5-6.
    std::vector<std::string> candidates;
    // An id already present keeps its earlier place, so a note found by two sources takes one
    // place, not two.
    auto add = [&candidates](std::string id) {
        if (std::find(candidates.begin(), candidates.end(), id) == candidates.end())
            candidates.push_back(std::move(id));
    };
    // The order of adding is the priority, since only the first three candidates are loaded: the
    // last proposed note, then notes named in the message, newest first, then those the search
    // cited.
    if (auto id = from_history(earlier)) add(std::move(*id));
    const auto normal_message = normalize(message);
    for (const auto* note : notes) {
        const auto title = normalize(lib::trim(note->title));
        // Titles of three characters or fewer are passed over, as they would turn up inside
        // unrelated words. The match is on any part of the text, so a note titled "Casa" is also
        // found by "casamento".
        if (lib::utf8::longer_than(title, 3) && normal_message.find(title) != std::string::npos) add(note->id);
    }
    for (const auto& id : note_ids) add(id);
    // 7-8.
    lib::Json chosen = lib::Json::array();
    // The bound counts candidates, not loaded notes: when one of the first three is gone, the
    // context has two notes and the fourth is not tried.
    for (std::size_t i = 0; i < candidates.size() && i < MAX_CONTEXT_NOTES; ++i) {
        auto note = store.note_get(candidates[i]);
        // By hand: a note gone since the search is left out; any other failure ends the context.
        if (!note) {
            if (note.error() == storage::StorageError::NotFound) continue;
            return {boost::system::in_place_error, note.error()};
        }
        lib::Json item = lib::Json::object();
        item["body"] = std::string(lib::utf8::first_chars(note->body, MAX_BODY_CHARS));
        item["id"] = note->id;
        item["path"] = folder_path(folders, note->folder_id);
        item["title"] = note->title;
        chosen.push_back(std::move(item));
    }
    // 9.
    lib::Json out = lib::Json::object();
    out["index"] = std::move(index);
    out["notes"] = std::move(chosen);
    return storage::Result<lib::Json>(boost::system::in_place_value, std::move(out));
}

// Each search starts where the previous block ended, so blocks never overlap and the offsets rise,
// which `history` relies on when it copies the text between them.
std::vector<Proposal> proposals(std::string_view answer) {
    std::vector<Proposal> out;
    for (std::size_t at = 0;;) {
        const auto start = answer.find(OPENING, at);
        if (start == std::string_view::npos) break;
        const auto body_start = start + OPENING.size();
        const auto closing = answer.find(CLOSING, body_start);
        if (closing == std::string_view::npos) break;
        auto body = answer.substr(body_start, closing - body_start);
        Proposal p;
        p.start = start;
        p.end = closing + CLOSING.size();
        at = p.end;
        // Without a "---" line `header_end` is npos and the whole body is read as header.
        const auto header_end = body.find("\n---");
        auto header = body.substr(0, header_end);
        std::optional<std::string> id;
        // The body starts right after the marker, so the first line is usually empty and is
        // skipped for want of a colon. For "\nacao: criar" (12 bytes) the lines start at 0 and 1;
        // the next start, 13, is past the size and ends the loop.
        for (std::size_t line_at = 0; line_at <= header.size();) {
            auto line_end = header.find('\n', line_at);
            if (line_end == std::string_view::npos) line_end = header.size();
            auto line = header.substr(line_at, line_end - line_at);
            line_at = line_end + 1;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            // Only the first colon splits the line: "titulo: Plano: fase 2" gives the title
            // "Plano: fase 2".
            const auto colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const auto name = lib::trim(line.substr(0, colon));
            const auto value = std::string(lib::trim(line.substr(colon + 1)));
            // A repeated name overwrites the earlier value, and other names, "pasta" among them,
            // are ignored.
            if (name == "acao") p.action = value;
            else if (name == "titulo") p.title = value;
            else if (name == "id") id = value;
        }
        if (id && !id->empty()) p.id = std::move(id);
        out.push_back(std::move(p));
    }
    return out;
}

std::string history(std::string_view answer) {
    std::string out;
    // `copied` is the end of the last block replaced. The text before each block, and the tail
    // after the last, are copied unchanged, so an unclosed block stays in the history as written.
    std::size_t copied = 0;
    for (const auto& p : proposals(answer)) {
        out.append(answer.substr(copied, p.start - copied));
        out.append("[propôs ").append(p.action).append(" a anotação «").append(p.title).append("»");
        if (p.id) out.append(", id ").append(*p.id);
        out += ']';
        copied = p.end;
    }
    out.append(answer.substr(copied));
    return out;
}

} // namespace zel::chat::notes
