#pragma once
// The minutes routes of the fake backend, with templates and generated minutes kept in memory
// and their documents in a loopback object storage:
//   GET/POST   /api/v1/meeting-types/{id}/ata-templates   (the upload is a multipart form)
//   PATCH/DELETE /api/v1/ata-templates/{id}
//   POST       /api/v1/meetings/{id}/ata                  (streams the generation's progress)
//   GET        /api/v1/meetings/{id}/ata                  (newest first)
//   DELETE     /api/v1/atas/{id}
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
#include <memory>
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
    // The default frames of a generation that writes minutes `ata_id`.
    static std::vector<std::string> default_frames(const std::string& ata_id);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace zel::fake
