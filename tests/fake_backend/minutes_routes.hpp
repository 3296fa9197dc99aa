#pragma once
// The minutes routes of the fake backend, with templates and generated minutes kept in memory
// and their documents in a loopback object storage:
//   GET/POST   /api/v1/meeting-types/{id}/ata-templates   (the upload is a multipart form)
//   PATCH/DELETE /api/v1/ata-templates/{id}
//   POST       /api/v1/meetings/{id}/ata                  (streams the generation's progress)
//   GET        /api/v1/meetings/{id}/ata                  (newest first)
//   DELETE     /api/v1/atas/{id}
//   GET        /api/v1/ata-templates/{id}                 ({template, url}: a presigned download)
//   POST/DELETE /api/v1/ata-templates/{id}/lock           (the editing lock; "outro_editando" with
//                                                          the holder's name while someone else holds it)
//   PUT        /api/v1/ata-templates/{id}, /api/v1/atas/{id}  (a multipart `baseHash` + `file`:
//                                                          "versao_mudou" unless `baseHash` is the
//                                                          stored hash; answers {template} for a
//                                                          template, {contentHash} for minutes)
//   GET        /downloads/ausente (an HTML 404) and /downloads/movido/{ataId} (a 302 to those
//                                                          minutes' document)
//
//   fake::ObjectStorage bucket(fake);
//   fake::MinutesServer minutes(fake, bucket);
//   minutes.seed_templates("tipo-diaria");                        // two templates
//   minutes.set_generation({.cuts = {3, 17}, .pause = 0ms});        // how the next stream is cut
//
// A generation streams "inicio", two "andamento" and a final "pronta" frame, the body cut
// into chunks at the scripted byte positions (inside multi-byte characters too), then the
// meeting has one more minutes document: "gerando" until the stream has been sent, "pronta"
// after, its `url` a presigned address of a small .docx the fake writes itself.
// Tests script other replies of these routes with `FakeBackend::script`.
#include "fake_backend.hpp"
#include "object_storage.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zel::fake {

// A Word document with one paragraph of `text`: a zip of the three parts a .docx needs.
std::string minimal_docx(const std::string& text);

class MinutesServer {
public:
    using Json = nlohmann::ordered_json;

    struct Generation {
        std::vector<std::string> frames;   // each sent whole, in order (empty: the default frames)
        std::vector<std::size_t> cuts;     // byte positions in the whole body where a chunk ends
        std::chrono::milliseconds pause{0}; // before each chunk after the first
        bool adds_minutes = true;
    };

    MinutesServer(FakeBackend& fake, ObjectStorage& bucket);

    // Two templates, "Ata padrão" and "Ata resumida", for the meeting type.
    void seed_templates(const std::string& meeting_type_id);
    Json add_template(const std::string& meeting_type_id, const std::string& name);
    std::vector<Json> templates(const std::string& meeting_type_id) const;
    std::vector<Json> minutes(const std::string& meeting_id) const;
    // How the next generations stream.
    void set_generation(Generation generation);
    // The default frames of a generation that writes minutes `minutes_id`.
    static std::vector<std::string> default_frames(const std::string& minutes_id);

    // Minutes `minutes_id` of a meeting, ready, its document in the storage: the record.
    Json add_minutes(const std::string& meeting_id, const std::string& minutes_id, const std::string& text);

    // The editing lock of a template: held in another session (their name shown in the list,
    // every POST answered "outro_editando" with it, the same account's included), or free.
    void hold_lock(const std::string& template_id, const std::string& email, const std::string& name);
    void free_lock(const std::string& template_id);
    // The holder's e-mail, when the template is locked.
    std::optional<std::string> lock_holder(const std::string& template_id) const;
    // From now on renewals of a lock the caller already holds fail with 503 (or succeed again).
    void fail_renewals(bool fail);

    // Every document upload received, in order.
    struct Upload {
        std::string path;
        std::string base_hash;
        std::string bytes;
        std::optional<std::string> file_name;
        std::optional<std::string> content_type;
    };
    std::vector<Upload> uploads() const;
    // How long each upload's answer waits (none by default; the standalone program paces them
    // so their sending state can be seen).
    void set_upload_pause(std::chrono::milliseconds pause);
    // Called with each upload as it arrives, before it is judged and answered.
    void on_upload(std::function<void(const Upload&)> hook);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
