/*
 * Answers the HTTP routes for minutes templates and generated minutes out of one in-memory state,
 * and builds the small .docx files they hand out. The constructor registers handlers that share
 * that state with the MinutesServer methods tests call, so a scripted pause, hook or held lock
 * takes effect on the next request. JSON records live in the state while document bytes go to the
 * object storage under "modelos/" or "atas/" plus the id. A record's contentHash ties the two
 * together: an upload replaces a document only if it names the current hash. Handlers parse the
 * request first, then take the state's mutex for the lookup, the change and the copy into the
 * reply.
 */
#include "minutes_routes.hpp"

#include "auth/session.hpp"
#include "lib/clock.hpp"
#include "replies.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>

namespace zel::fake {

namespace {

using Json = MinutesServer::Json;

// The upload handler refuses only sizes above this, so a file of exactly 20971520 bytes is still
// accepted.
constexpr std::size_t max_template_bytes = 20 * 1024 * 1024;

// The checksum that zip entries carry: reflected CRC-32, one table lookup per byte, with the
// register inverted before and after. The nine bytes "123456789" give 0xCBF43926.
std::uint32_t crc32(std::string_view bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Zip fields are little-endian whatever the host is, so bytes are written one by one, low byte
// first: 0x0014 becomes 14 00.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
// The low half goes first, so 0x04034b50 comes out as the bytes 50 4b 03 04, the "PK" mark that
// opens a zip entry.
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Two lowercase digits per byte, high half first (0x3a gives "3a"), 64 characters in all. Uploads
// are compared with this text as it stands, so a baseHash in uppercase would not match.
std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One pass over the input, so the ampersands it inserts are not escaped again: "a<b & c" becomes
// "a&lt;b &amp; c". Quotes stay as they are, which is valid only because the result goes into
// element text and not into an attribute.
std::string xml_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

using replies::ok;
using replies::error;

// Who is calling, according to the token's claims. Callers without a readable e-mail all share the
// one fallback name, so the editing lock treats them as the same person.
std::string author_email(const Request& r) {
    auto claims = auth::read_claims(r.bearer());
    if (!claims || !claims->email) return "desconhecido";
    return *claims->email;
}

// The name shown to others while this caller holds a lock; it falls back to the e-mail, then to
// that one's own fallback.
std::string author_name(const Request& r) {
    auto claims = auth::read_claims(r.bearer());
    if (claims && claims->name) return *claims->name;
    return author_email(r);
}

// The `baseHash` and `file` parts of an upload.
struct Sent {
    std::string base_hash;
    // Points into the vector given to read_upload, so the parsed form must outlive this struct;
    // the PUT handlers keep both in the same scope.
    const FormPart* file = nullptr;
};
// Gives nothing unless both parts are there. When a part is repeated the last one wins, and parts
// with other names are ignored.
std::optional<Sent> read_upload(const std::vector<FormPart>& parts) {
    Sent sent;
    // Tells an empty baseHash, which is accepted here and judged later against the stored hash,
    // from a form without that part.
    bool based = false;
    for (const auto& p : parts) {
        if (p.name == "baseHash") {
            sent.base_hash = p.data;
            based = true;
        } else if (p.name == "file") {
            sent.file = &p;
        }
    }
    if (!based || !sent.file) return std::nullopt;
    return sent;
}

} // namespace

// Builds the zip by hand, field by field. Dates are fixed, so the same text gives the same bytes
// and therefore the same contentHash on every run.
std::string minimal_docx(const std::string& text) {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"[Content_Types].xml",
         head + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
                R"(<Default Extension="xml" ContentType="application/xml"/>)"
                R"(<Override PartName="/word/document.xml" )"
                R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)"},
        {"_rels/.rels",
         head + R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
                R"(Target="word/document.xml"/></Relationships>)"},
        {"word/document.xml",
         head + R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>)" +
             xml_text(text) + "</w:t></w:r></w:p></w:body></w:document>"},
    };
    // Stored (not compressed) entries, then the central directory.
    std::string zip, directory;
    // Each entry is written twice: a local header followed by its data in `zip`, and a matching
    // record in `directory`. Name, sizes and checksum must agree in both.
    for (const auto& [name, data] : files) {
        // Taken before anything of this entry is written, because the directory must point at the
        // start of the local header. The first entry is at 0; the second is at 30 header bytes,
        // plus 19 for the name "[Content_Types].xml", plus the first part's length.
        const auto offset = static_cast<std::uint32_t>(zip.size());
        const auto crc = crc32(data);
        const auto size = static_cast<std::uint32_t>(data.size());
        const auto name_size = static_cast<std::uint16_t>(name.size());
        put32(zip, 0x04034b50);
        put16(zip, 20);
        put16(zip, 0);
        put16(zip, 0);
        // Method 0 means stored, which is why the compressed and uncompressed sizes below are the
        // same number.
        put16(zip, 0);
        put16(zip, 0x21); // 1980-01-01
        put32(zip, crc);
        put32(zip, size);
        put32(zip, size);
        put16(zip, name_size);
        put16(zip, 0);
        zip += name;
        zip += data;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, name_size);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        // The last fixed field of the directory record; the name has to follow it directly.
        put32(directory, offset);
        directory += name;
    }
    // Must be read before the directory is appended, since the closing record gives the place
    // where the directory starts.
    const auto directory_offset = static_cast<std::uint32_t>(zip.size());
    zip += directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    // Entries on this disk and entries in total; with a single disk both are 3.
    put16(zip, static_cast<std::uint16_t>(files.size()));
    put16(zip, static_cast<std::uint16_t>(files.size()));
    put32(zip, static_cast<std::uint32_t>(directory.size()));
    put32(zip, directory_offset);
    put16(zip, 0);
    return zip;
}

// Everything the routes and the test-facing methods share. The helpers here do not lock: the
// caller must already hold `mutex`, which is not recursive, so locking inside a helper would hang
// or worse.
struct MinutesServer::State {
    State(const FakeBackend& f, ObjectStorage b) : fake(f), bucket(std::move(b)) {}
    // Held by reference for its clock, so the backend must outlive this state.
    const FakeBackend& fake;
    mutable std::mutex mutex;
    ObjectStorage bucket;

    // Times as the fake's own clock tells them.
    std::string now_text() const { return lib::iso_utc(fake.now_ms()); }
    std::map<std::string, std::vector<Json>> templates; // by meeting type, in upload order
    // The status inside `record` is not the one reported; minutes_of works it out from `ready_at`
    // on each read, so no timer has to flip it.
    struct Minutes {
        Json record;
        std::chrono::steady_clock::time_point ready_at; // "pronta" from then on
    };
    std::map<std::string, std::vector<Minutes>> minutes; // by meeting, newest first
    Generation generation;
    // One counter serves both kinds of id: after two seeded templates, "modelo-1" and "modelo-2",
    // the first generation gets "ata-3".
    int next = 1;
    bool renewals_fail = false;
    std::chrono::milliseconds upload_pause{0};
    // Needed besides the holder's e-mail, because a lock held by the same account in another
    // session must still be refused.
    std::set<std::string> held_elsewhere; // templates whose lock another session holds
    std::vector<MinutesServer::Upload> uploads;
    std::function<void(const MinutesServer::Upload&)> upload_hook;

    // Records an upload and hands it to the hook (outside the lock); the lock is taken again.
    void record(std::unique_lock<std::mutex>& lock, const std::string& path, const Sent& sent) {
        uploads.push_back({path, sent.base_hash, sent.file->data, sent.file->file_name, sent.file->content_type});
        // The hook and the upload are both copied before unlocking: meanwhile another request may
        // grow `uploads` and move its elements, or a test may replace the hook.
        auto hook = upload_hook;
        auto upload = uploads.back();
        // With the mutex released the hook may call MinutesServer methods, even change the lock or
        // the templates. Callers must therefore look up their record after this returns, not
        // before.
        lock.unlock();
        if (hook) hook(upload);
        lock.lock();
    }

    // Searches across meetings, since the route carries only the minutes' id. The pointer holds
    // until that meeting's list changes, so use it under the same lock.
    Json* find_minutes(const std::string& id) {
        for (auto& [meeting, list] : minutes)
            for (auto& m : list)
                if (m.record["id"] == id) return &m.record;
        return nullptr;
    }

    std::string next_id(const char* prefix) { return prefix + std::to_string(next++); }

    // Also gives, on request, the list that holds the template, which the DELETE route needs to
    // erase it. Both pointers are good only while the mutex is held and the list is unchanged.
    Json* find_template(const std::string& id, std::vector<Json>** list = nullptr) {
        for (auto& [type, entries] : templates)
            for (auto& t : entries)
                if (t["id"] == id) {
                    if (list) *list = &entries;
                    return &t;
                }
        return nullptr;
    }

    // Stores the document first and then its record, at version 1 and unlocked, and returns a copy
    // of the record. An absent description becomes a JSON null, so the key is there in either
    // case.
    Json make_template(const std::string& type, const std::string& name, std::optional<std::string> description,
                       const std::string& bytes, const std::string& by) {
        const auto id = next_id("modelo-");
        bucket.put("modelos/" + id + ".docx", bytes);
        const auto now = now_text();
        Json t = {{"id", id},
                  {"meetingTypeId", type},
                  {"name", name},
                  {"description", description ? Json(*description) : Json(nullptr)},
                  {"contentHash", sha256_hex(bytes)},
                  {"sizeBytes", bytes.size()},
                  {"version", 1},
                  {"pronto", true},
                  {"editando", nullptr},
                  {"createdBy", by},
                  {"createdAt", now},
                  {"updatedAt", now}};
        templates[type].push_back(t);
        return t;
    }

    // Copies of the meeting's records with their status as of now: "gerando" before `ready_at`,
    // "pronta" from that instant on. A meeting without minutes gives an empty list.
    std::vector<Json> minutes_of(const std::string& meeting) const {
        std::vector<Json> out;
        auto it = minutes.find(meeting);
        if (it == minutes.end()) return out;
        const auto now = std::chrono::steady_clock::now();
        for (const auto& m : it->second) {
            Json record = m.record;
            record["status"] = now >= m.ready_at ? "pronta" : "gerando";
            out.push_back(std::move(record));
        }
        return out;
    }
};

// Each frame ends in a blank line, which is what closes an event in an event stream. Only the
// first one names its event; the last carries the id so the client can find the new minutes.
std::vector<std::string> MinutesServer::default_frames(const std::string& minutes_id) {
    return {
        "event: progresso\ndata: {\"tipo\":\"inicio\"}\n\n",
        "data: {\"tipo\":\"andamento\",\"etapa\":\"Lendo a transcrição da reunião…\"}\n\n",
        "data: {\"tipo\":\"andamento\",\"etapa\":\"Preenchendo o modelo: decisões e ações 📝\"}\n\n",
        "data: {\"tipo\":\"pronta\",\"ataId\":\"" + minutes_id + "\"}\n\n",
    };
}

MinutesServer::MinutesServer(FakeBackend& fake, ObjectStorage& bucket) : state_(std::make_shared<State>(fake, bucket)) {
    // Each handler that needs the state captures this shared pointer, so the state lives as long
    // as the routes do, even after the MinutesServer object is gone.
    auto s = state_;
    fake.route("GET", "/api/v1/meeting-types/{id}/ata-templates", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        // A meeting type nobody uploaded to answers with an empty list, not a 404.
        auto it = s->templates.find(r.params.at("id"));
        Json list = it == s->templates.end() ? Json::array() : Json(it->second);
        return ok(Json{{"templates", list}});
    });
    fake.route("POST", "/api/v1/meeting-types/{id}/ata-templates", [s](const Request& r) {
        auto parts = r.multipart();
        if (!parts) return error(400, "corpo_invalido");
        const FormPart* name = nullptr;
        const FormPart* file = nullptr;
        const FormPart* description = nullptr;
        for (const auto& p : *parts) {
            if (p.name == "name") name = &p;
            else if (p.name == "file") file = &p;
            else if (p.name == "description") description = &p;
        }
        // The checks run in a fixed order, so a form with neither file nor name is answered
        // "sem_arquivo".
        if (!file) return error(400, "sem_arquivo");
        // A name made only of blanks counts as none, but an accepted name is stored with its
        // surrounding blanks.
        if (!name || name->data.find_first_not_of(" \t\r\n") == std::string::npos) return error(400, "sem_nome");
        if (file->data.size() > max_template_bytes) return error(413, "arquivo_grande");
        std::lock_guard lock(s->mutex);
        auto made = s->make_template(r.params.at("id"), name->data,
                                     description ? std::optional<std::string>(description->data) : std::nullopt,
                                     file->data, author_email(r));
        return ok(Json{{"template", made}});
    });
    fake.route("PATCH", "/api/v1/ata-templates/{id}", [s](const Request& r) {
        // With exceptions turned off, bad JSON gives a discarded value, which is not an object and
        // so gets the same 400 as a list or a number.
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object()) return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex);
        auto* t = s->find_template(r.params.at("id"));
        if (!t) return error(404, "modelo_inexistente");
        // Only the keys present in the body change, and a null description clears it. The version
        // and contentHash stay, since the document itself did not change.
        if (body.contains("name")) (*t)["name"] = body["name"];
        if (body.contains("description")) (*t)["description"] = body["description"];
        (*t)["updatedAt"] = s->now_text();
        return ok(Json{{"template", *t}});
    });
    fake.route("DELETE", "/api/v1/ata-templates/{id}", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        std::vector<Json>* list = nullptr;
        auto* t = s->find_template(r.params.at("id"), &list);
        if (!t) return error(404, "modelo_inexistente");
        // The pointer's distance from the start of the vector is the index to erase: the third
        // template gives 2.
        list->erase(list->begin() + (t - list->data()));
        return ok(Json::object());
    });
    fake.route("GET", "/api/v1/meetings/{id}/ata", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        return ok(Json{{"atas", s->minutes_of(r.params.at("id"))}});
    });
    fake.route("DELETE", "/api/v1/atas/{id}", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        for (auto& [meeting, list] : s->minutes) {
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const State::Minutes& m) { return m.record["id"] == r.params.at("id"); });
            // The id may belong to another meeting, so the 404 comes only after every list was
            // searched.
            if (it == list.end()) continue;
            list.erase(it);
            return ok(Json::object());
        }
        return error(404, "ata_inexistente");
    });
    fake.route("GET", "/api/v1/ata-templates/{id}", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        auto* t = s->find_template(r.params.at("id"));
        if (!t) return error(404, "modelo_inexistente");
        // Signed anew for each request; the template's own record holds no address.
        const auto url = s->bucket.presign("GET", "modelos/" + (*t)["id"].get<std::string>() + ".docx");
        return ok(Json{{"template", *t}, {"url", url}});
    });
    // The lock: taken or renewed by whoever holds it or nobody; refused while someone else does.
    fake.route("POST", "/api/v1/ata-templates/{id}/lock", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        auto* t = s->find_template(r.params.at("id"));
        if (!t) return error(404, "modelo_inexistente");
        const auto me = author_email(r);
        // A reference into the stored record, so the assignment below also shows up in the
        // template list.
        auto& holder = (*t)["editando"];
        if (holder.is_object() && (holder["email"] != me || s->held_elsewhere.contains(r.params.at("id"))))
            return Reply::json(409, Json{{"error", "outro_editando"}, {"message", holder["name"]}}.dump());
        // Only a lock already held counts as a renewal; a first POST on a free template still
        // succeeds while renewals are set to fail.
        if (holder.is_object() && s->renewals_fail) return error(503, "indisponivel");
        holder = Json{{"email", me}, {"name", author_name(r)}};
        return ok(Json::object());
    });
    fake.route("DELETE", "/api/v1/ata-templates/{id}/lock", [s](const Request& r) {
        std::lock_guard lock(s->mutex);
        auto* t = s->find_template(r.params.at("id"));
        if (!t) return error(404, "modelo_inexistente");
        auto& holder = (*t)["editando"];
        // Only the holder's own session frees the lock. Any other caller gets the same empty
        // success and the lock stays.
        if (holder.is_object() && holder["email"] == author_email(r) && !s->held_elsewhere.contains(r.params.at("id")))
            holder = nullptr;
        return ok(Json::object());
    });
    fake.route("PUT", "/api/v1/ata-templates/{id}", [s](const Request& r) {
        auto parts = r.multipart();
        auto sent = parts ? read_upload(*parts) : std::nullopt;
        if (!sent) return error(400, "corpo_invalido");
        std::unique_lock lock(s->mutex);
        // Logged before any check, so uploads() also shows those refused below with 404 or 409; a
        // malformed form never gets here.
        s->record(lock, r.path, *sent);
        auto* t = s->find_template(r.params.at("id"));
        if (!t) return error(404, "modelo_inexistente");
        const auto& holder = (*t)["editando"];
        // The lock only keeps others out: an upload to a template nobody is editing goes through
        // without one.
        if (holder.is_object() && (holder["email"] != author_email(r) || s->held_elsewhere.contains(r.params.at("id"))))
            return Reply::json(409, Json{{"error", "outro_editando"}, {"message", holder["name"]}}.dump());
        // Stops lost updates. If two clients start from hash A and the first saves, the stored
        // hash becomes B; the second still sends A and gets 409 instead of overwriting.
        if ((*t)["contentHash"] != sent->base_hash) return error(409, "versao_mudou");
        const auto& bytes = sent->file->data;
        s->bucket.put("modelos/" + (*t)["id"].get<std::string>() + ".docx", bytes);
        (*t)["contentHash"] = sha256_hex(bytes);
        (*t)["sizeBytes"] = bytes.size();
        (*t)["version"] = (*t)["version"].get<int>() + 1;
        (*t)["updatedAt"] = s->now_text();
        Reply reply = ok(Json{{"template", *t}});
        // Only an accepted upload waits. The new version is already stored by then, and since the
        // wait is part of the reply, the mutex is not held during it.
        reply.delay = s->upload_pause;
        return reply;
    });
    fake.route("PUT", "/api/v1/atas/{id}", [s](const Request& r) {
        auto parts = r.multipart();
        auto sent = parts ? read_upload(*parts) : std::nullopt;
        if (!sent) return error(400, "corpo_invalido");
        std::unique_lock lock(s->mutex);
        s->record(lock, r.path, *sent);
        // Minutes have neither an editing lock nor a version bump on upload; the hash comparison
        // alone guards them.
        auto* m = s->find_minutes(r.params.at("id"));
        if (!m) return error(404, "ata_inexistente");
        if ((*m)["contentHash"] != sent->base_hash) return error(409, "versao_mudou");
        const auto& bytes = sent->file->data;
        s->bucket.put("atas/" + r.params.at("id") + ".docx", bytes);
        (*m)["contentHash"] = sha256_hex(bytes);
        (*m)["sizeBytes"] = bytes.size();
        Reply reply = ok(Json{{"contentHash", (*m)["contentHash"]}});
        reply.delay = s->upload_pause;
        return reply;
    });
    // Downloads that are not the document: an error page, and a redirect to one that is.
    fake.route("GET", "/downloads/ausente", [](const Request&) {
        return Reply::text(404, "<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    });
    fake.route("GET", "/downloads/movido/{id}", [s](const Request& r) {
        Reply reply = Reply::empty(302);
        // The id is not looked up among the minutes, so the redirect is given for any id.
        reply.headers.push_back({"Location", s->bucket.presign("GET", "atas/" + r.params.at("id") + ".docx")});
        return reply;
    });
    fake.route("POST", "/api/v1/meetings/{id}/ata", [s](const Request& r) {
        auto body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("templateId") || !body["templateId"].is_string())
            return error(400, "corpo_invalido");
        std::lock_guard lock(s->mutex);
        const auto* t = s->find_template(body["templateId"].get<std::string>());
        if (!t) return error(404, "modelo_inexistente");
        const auto& g = s->generation;
        // Taken even when the generation adds no minutes, because the default frames mention it;
        // the counter moves on either way.
        const auto minutes_id = s->next_id("ata-");
        auto frames = g.frames.empty() ? default_frames(minutes_id) : g.frames;
        std::string whole;
        for (const auto& f : frames) whole += f;
        // The body, cut at the scripted positions.
        std::vector<Chunk> chunks;
        std::size_t from = 0;
        // A copy, so sorting leaves the scripted generation as the test set it.
        auto cuts = g.cuts;
        std::sort(cuts.begin(), cuts.end());
        for (auto at : cuts) {
            // Skips cuts that would make an empty chunk. For a 40-byte body, cuts {17, 3, 3, 90}
            // sort to 3, 3, 17, 90 and give bytes 0-2, 3-16 and 17-39.
            if (at <= from || at >= whole.size()) continue;
            chunks.push_back({whole.substr(from, at - from), chunks.empty() ? std::chrono::milliseconds(0) : g.pause});
            from = at;
        }
        // The remainder is always added, so there is at least one chunk, and without cuts it is
        // the whole body.
        chunks.push_back({whole.substr(from), chunks.empty() ? std::chrono::milliseconds(0) : g.pause});
        if (g.adds_minutes) {
            const auto name = (*t)["name"].get<std::string>();
            const auto bytes = minimal_docx("Ata de " + name + " da reunião " + r.params.at("id"));
            s->bucket.put("atas/" + minutes_id + ".docx", bytes);
            Json record = {{"id", minutes_id},
                           {"templateId", (*t)["id"]},
                           {"templateName", name},
                           {"templateVersion", (*t)["version"]},
                           {"fileName", name + ".docx"},
                           {"contentHash", sha256_hex(bytes)},
                           {"status", "gerando"},
                           {"erro", nullptr},
                           {"sizeBytes", bytes.size()},
                           {"createdBy", author_email(r)},
                           {"createdAt", s->now_text()},
                           {"url", s->bucket.presign("GET", "atas/" + minutes_id + ".docx")}};
            // The first chunk has no pause, so three chunks at 100 ms each make the minutes ready
            // 200 ms from now. The subtraction relies on there being at least one chunk.
            const auto sent_by = std::chrono::steady_clock::now() + g.pause * static_cast<int>(chunks.size() - 1);
            auto& list = s->minutes[r.params.at("id")];
            // Inserted at the front, which is what keeps the list newest first.
            list.insert(list.begin(), State::Minutes{std::move(record), sent_by});
        }
        Reply reply = Reply::text(200, "", "text/event-stream");
        reply.chunks = std::move(chunks);
        return reply;
    });
}

// One template has a description and the other a null one. Each call adds two more with new ids,
// even for the same meeting type.
void MinutesServer::seed_templates(const std::string& meeting_type_id) {
    std::lock_guard lock(state_->mutex);
    state_->make_template(meeting_type_id, "Ata padrão", std::string("Decisões, ações e responsáveis"),
                          minimal_docx("Ata padrão: {{decisoes}}"), "ana.souza@zel.app");
    state_->make_template(meeting_type_id, "Ata resumida", std::nullopt, minimal_docx("Resumo: {{resumo}}"),
                          "bruno.lima@zel.app");
}

// The document's text is the name itself, so two templates with equal names also have equal
// contentHash values but different ids.
MinutesServer::Json MinutesServer::add_template(const std::string& meeting_type_id, const std::string& name) {
    std::lock_guard lock(state_->mutex);
    return state_->make_template(meeting_type_id, name, std::nullopt, minimal_docx(name), "ana.souza@zel.app");
}

std::vector<MinutesServer::Json> MinutesServer::templates(const std::string& meeting_type_id) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->templates.find(meeting_type_id);
    return it == state_->templates.end() ? std::vector<Json>{} : it->second;
}

std::vector<MinutesServer::Json> MinutesServer::minutes(const std::string& meeting_id) const {
    std::lock_guard lock(state_->mutex);
    return state_->minutes_of(meeting_id);
}

// The caller chooses the id and nothing checks that it is new, so keep it apart from the "ata-"
// numbers that generations hand out.
MinutesServer::Json MinutesServer::add_minutes(const std::string& meeting_id, const std::string& minutes_id,
                                              const std::string& text) {
    std::lock_guard lock(state_->mutex);
    auto& s = *state_;
    const auto bytes = minimal_docx(text);
    s.bucket.put("atas/" + minutes_id + ".docx", bytes);
    Json record = {{"id", minutes_id},
                   {"templateId", nullptr},
                   {"templateName", "Ata padrão"},
                   {"templateVersion", 1},
                   {"fileName", "Ata padrão.docx"},
                   {"contentHash", sha256_hex(bytes)},
                   {"status", "pronta"},
                   {"erro", nullptr},
                   {"sizeBytes", bytes.size()},
                   {"createdBy", "ana.souza@zel.app"},
                   {"createdAt", s.now_text()},
                   {"url", s.bucket.presign("GET", "atas/" + minutes_id + ".docx")}};
    auto& list = s.minutes[meeting_id];
    // A default time point is already in the past for the steady clock, so these minutes read as
    // "pronta" at once.
    list.insert(list.begin(), State::Minutes{record, std::chrono::steady_clock::time_point{}});
    return record;
}

// Sets both marks: the record shows who is editing, and the set makes the routes refuse even a
// caller with that same e-mail.
void MinutesServer::hold_lock(const std::string& template_id, const std::string& email, const std::string& name) {
    std::lock_guard lock(state_->mutex);
    if (auto* t = state_->find_template(template_id)) (*t)["editando"] = Json{{"email", email}, {"name", name}};
    state_->held_elsewhere.insert(template_id);
}

// Clears the lock whoever holds it, one taken through the route included.
void MinutesServer::free_lock(const std::string& template_id) {
    std::lock_guard lock(state_->mutex);
    if (auto* t = state_->find_template(template_id)) (*t)["editando"] = nullptr;
    state_->held_elsewhere.erase(template_id);
}

std::optional<std::string> MinutesServer::lock_holder(const std::string& template_id) const {
    std::lock_guard lock(state_->mutex);
    auto* t = state_->find_template(template_id);
    // An unknown template and an unlocked one give the same empty answer.
    if (!t || !(*t)["editando"].is_object()) return std::nullopt;
    return (*t)["editando"]["email"].get<std::string>();
}

void MinutesServer::fail_renewals(bool fail) {
    std::lock_guard lock(state_->mutex);
    state_->renewals_fail = fail;
}

// Read when an upload is accepted, so answers already built keep their former delay.
void MinutesServer::set_upload_pause(std::chrono::milliseconds pause) {
    std::lock_guard lock(state_->mutex);
    state_->upload_pause = pause;
}

// Replaces the previous hook; an empty function turns it off. The handler waits for the hook to
// return before it judges the upload.
void MinutesServer::on_upload(std::function<void(const Upload&)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->upload_hook = std::move(hook);
}

std::vector<MinutesServer::Upload> MinutesServer::uploads() const {
    std::lock_guard lock(state_->mutex);
    return state_->uploads;
}

// Stays in force for every later generation until replaced; it is not used up by the first one.
void MinutesServer::set_generation(Generation generation) {
    std::lock_guard lock(state_->mutex);
    state_->generation = std::move(generation);
}

} // namespace zel::fake
