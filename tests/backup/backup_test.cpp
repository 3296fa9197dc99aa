// Backups through the commands, against the fake backend and its loopback object storage.
#include "backup/backup.hpp"
#include "backup/bomb.hpp"
#include "backup/container.hpp"
#include "fake_backend/backup_routes.hpp"
#include "fake_backend/object_storage.hpp"
#include "sync/requests.hpp"
#include "workspace/support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Runs the backup commands from end to end: the workspace store is exported, packed, sealed with a
// key from the server and uploaded to object storage, and a restore takes the same path back. The
// fixture puts a backup server and a bucket on the fake backend and offers short helpers for
// creating, restoring and sealing by hand. Tests of bad input place their own object in the bucket
// and queue a reply that points the next restore at it. After a refused restore they check the
// notes, since a restore must replace everything or nothing.
class Backups : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        // The order is fixed: the base set-up makes the fake backend, the bucket attaches to it,
        // and the server needs both.
        bucket = std::make_unique<fake::ObjectStorage>(*fake);
        server = std::make_unique<fake::BackupServer>(*fake, *bucket);
    }

    json::Value created() {
        auto [ok, value] = invoke("backup_create");
        // EXPECT is used because ASSERT cannot leave a function that returns a value. The answer
        // is the whole list with the newest backup first, which is why callers take element 0 as
        // the one just made.
        EXPECT_TRUE(ok) << json::write(value);
        return value;
    }
    std::string restore(const std::string& id) {
        // An empty string means success; otherwise this is the error code of the command.
        return code_of("backup_restore", json::write(json::Value{{"id", id}}));
    }
    std::vector<std::string> note_titles() {
        std::vector<std::string> out;
        for (const auto& n : store->notes_tree().value().notes) out.push_back(n.title);
        return out;
    }
    // A container the server would hand out, sealed with its key of that version.
    std::string sealed(const std::string& dump, std::uint8_t version) {
        // The version selects the key and is also written into the container, so a restore can ask
        // the server for the same key again. The order is compress, then seal, because sealed
        // bytes no longer compress.
        auto key = server->key(version);
        backup::Bytes k(key.begin(), key.end());
        auto packed = backup::deflate(dump).value();
        auto c = backup::seal_payload(k, version, std::move(packed)).value();
        return std::string(c.begin(), c.end());
    }

    // Members are destroyed in reverse order, so the server goes before the bucket it was built
    // on.
    std::unique_ptr<fake::ObjectStorage> bucket;
    std::unique_ptr<fake::BackupServer> server;
};

// Every window that shows a restored tree hears of it: the notebook, the chats and the boards' folders.
TEST_F(Backups, ARoundTripReplacesTheLocalTablesAndLeavesMeetingsAlone) {
    ASSERT_TRUE(store->note_create("n1", std::nullopt, "Antes do backup"));
    ASSERT_TRUE(store->board_folder_create("f1", std::nullopt, "Antes"));
    ASSERT_TRUE(store->insert_meeting(meeting("m1")));
    auto list = created();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0]["sizeBytes"].get<std::uint64_t>() > 35u);
    auto id = list[0]["id"].get<std::string>();
    // What object storage keeps is ciphertext.
    auto stored = bucket->object(server->object_key(id)).value();
    EXPECT_EQ(stored.substr(0, 6), "ZELBK1");
    EXPECT_EQ(stored.find("Antes do backup"), std::string::npos);

    // Three changes after the backup, each with its own outcome: the note n2 disappears, the
    // meeting m2 stays because restores leave meetings alone, and the deleted folder f1 comes
    // back.
    ASSERT_TRUE(store->note_create("n2", std::nullopt, "Depois do backup"));
    ASSERT_TRUE(store->insert_meeting(meeting("m2")));
    ASSERT_TRUE(store->board_folder_delete("f1"));
    // Clearing first leaves only the events of the restore, whose number and order are checked
    // below.
    events->clear();
    EXPECT_EQ(restore(id), "");
    EXPECT_EQ(note_titles(), (std::vector<std::string>{"Antes do backup"}));
    EXPECT_TRUE(store->get_meeting("m2").value());
    auto sent = events->sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].event, "notebook:changed");
    EXPECT_EQ(sent[1].event, "chats:changed");
    EXPECT_EQ(sent[2].event, "boards:folders-changed");
    EXPECT_EQ(store->board_folders()->folders.size(), 1u);

    auto [ok, listed] = invoke("backup_list");
    ASSERT_TRUE(ok);
    EXPECT_EQ(listed, list);
}

TEST_F(Backups, TheServerKeepsThreeAndTheCreationAnswersTheWholeList) {
    for (int i = 0; i < 4; ++i) created();
    // This is the fifth creation, so five backups were made and three remain, with bk-5 at the
    // head.
    auto list = created();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"], "bk-5");
    std::vector<std::string> keys;
    for (const auto& [k, v] : list[0].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "createdAt", "sizeBytes"}));
}

TEST_F(Backups, ABackupMadeBeforeTheKeyChangedStillRestores) {
    ASSERT_TRUE(store->note_create("n1", std::nullopt, "Guardada"));
    auto id = created()[0]["id"].get<std::string>();
    // The backup was sealed with version 0 and the server now has a newer key. The restore has to
    // take the version from the container and ask for that key, which the request list confirms.
    server->rotate_key();
    ASSERT_TRUE(store->note_create("n2", std::nullopt, "Nova"));
    EXPECT_EQ(restore(id), "");
    EXPECT_EQ(note_titles(), (std::vector<std::string>{"Guardada"}));
    bool asked_for_version_0 = false;
    for (const auto& r : fake->requests()) asked_for_version_0 |= r.target == "/api/v1/backups/key?version=0";
    EXPECT_TRUE(asked_for_version_0);

    // A server that hands out only its current key cannot open it: unreadable, nothing changed.
    server->answer_current_key_only(true);
    ASSERT_TRUE(store->note_create("n3", std::nullopt, "Outra"));
    EXPECT_EQ(restore(id), "backup_unreadable");
    // The two notes are "Guardada" from the first restore and "Outra", so the refused restore took
    // nothing away.
    EXPECT_EQ(note_titles().size(), 2u);
}

TEST_F(Backups, ARestoreThatFailsHalfwayChangesNothing) {
    ASSERT_TRUE(store->note_create("n1", std::nullopt, "Fica"));
    auto dump = Json::parse(json::write(store->export_backup().value()));
    // A note that the restore would write first, then a row that cannot be written.
    dump["tabelas"]["notebook_notes"] = Json::array({Json::array({"n9", nullptr, "Do backup", "", 1, 1})});
    // Both rows begin with the same "p" and "n", so the second clashes with the first. By then the
    // note n9 has been written and "Fica" replaced, and only a rollback of the whole restore
    // explains the titles found afterwards.
    dump["tabelas"]["plugin_notas_lidas"] = Json::array({Json::array({"p", "n", 1}), Json::array({"p", "n", 2})});
    bucket->put("backups/quebrado", sealed(dump.dump(), 0));
    server->answer_current_key_only(false);
    // The queued reply serves one request and sends the restore to the object placed by hand, so
    // the server needs no record of this id.
    fake->once("GET", "/api/v1/backups/{id}",
               fake::Reply::json(200, Json{{"url", bucket->presign("GET", "backups/quebrado")}}.dump()));
    EXPECT_EQ(restore("quebrado"), "storage_query");
    EXPECT_EQ(note_titles(), (std::vector<std::string>{"Fica"}));

    // A dump of another format: "invalid", nothing touched.
    bucket->put("backups/outro", sealed(R"({"formato":"outro","versao":1})", 0));
    fake->once("GET", "/api/v1/backups/{id}",
               fake::Reply::json(200, Json{{"url", bucket->presign("GET", "backups/outro")}}.dump()));
    // This dump unpacks and parses but names another format, hence "invalid". The text that is not
    // JSON below gives backup_unreadable, the same code as a container that cannot be opened.
    EXPECT_EQ(restore("outro"), "invalid");
    // Not JSON at all.
    bucket->put("backups/texto", sealed("isto não é json", 0));
    fake->once("GET", "/api/v1/backups/{id}",
               fake::Reply::json(200, Json{{"url", bucket->presign("GET", "backups/texto")}}.dump()));
    EXPECT_EQ(restore("texto"), "backup_unreadable");
    EXPECT_EQ(note_titles(), (std::vector<std::string>{"Fica"}));
}

TEST_F(Backups, ContainersOfEitherWriterOpenWithEitherReader) {
    ASSERT_TRUE(store->note_create("n1", std::nullopt, "Guardada"));
    // Made today, a piece at a time: the whole-buffer reader opens it.
    auto id = created()[0]["id"].get<std::string>();
    auto stored = bucket->object(server->object_key(id)).value();
    auto key = server->key(0);
    auto payload = backup::open_payload(backup::Bytes(key.begin(), key.end()),
                                    backup::Bytes(stored.begin(), stored.end()))
                       .value();
    auto dump = json::parse(backup::inflate(payload).value()).value();
    EXPECT_EQ(dump["formato"], "zel-backup");
    // Rows are arrays without column names, so position carries the meaning; index 2 is the title.
    EXPECT_EQ(dump["tabelas"]["notebook_notes"][0][2], "Guardada");
    // Made whole, as backups were before: restored a piece at a time.
    ASSERT_TRUE(store->note_create("n2", std::nullopt, "Depois"));
    // The same dump goes back in, this time sealed as one buffer. The note added since must
    // vanish, which shows that the restore really ran.
    bucket->put("backups/inteiro", sealed(json::write(dump), 0));
    fake->once("GET", "/api/v1/backups/{id}",
               fake::Reply::json(200, Json{{"url", bucket->presign("GET", "backups/inteiro")}}.dump()));
    EXPECT_EQ(restore("inteiro"), "");
    EXPECT_EQ(note_titles(), (std::vector<std::string>{"Guardada"}));
}

TEST_F(Backups, AContainerThatInflatesFarBeyondItsSizeIsUnreadableAndChangesNothing) {
    ASSERT_TRUE(store->note_create("n1", std::nullopt, "Fica"));
    // About 1 MiB, sealed with the server's own key, inflating to 1 GiB behind a valid start.
    const auto bomb = test::gzip_bomb(R"({"formato":"zel-backup","versao":1,"tabelas":{"notebook_notes":[)", 1024);
    auto key = server->key(0);
    auto container = backup::seal_payload(backup::Bytes(key.begin(), key.end()), 0, bomb).value();
    // 2u << 20 is 2'097'152 bytes, so the container itself is small and a limit on the download
    // size would not stop it. The reader has to bound what it inflates, and its valid start means
    // that it may already be inside the notes table when it gives up.
    ASSERT_LT(container.size(), 2u << 20);
    bucket->put("backups/bomba", std::string(container.begin(), container.end()));
    fake->once("GET", "/api/v1/backups/{id}",
               fake::Reply::json(200, Json{{"url", bucket->presign("GET", "backups/bomba")}}.dump()));
    events->clear();
    EXPECT_EQ(restore("bomba"), "backup_unreadable");
    EXPECT_EQ(note_titles(), (std::vector<std::string>{"Fica"}));
    EXPECT_TRUE(events->sent().empty());
}

TEST_F(Backups, EachRefusalHasItsCode) {
    struct Case {
        std::string method, pattern;
        fake::Reply reply;
        std::string command, args, code;
    };
    const std::string restore_args = R"({"id":"bk-1"})";
    std::vector<Case> cases;
    // A 404 has three readings. On the list and the creation, without an error name, it means a
    // backend with no backup routes; with a name, the name is the code; with an empty body on a
    // restore, the status itself is the code.
    cases.push_back({"GET", "/api/v1/backups", fake::Reply::json(404, "{}"), "backup_list", "{}", "backup_outdated"});
    cases.push_back({"POST", "/api/v1/backups", fake::Reply::json(404, "{}"), "backup_create", "{}", "backup_outdated"});
    cases.push_back({"GET", "/api/v1/backups/{id}", fake::Reply::json(404, R"({"error":"backup_nao_encontrado"})"),
                     "backup_restore", restore_args, "backup_nao_encontrado"});
    cases.push_back({"GET", "/api/v1/backups/{id}", fake::Reply::empty(404), "backup_restore", restore_args, "404"});
    cases.push_back({"GET", "/api/v1/backups", fake::Reply::text(503, "indisponível"), "backup_list", "{}", "503"});
    cases.push_back({"GET", "/api/v1/backups", fake::Reply::json(401, "{}"), "backup_list", "{}", "unauthorized"});
    cases.push_back({"GET", "/api/v1/backups", fake::Reply::json(200, R"({"backups":[{"id":"a","createdAt":"x","size":-1}]})"),
                     "backup_list", "{}", "network"});
    // Version 256 does not fit the single byte kept for it, whose highest value is 255, so the
    // reply counts as malformed. The next two replies have a usable version but a key that cannot
    // be used, which gives a different code.
    cases.push_back({"GET", "/api/v1/backups/key", fake::Reply::json(200, R"({"key":"AAAA","version":256})"),
                     "backup_create", "{}", "network"});
    cases.push_back({"GET", "/api/v1/backups/key",
                     fake::Reply::json(200, R"({"key":"AAAAAAAAAAAAAAAAAAAAAA==","version":1})"), "backup_create", "{}",
                     "backup_unreadable"});
    cases.push_back({"GET", "/api/v1/backups/key", fake::Reply::json(200, R"({"key":"não é base64","version":1})"),
                     "backup_create", "{}", "backup_unreadable"});
    cases.push_back({"POST", "/api/v1/backups/{id}", fake::Reply::json(413, R"({"error":"backup_grande_demais"})"),
                     "backup_create", "{}", "backup_grande_demais"});
    for (auto& c : cases) {
        // Each reply serves one request, so a case leaves nothing behind for the next. Signing out
        // comes last because the commands need a session to reach these refusals.
        fake->once(c.method, c.pattern, std::move(c.reply));
        EXPECT_EQ(code_of(c.command, c.args), c.code) << c.method << " " << c.pattern;
    }
    sign_out();
    EXPECT_EQ(code_of("backup_list"), "unauthorized");
}

TEST_F(Backups, ObjectStorageFailuresAndAnEmptyConfirmation) {
    // The argument is the status the bucket answers with, and 0 ends the failures. A failed upload
    // has its own code, while a failed download further down is reported as "network".
    bucket->fail_with(500);
    EXPECT_EQ(code_of("backup_create"), "backup_upload");
    bucket->fail_with(0);

    // An empty 2xx confirmation: the container is stored, so the backup is made.
    fake->once("POST", "/api/v1/backups/{id}", fake::Reply::empty(204));
    auto [ok, list] = invoke("backup_create");
    ASSERT_TRUE(ok) << json::write(list);
    // (the fake's confirmation route was not reached: the list read afresh has none yet)
    EXPECT_TRUE(list.is_array());

    auto id = created()[0]["id"].get<std::string>();
    bucket->fail_with(404);
    EXPECT_EQ(restore(id), "network");
    bucket->fail_with(0);
    EXPECT_EQ(restore(id), "");
}

TEST_F(Backups, OnlyASuccessfulDownloadIsTakenAsTheContainer) {
    auto id = created()[0]["id"].get<std::string>();
    auto container = bucket->object(server->object_key(id)).value();
    // A redirect or any other answer outside 2xx is not the backup, even when its body is one.
    for (int status : {300, 301, 302, 303, 307, 308, 404, 503}) {
        // The body is the genuine container, so a client that looked at the content alone would
        // restore it. The status has to decide, and the Location header gives a client that
        // follows redirects somewhere to go, which this one must not do. The restore after the
        // loop shows that the same bytes are accepted with a normal answer.
        auto reply = fake::Reply::text(status, container, "application/octet-stream");
        reply.headers.push_back({"Location", "http://127.0.0.1:9/elsewhere"});
        fake->once("GET", "/objetos/{key}", std::move(reply));
        EXPECT_EQ(restore(id), "network") << status;
    }
    EXPECT_EQ(restore(id), "");
}

TEST_F(Backups, ObjectStorageThatFallsSilentEndsInANetworkFailure) {
    using namespace std::chrono_literals;
    // The limits are shortened before the first command, and the 4 s delay exceeds both, so the
    // test ends quickly and still runs into a timeout. Each delayed reply is used once, so the
    // creation between the two failures goes through.
    app.manage(std::make_shared<sync::Timeouts>(sync::Timeouts{1'000ms, 300ms}));
    fake->once("PUT", "/objetos/{key}", fake::Reply::empty(200).after(4s));
    EXPECT_EQ(code_of("backup_create"), "network");
    auto id = created()[0]["id"].get<std::string>();
    fake->once("GET", "/objetos/{key}", fake::Reply::empty(200).after(4s));
    EXPECT_EQ(restore(id), "network");
}

TEST_F(Backups, AnIdIsOnePathSegment) {
    fake->once("GET", "/api/v1/backups/{id}", fake::Reply::json(404, R"({"error":"backup_nao_encontrado"})"));
    EXPECT_EQ(restore("a/b?c"), "backup_nao_encontrado");
    // The slash becomes %2F and the question mark %3F. Left as they are, the slash would add a
    // path segment and the question mark would start a query, so the request would reach another
    // route.
    EXPECT_EQ(fake->requests().back().target, "/api/v1/backups/a%2Fb%3Fc");
}

} // namespace
} // namespace zel::test
