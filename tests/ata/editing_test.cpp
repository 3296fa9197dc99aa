// Editing minutes and templates in the word processor: the private copy and its watcher, the
// re-upload of each save, and the template's editing lock, against the fake backend.
#include "support.hpp"

#include "ata/editing.hpp"
#include "auth/browser.hpp"
#include "support/run.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace zel::test {
namespace {

namespace fs = std::filesystem;
using fake::Reply;

// Outer blanks and trailing dots are trimmed, each forbidden character becomes one dash (nine of
// them give nine dashes), and .docx is added even to a name that has it. In " a . " the outer
// blanks go, then the dot, and the blank before the dot stays: "a .docx". A name with nothing left
// becomes modelo.
TEST(AtaFileNames, MadeFromTheName) {
    const std::pair<std::string, std::string> cases[] = {
        {"Ata: 1/2", "Ata- 1-2.docx"},
        {"ata.docx", "ata.docx.docx"},
        {"   ...  ", "modelo.docx"},
        {"Relatório.", "Relatório.docx"},
        {" a . ", "a .docx"},
        {"", "modelo.docx"},
        {"\"*/:<>?\\|", "---------.docx"},
        {"\xE2\x80\x83x\xC2\xA0", "x.docx"}, // Unicode blanks trimmed too
        {"a\tb", "a\tb.docx"},                // inside: kept
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(ata::nome_de_arquivo(name), file) << name;
}

TEST(AtaWatchReports, OnlyChangesOfTheCopyCount) {
    const fs::path copy = "/c/atas/1/ata.docx";
    using M = ata::Mudanca;
    // counts says whether the report stands for a change of the copy. A report of unknown kind
    // without paths counts, since the copy may have changed; one that names another path or
    // carries the error flag does not.
    struct Case {
        ata::Relato relato;
        bool counts;
    };
    const Case cases[] = {
        {{M::Criado, {copy}, false}, true},
        {{M::Modificado, {copy}, false}, true},
        {{M::Indefinido, {}, false}, true},
        {{M::Modificado, {copy}, true}, false},                      // an error
        {{M::Removido, {copy}, false}, false},                       // a removal
        {{M::Modificado, {"/c/atas/1/.~lock.ata.docx#"}, false}, false}, // a file beside it
        {{M::Criado, {"/c/atas/1"}, false}, false},                  // the folder itself
    };
    for (const auto& c : cases) EXPECT_EQ(ata::conta(c.relato, copy), c.counts);
    EXPECT_EQ(ata::mudanca_do_inotify(IN_CREATE), M::Criado);
    // A rename onto the copy arrives as IN_MOVED_TO, so it must count like a creation, or saves
    // made through a temporary file would be missed. IN_Q_OVERFLOW means that the kernel dropped
    // events, so it maps to the kind that counts without a path.
    EXPECT_EQ(ata::mudanca_do_inotify(IN_MOVED_TO), M::Criado);
    for (std::uint32_t m : {IN_MODIFY, IN_CLOSE_WRITE, IN_ATTRIB}) EXPECT_EQ(ata::mudanca_do_inotify(m), M::Modificado);
    EXPECT_EQ(ata::mudanca_do_inotify(IN_Q_OVERFLOW), M::Indefinido);
    EXPECT_EQ(ata::mudanca_do_inotify(IN_DELETE), M::Removido);
}

// Serves documents from a fake bucket and answers the API from put_reply, lock_replies and
// template_reply, which a test sets before the request they concern. The cache directory, the
// opener and the clock are the test's own, so the copy's place, the opened command and the passing
// of time can be checked.
class AtaEditing : public AtaFixture {
protected:
    void SetUp() override {
        AtaFixture::SetUp();
        cache = fs::temp_directory_path() / ("zel-ata-cache-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(cache);
        const char* old = std::getenv("XDG_CACHE_HOME");
        // Copied at once, because the setenv below may invalidate the pointer from getenv. Unset
        // and empty are told apart, so that TearDown can restore either.
        if (old) saved_cache = old;
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        auth::set_document_opener(app, [this](const std::vector<std::string>& argv) {
            std::lock_guard lock(opened_mutex);
            opened.push_back(argv);
            return std::error_code();
        });
        fake->route("PUT", "/api/v1/atas/{id}", [this](const fake::Request&) {
            std::lock_guard lock(opened_mutex);
            return put_reply;
        });
        fake->route("PUT", "/api/v1/ata-templates/{id}", [this](const fake::Request&) {
            std::lock_guard lock(opened_mutex);
            return put_reply;
        });
        fake->route("POST", "/api/v1/ata-templates/{id}/lock", [this](const fake::Request&) {
            std::lock_guard lock(opened_mutex);
            // Each lock request takes the next scripted reply; once they run out, the answer is an
            // empty object with status 200, which the editing code accepts as a granted lock.
            if (!lock_replies.empty()) {
                auto r = lock_replies.front();
                lock_replies.erase(lock_replies.begin());
                return r;
            }
            return Reply::json(200, "{}");
        });
        fake->route("DELETE", "/api/v1/ata-templates/{id}/lock", [](const fake::Request&) {
            return Reply::json(200, "{}");
        });
        fake->route("GET", "/api/v1/ata-templates/{id}", [this](const fake::Request&) {
            std::lock_guard lock(opened_mutex);
            return template_reply;
        });
        bucket->put("docs/ata-1", "versao um");
        bucket->put("docs/modelo-1", "modelo um");
        template_reply = Reply::json(200, template_json(bucket->presign("GET", "docs/modelo-1")));
    }

    void TearDown() override {
        // Comes before the variable and the directory change, so that the application is not still
        // working on a cache that is being removed.
        app.shutdown();
        if (saved_cache) ::setenv("XDG_CACHE_HOME", saved_cache->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(cache);
        AtaFixture::TearDown();
    }

    // Without a url the reply has the template but no way to download it, which is how a test
    // makes an open fail after the lock was taken.
    static std::string template_json(std::optional<std::string> url) {
        json::Value t = {{"id", "modelo-1"},     {"meetingTypeId", "tipo"}, {"name", "Diretoria: pauta"},
                         {"contentHash", "h1"}, {"version", 3},           {"createdBy", "ana@x"},
                         {"createdAt", "2026-01-01T00:00:00Z"},           {"updatedAt", "2026-01-01T00:00:00Z"}};
        json::Value body = {{"template", t}};
        if (url) body["url"] = *url;
        return json::write(body);
    }

    // Returns the error code, empty on success. minutes_copy() expects the name given here in its
    // file name form, so the two must change together.
    std::string open_minutes(const std::string& url, const std::string& base = "") {
        json::Value args = {{"ataId", "ata-1"}, {"url", url}, {"name", "Ata: 1/2"}, {"baseHash", base}};
        return code_of("open_ata", json::write(args));
    }

    fs::path minutes_copy() const { return cache / "app.zel.desktop" / "atas" / "ata-1" / "Ata- 1-2.docx"; }

    // A save as word processors make it: a lock file and a temporary beside the copy, then the
    // temporary renamed over the copy.
    static void save_like_a_word_processor(const fs::path& copy, const std::string& bytes) {
        const auto dir = copy.parent_path();
        std::ofstream(dir / (".~lock." + copy.filename().string() + "#")) << "lock";
        // The stream is a temporary, closed at the end of the statement, so the bytes are written
        // before the rename. The rename puts a new file in the copy's place, so a watch tied to
        // the old file itself would miss later saves.
        std::ofstream(dir / "tmp123.tmp") << bytes;
        fs::rename(dir / "tmp123.tmp", copy);
        fs::remove(dir / (".~lock." + copy.filename().string() + "#"));
    }

    std::size_t puts() const { return fake->count("PUT", "/api/v1/atas/ata-1"); }
    std::vector<std::string> notices() const { return sent("ata:template"); }
    std::string states() const {
        std::string out;
        for (const auto& n : notices()) out += json::parse(n).value()["estado"].get<std::string>() + " ";
        return out;
    }

    // Waits until the watcher handed the save on (the upload's wait is on the virtual clock).
    void wait_for_upload_timer(std::size_t timers = 1) {
        // The watcher works in real time and the clock is virtual. Advancing before the timer
        // exists would move time on without firing it, so tests call this between the save and the
        // advance.
        ASSERT_TRUE(eventually([&] { return clock->pending() >= timers; }));
    }

    fs::path cache;
    std::optional<std::string> saved_cache;
    std::mutex opened_mutex;
    std::vector<std::vector<std::string>> opened;
    Reply put_reply = Reply::json(200, "{}");
    std::vector<Reply> lock_replies;
    Reply template_reply;
};

TEST_F(AtaEditing, OpensAPrivateCopyWithTheDesktopHandler) {
    ASSERT_EQ(open_minutes(bucket->presign("GET", "docs/ata-1")), "");
    const auto copy = minutes_copy();
    std::ifstream in(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "versao um");
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(copy.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], (std::vector<std::string>{"xdg-open", copy.string()}));
    EXPECT_EQ(states(), "aberto ");
    // Opening again overwrites the copy and ends the first edit.
    bucket->put("docs/ata-1", "versao dois");
    ASSERT_EQ(open_minutes(bucket->presign("GET", "docs/ata-1")), "");
    EXPECT_EQ(states(), "aberto fechado aberto ");
}

TEST_F(AtaEditing, TheRealOpenerIsWaitedForAndItsExitJudged) {
    fs::create_directories(cache);
    const auto script = cache / "opener.sh";
    // The script appends each argument and a bar to opener.sh.args. It exits with 3 for a path
    // holding ata-2; for ata-3 it waits until opener.sh.release exists, deletes that file and
    // exits with 0, so the file's disappearance tells that the script got there.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.args\"\n"
                             "case \"$1\" in *ata-2*) exit 3;; *ata-3*) while [ ! -e \"$0.release\" ]; do sleep 0.05; done; rm -f \"$0.release\";; esac\nexit 0\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("ZEL_DOCUMENT_OPENER", script.c_str(), 1);
    const std::pair<std::string, std::string> cases[] = {
        {"ata-1", ""},      // exits 0
        {"ata-2", "disco"}, // exits 3
        {"ata-3", ""},      // still running after the wait: opened, reaped later
    };
    // A wait no loaded machine outlasts, but a short one for the opener that stays.
    auth::set_document_opener(app, [&](const std::vector<std::string>& argv) {
        // The path is the last argument and holds the id. The 100 ms run out while ata-3 waits,
        // which counts as opened; the others get a minute, so that their exit code decides and not
        // a slow machine.
        const bool stays = argv.back().find("ata-3") != std::string::npos;
        return auth::start_and_wait(app, argv, stays ? std::chrono::milliseconds(100) : std::chrono::seconds(60));
    });
    for (const auto& [id, code] : cases) {
        json::Value args = {{"ataId", id}, {"url", bucket->presign("GET", "docs/ata-1")}, {"name", "x"}, {"baseHash", ""}};
        EXPECT_EQ(code_of("open_ata", json::write(args)), code) << id;
    }
    ::unsetenv("ZEL_DOCUMENT_OPENER");
    std::ofstream(script.string() + ".release") << "";
    const auto recorded = [&] {
        std::ifstream in(script.string() + ".args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The opener for ata-3 may be slow to start and write after its open has returned, so the bars
    // are waited for: one per argument, three in all.
    ASSERT_TRUE(eventually([&] { return std::ranges::count(recorded(), '|') == 3; }));
    // The opener that stayed has ended before the application does.
    ASSERT_TRUE(eventually([&] { return !fs::exists(script.string() + ".release"); }, std::chrono::seconds(60)));
    const std::string args = recorded();
    // One argument each, the absolute path, no "--".
    EXPECT_EQ(args, (cache / "app.zel.desktop/atas/ata-1/x.docx").string() + "|" +
                        (cache / "app.zel.desktop/atas/ata-2/x.docx").string() + "|" +
                        (cache / "app.zel.desktop/atas/ata-3/x.docx").string() + "|");
}

TEST_F(AtaEditing, RefusesDownloadsThatAreNotTheDocument) {
    fake->route("GET", "/moved", [&](const fake::Request&) {
        Reply r = Reply::empty(302);
        r.headers.push_back({"Location", bucket->presign("GET", "docs/ata-1")});
        return r;
    });
    const std::string not_found = [&] {
        bucket->fail_with(404);
        return bucket->presign("GET", "docs/ata-1");
    }();
    struct Case {
        const char* what;
        std::string url;
    };
    const Case cases[] = {
        {"a local file", "file:///etc/passwd"},
        {"ftp", "ftp://127.0.0.1/x.docx"},
        {"a redirect", fake->url() + "/moved"},
        {"an error page", not_found},
    };
    for (const auto& c : cases) EXPECT_EQ(open_minutes(c.url), "fetch") << c.what;
    bucket->fail_with(0);
    // A refused download leaves no copy on disk and starts no program.
    EXPECT_FALSE(fs::exists(minutes_copy()));
    EXPECT_TRUE(opened.empty());
    // No bearer token goes to the storage.
    for (const auto& r : fake->requests()) EXPECT_FALSE(r.header("Authorization") && r.path.rfind("/api/", 0) != 0);
}

TEST_F(AtaEditing, IdsThatAreNotOneComponentAreRefusedBeforeAnything) {
    // The id becomes a directory name below atas, so "../x" would lead out of it and "." to atas
    // itself. Both commands refuse before a request is sent, hence no template lock is taken, and
    // before the cache directory is made.
    for (const char* id : {"", ".", "..", "../x", "a/b"}) {
        json::Value args = {{"ataId", id}, {"url", bucket->presign("GET", "docs/ata-1")}, {"name", "x"}, {"baseHash", ""}};
        EXPECT_EQ(code_of("open_ata", json::write(args)), "disco") << id;
        EXPECT_EQ(code_of("open_ata_template", json::write(json::Value{{"templateId", id}})), "disco") << id;
    }
    EXPECT_TRUE(api_requests().empty());
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(AtaEditing, OneSaveSendsOnePutAgainstTheOpenedVersion) {
    ASSERT_EQ(open_minutes(bucket->presign("GET", "docs/ata-1"), ""), "");
    save_like_a_word_processor(minutes_copy(), "versao editada");
    wait_for_upload_timer();
    // The upload waits 1200 ms after the save, so nothing may be sent at 1199. The further waits
    // give a second upload the chance to appear, as one save causes several file events but must
    // end in a single PUT.
    advance(std::chrono::milliseconds(1199));
    EXPECT_EQ(puts(), 0u);
    advance(std::chrono::milliseconds(1));
    for (int i = 0; i < 3; ++i) advance(std::chrono::milliseconds(1200));
    ASSERT_EQ(puts(), 1u);
    auto parts = api_requests().back().multipart();
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    // The base hash goes out as it was given to the open, here empty. The file part is called
    // modelo.docx although the copy is "Ata- 1-2.docx".
    EXPECT_EQ((*parts)[0].name, "baseHash");
    EXPECT_EQ((*parts)[0].data, "");
    EXPECT_EQ((*parts)[1].file_name, "modelo.docx");
    EXPECT_EQ((*parts)[1].data, "versao editada");
    EXPECT_EQ(states(), "aberto enviando enviado ");
    // The reply {} makes the local hash the new base, and the notice carries no version.
    EXPECT_EQ(ata::edicao_atual(app)->base_hash, ata::sha256_hex("versao editada"));
    EXPECT_EQ(json::parse(notices().back()).value()["version"], nullptr);
    // Saving the same bytes again sends nothing.
    save_like_a_word_processor(minutes_copy(), "versao editada");
    wait_for_upload_timer();
    for (int i = 0; i < 3; ++i) advance(std::chrono::milliseconds(1200));
    EXPECT_EQ(puts(), 1u);
}

TEST_F(AtaEditing, ReplyDecidesTheNewBaseHash) {
    struct Case {
        const char* what;
        Reply reply;
        std::string base_after;
        std::string last_state;
    };
    const std::string t = R"({"id":"ata-1","meetingTypeId":"t","name":"n","contentHash":"h-modelo","version":7,)"
                          R"("createdBy":"a","createdAt":"x","updatedAt":"y"})";
    // With no contentHash at the top of the reply, the template's own hash and its version 7 are
    // used. A refused upload keeps h0, so the base still names the version that was opened; the
    // 409 reads as conflito, the 413 as erro.
    const Case cases[] = {
        {"contentHash", Reply::json(200, R"({"contentHash":"h-novo"})"), "h-novo", "enviado"},
        {"only a template", Reply::json(200, R"({"template":)" + t + "}"), "h-modelo", "enviado"},
        {"versao_mudou", Reply::json(409, R"({"error":"versao_mudou"})"), "h0", "conflito"},
        {"another refusal", Reply::json(413, R"({"error":"arquivo_grande"})"), "h0", "erro"},
    };
    int n = 0;
    for (const auto& c : cases) {
        put_reply = c.reply;
        ASSERT_EQ(open_minutes(bucket->presign("GET", "docs/ata-1"), "h0"), "") << c.what;
        save_like_a_word_processor(minutes_copy(), "conteudo " + std::to_string(++n));
        wait_for_upload_timer();
        for (int i = 0; i < 3; ++i) advance(std::chrono::milliseconds(1200));
        EXPECT_EQ(ata::edicao_atual(app)->base_hash, c.base_after) << c.what;
        auto last = json::parse(notices().back()).value();
        EXPECT_EQ(last["estado"], c.last_state) << c.what;
        if (std::string(c.what) == "only a template") EXPECT_EQ(last["version"], 7);
    }
}

TEST_F(AtaEditing, TheTemplateLockIsRenewedFromEachReplyUntilDone) {
    auto [ok, value] = invoke("open_ata_template", R"({"templateId":"modelo-1"})");
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value["contentHash"], "h1");
    const auto locks = [&] { return fake->count("POST", "/api/v1/ata-templates/modelo-1/lock"); };
    EXPECT_EQ(locks(), 1u);
    // With {} as the lock's reply, the next renewal comes 50 s later: none at 49 s, one at 50 s
    // and another at 100 s, counted from the renewal before it.
    advance(std::chrono::seconds(49));
    EXPECT_EQ(locks(), 1u);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(locks(), 2u);
    advance(std::chrono::seconds(50));
    EXPECT_EQ(locks(), 3u);
    EXPECT_EQ(code_of("close_ata_template"), "");
    EXPECT_EQ(fake->count("DELETE", "/api/v1/ata-templates/modelo-1/lock"), 1u);
    advance(std::chrono::seconds(200));
    EXPECT_EQ(locks(), 3u);
    EXPECT_EQ(states(), "aberto fechado ");
    // A second close does nothing.
    EXPECT_EQ(code_of("close_ata_template"), "");
    EXPECT_EQ(fake->count("DELETE", "/api/v1/ata-templates/modelo-1/lock"), 1u);
    EXPECT_EQ(states(), "aberto fechado ");
}

TEST_F(AtaEditing, AFailedRenewalIsAConflictAndTheEditStays) {
    lock_replies = {Reply::json(200, "{}"), Reply::dropped()};
    ASSERT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "");
    advance(std::chrono::seconds(50));
    auto last = json::parse(notices().back()).value();
    EXPECT_EQ(last["estado"], "conflito");
    EXPECT_EQ(last["codigo"], "fetch");
    // No further attempt follows the failed renewal: the count stays at two, one for the open and
    // one that failed. The edit is still the current one.
    advance(std::chrono::seconds(200));
    EXPECT_EQ(fake->count("POST", "/api/v1/ata-templates/modelo-1/lock"), 2u);
    EXPECT_TRUE(ata::edicao_atual(app));
}

TEST_F(AtaEditing, LocksAreNeverLeftHeld) {
    // An open that fails after the lock gives it back.
    template_reply = Reply::json(200, template_json(std::nullopt));
    EXPECT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "fetch");
    EXPECT_EQ(fake->count("DELETE", "/api/v1/ata-templates/modelo-1/lock"), 1u);
    EXPECT_FALSE(ata::edicao_atual(app));
    // Opening another document ends the template's edit and its lock first.
    template_reply = Reply::json(200, template_json(bucket->presign("GET", "docs/modelo-1")));
    ASSERT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "");
    ASSERT_EQ(open_minutes(bucket->presign("GET", "docs/ata-1")), "");
    // The counts run on through the test: one release for the failed open and one for the template
    // just replaced. The failed open also took a lock, hence two lock requests below, and it sent
    // no notice.
    EXPECT_EQ(fake->count("DELETE", "/api/v1/ata-templates/modelo-1/lock"), 2u);
    EXPECT_EQ(states(), "aberto fechado aberto ");
    advance(std::chrono::seconds(100));
    EXPECT_EQ(fake->count("POST", "/api/v1/ata-templates/modelo-1/lock"), 2u);
    // Closing minutes sends no request.
    const auto before = api_requests().size();
    EXPECT_EQ(code_of("close_ata_template"), "");
    EXPECT_EQ(api_requests().size(), before);
    // The orderly end gives back the lock of a template being edited.
    ASSERT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "");
    // Ends the edit without the close command. The release must have been sent by the time this
    // returns, as the count is read at once.
    ata::encerrar_ao_sair(app);
    EXPECT_EQ(fake->count("DELETE", "/api/v1/ata-templates/modelo-1/lock"), 3u);
    EXPECT_FALSE(ata::edicao_atual(app));
}

} // namespace
} // namespace zel::test
