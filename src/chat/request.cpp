/*
 * Gathers what an AI request needs and packs it into one JSON body, along with the sources stored
 * beside the answer. build_request drives the rest: it turns earlier messages into history, puts
 * images and then documents into the files array, and runs the search when kinds are given. Search
 * excerpts can append whiteboard pictures to that same array, so it is moved into the body after
 * the search. The search also collects the ids of the notebook notes it cited, which the notebook
 * context takes as input, so that step comes last.
 */
#include "chat/request.hpp"

#include "chat/notes.hpp"
#include "lib/base64.hpp"
#include "lib/trim.hpp"
#include "lib/utf8.hpp"
#include "storage/store.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zel::chat {

namespace {

std::size_t chars_of(std::string_view text) {
    std::size_t n = 0;
    // next_char moves i past the character it reads, so the loop header advances just the count.
    for (std::size_t i = 0; i < text.size(); ++n) (void)lib::utf8::next_char(text, i);
    return n;
}

lib::Json image_file(const std::string& name, const std::string& mime, const std::vector<std::uint8_t>& bytes) {
    lib::Json file = lib::Json::object();
    file["content"] = lib::base64_encode(bytes);
    file["mime"] = mime;
    file["name"] = name;
    return file;
}

} // namespace

std::vector<DocumentForAi> documents_for_ai(const std::vector<AttachedDocument>& mine,
                                                const std::vector<storage::StoredChatFile>& stored) {
    std::vector<DocumentForAi> out;
    std::size_t total = 0;
    // Duplicates are judged by name and text, not MIME type, and cost nothing from the budget.
    // With 150,000 characters taken, a 60,000 one is skipped (210,000 is over 200,000) and a later
    // 50,000 one still fits exactly.
    auto offer = [&](const std::string& name, const std::string& mime, const std::string& text) {
        if (out.size() == MAX_AI_DOCUMENTS) return;
        for (const auto& taken : out)
            if (taken.name == name && taken.text == text) return;
        const auto chars = chars_of(text);
        if (total + chars > MAX_AI_DOCUMENT_CHARS) return;
        total += chars;
        out.push_back({name, mime, text});
    };
    // The message's own documents go first, so they get the budget before stored ones, and a
    // stored copy of one already taken is dropped as a duplicate.
    for (const auto& d : mine) offer(d.name, d.mime, d.text);
    for (const auto& d : stored) offer(d.name, d.mime, d.text);
    return out;
}

lib::Json history_json(const std::vector<storage::StoredChatMessage>& earlier) {
    lib::Json out = lib::Json::array();
    // The comparison keeps the unsigned subtraction from wrapping: 15 messages start at index 3,
    // 12 or fewer at 0. Blank messages skipped below are not replaced by older ones, so fewer than
    // 12 entries may result.
    const auto from = earlier.size() > HISTORY_SIZE ? earlier.size() - HISTORY_SIZE : 0;
    for (auto i = from; i < earlier.size(); ++i) {
        const auto& message = earlier[i];
        auto content = notes::history(message.text);
        // The prefix brings the opening bracket and this helper the closing one. A message without
        // text starts directly with its first attachment line.
        auto line = [&content](std::string_view prefix, const std::string& name) {
            if (!content.empty()) content += '\n';
            content.append(prefix).append(name).append("]");
        };
        for (const auto& image : message.images) line("[imagem anexada: ", image.name);
        for (const auto& file : message.files) line("[arquivo anexado: ", file.name);
        // The limit counts characters but resize takes bytes, so the byte length of the kept
        // prefix is used and no character is split. Attachment lines sit at the end and are the
        // first to be lost.
        if (lib::utf8::longer_than(content, MAX_HISTORY_CHARS))
            content.resize(lib::utf8::first_chars(content, MAX_HISTORY_CHARS).size());
        // Tested after the attachment lines are added, so a message with just an image still
        // counts.
        if (lib::blank(content)) continue;
        lib::Json entry = lib::Json::object();
        entry["content"] = std::move(content);
        entry["role"] = message.role;
        out.push_back(std::move(entry));
    }
    return out;
}

std::optional<std::string> previous_question(const std::vector<storage::StoredChatMessage>& earlier) {
    for (auto it = earlier.rbegin(); it != earlier.rend(); ++it)
        if (it->role == "user" && !lib::blank(it->text)) return it->text;
    return std::nullopt;
}

// The four pointers of the input must be set, as they are dereferenced without a check;
// `searching` may be empty.
storage::Result<Request> build_request(storage::Store& store, const Input& in,
                                      const std::function<void()>& searching) {
    Request out;
    // History, then the files: the message's images and the documents.
    auto history = history_json(*in.earlier);
    lib::Json files = lib::Json::array();
    for (const auto& image : *in.images) files.push_back(image_file(image.name, image.mime, image.bytes));
    for (auto& document : documents_for_ai(*in.documents, *in.stored_files)) {
        lib::Json file = lib::Json::object();
        file["mime"] = std::move(document.mime);
        file["name"] = std::move(document.name);
        file["text"] = std::move(document.text);
        files.push_back(std::move(file));
    }
    // The search, with up to two whiteboard pictures.
    std::optional<lib::Json> search;
    std::vector<std::string> cited_notes;
    // Without kinds the body has no "search" key; with kinds but no excerpts it has one with an
    // empty "sources" list.
    if (!in.kinds.empty()) {
        if (searching) searching();
        // A request holds a JSON value, which converts from almost anything: failures are built
        // as errors.
        ZEL_TRY_ERROR(auto found, search::search(store, in.message, previous_question(*in.earlier), in.kinds));
        // Message images and whiteboard pictures share six places: 5 images leave room for 1
        // picture, and 7 leave 0 instead of a wrapped subtraction. Excerpts past the allowance
        // keep their text without a picture.
        const std::size_t room = in.images->size() >= 6 ? 0 : 6 - in.images->size();
        std::size_t pictures = std::min(MAX_WHITEBOARD_PICTURES, room);
        lib::Json sources = lib::Json::array();
        for (auto& t : found) {
            std::string label = t.label;
            if (t.image && pictures > 0) {
                --pictures;
                // The excerpt's number names the picture, so the file, the label's mention of it
                // and the source's "n" agree.
                const auto name = "lousa-" + std::to_string(t.n) + ".png";
                files.push_back(image_file(name, "image/png", *t.image));
                label += " · o desenho está na imagem anexada " + name;
            }
            lib::Json source = lib::Json::object();
            source["label"] = std::move(label);
            source["n"] = t.n;
            source["text"] = t.text;
            sources.push_back(std::move(source));
            // For both kinds ref_id is the note's id, even when the hit was a whiteboard, so one
            // note may be listed twice.
            if (t.kind == "notebook" || t.kind == "lousa_notebook") cited_notes.push_back(t.ref_id);
            out.sources.push_back(t.source());
        }
        search = lib::Json::object();
        (*search)["sources"] = std::move(sources);
    }
    // The notebook.
    ZEL_TRY_ERROR(auto notebook, notes::context(store, in.message, *in.earlier, cited_notes));
    // Keys in byte order, as every AI body.
    out.body = lib::Json::object();
    out.body["files"] = std::move(files);
    out.body["history"] = std::move(history);
    out.body["message"] = in.text_for_ai;
    out.body["notebook"] = std::move(notebook);
    if (search) out.body["search"] = std::move(*search);
    return storage::Result<Request>(boost::system::in_place_value, std::move(out));
}

} // namespace zel::chat
