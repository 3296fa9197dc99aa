// Editing minutes and templates in the word processor: the private copy and its watcher, the
// re-upload of each save, and the template's editing lock, against the fake backend.
#include "support.hpp"

#include "minutes/editing.hpp"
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

// Each row fixes one rule: reserved characters become "-", outer blanks and final dots go, an
// empty result falls back to "modelo", and the extension is added even to a name that has one.
// Blanks are trimmed before the dots and not again after them: " a . " becomes "a ." and then "a
// ", which gives "a .docx".
TEST(MinutesFileNames, MadeFromTheName) {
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
    for (const auto& [name, file] : cases) EXPECT_EQ(minutes::copy_file_name(name), file) << name;
}

// Checks both halves of the watcher's decision: which reports count as a save of the copy, and how
// inotify's event bits become the kinds of change those reports carry.
TEST(MinutesWatchReports, OnlyChangesOfTheCopyCount) {
    const fs::path copy = "/c/atas/1/ata.docx";
    using M = minutes::Change;
    struct Case {
        minutes::WatchReport report;
        bool counts;
    };
    // A report with no kind and no path counts, because it cannot rule out that the copy changed.
    // The others must name the copy itself: its folder or a lock file beside it is not enough.
    const Case cases[] = {
        {{M::Created, {copy}, false}, true},
        {{M::Modified, {copy}, false}, true},
        {{M::Unspecified, {}, false}, true},
        {{M::Modified, {copy}, true}, false},                          // an error
        {{M::Removed, {copy}, false}, false},                          // a removal
        {{M::Modified, {"/c/atas/1/.~lock.ata.docx#"}, false}, false}, // a file beside it
        {{M::Created, {"/c/atas/1"}, false}, false},                   // the folder itself
    };
    for (const auto& c : cases) EXPECT_EQ(minutes::is_copy_change(c.report, copy), c.counts);
    EXPECT_EQ(minutes::change_from_inotify(IN_CREATE), M::Created);
    // A temporary renamed over the copy arrives as a move into the folder, so without this mapping
    // such a save would go unnoticed.
    EXPECT_EQ(minutes::change_from_inotify(IN_MOVED_TO), M::Created);
    for (std::uint32_t m : {IN_MODIFY, IN_CLOSE_WRITE, IN_ATTRIB})
        EXPECT_EQ(minutes::change_from_inotify(m), M::Modified);
    // On an overflow the kernel has dropped events and can't say which. Mapped to Unspecified, the
    // report counts as a change, so a save lost that way is still picked up.
    EXPECT_EQ(minutes::change_from_inotify(IN_Q_OVERFLOW), M::Unspecified);
    EXPECT_EQ(minutes::change_from_inotify(IN_DELETE), M::Removed);
}

// Gives each test its own cache folder, an opener that records its arguments instead of starting a
// program, and one stored template and one stored minutes record to edit.
class MinutesEditing : public MinutesFixture {
protected:
    void SetUp() override {
        MinutesFixture::SetUp();
        // The process id and the test's name keep parallel runs out of each other's folders;
        // whatever an earlier run left under the same name is removed next.
        cache = fs::temp_directory_path() / ("zel-ata-cache-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(cache);
        const char* old = std::getenv("XDG_CACHE_HOME");
        // Copied into a string, because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        if (old) saved_cache = old;
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        // The empty error code reports success, so an open goes on as if the word processor had
        // started. The lock covers calls made from another thread.
        auth::set_document_opener(app, [this](const std::vector<std::string>& argv) {
            std::lock_guard lock(opened_mutex);
            opened.push_back(argv);
            return std::error_code();
        });
        template_info = minutes->add_template("tipo", "Diretoria: pauta");
        minutes_record = minutes->add_minutes("reuniao-1", "ata-1", "versao um");
    }

    void TearDown() override {
        // The application is shut down first, while its cache folder and the variable pointing
        // there are still in place.
        app.shutdown();
        // An unset variable is unset again and not left as an empty string, which is a different
        // state for whoever reads it next.
        if (saved_cache) ::setenv("XDG_CACHE_HOME", saved_cache->c_str(), 1);
        else ::unsetenv("XDG_CACHE_HOME");
        fs::remove_all(cache);
        MinutesFixture::TearDown();
    }

    // Opens the minutes "ata-1" from `url`, standing on `base` (the stored version by default).
    std::string open_minutes(const std::string& url, std::optional<std::string> base = std::nullopt) {
        // Leaving out the base means the stored version's hash; an empty string is passed on as it
        // is.
        if (!base) base = minutes_record["contentHash"].get<std::string>();
        json::Value args = {{"ataId", "ata-1"}, {"url", url}, {"name", "Ata: 1/2"}, {"baseHash", *base}};
        // The result is the error code, empty when the open succeeded.
        return code_of("open_ata", json::write(args));
    }

    // One folder per document id, so two documents with the same name can't overwrite each other.
    // The file name is the one made from "Ata: 1/2".
    fs::path minutes_copy() const { return cache / "app.zel.desktop" / "atas" / "ata-1" / "Ata- 1-2.docx"; }

    // A save as word processors make it: a lock file and a temporary beside the copy, then the
    // temporary renamed over the copy.
    static void save_like_a_word_processor(const fs::path& copy, const std::string& bytes) {
        const auto dir = copy.parent_path();
        // The unnamed streams are closed at the end of their statements, so the temporary is fully
        // written before it is renamed.
        std::ofstream(dir / (".~lock." + copy.filename().string() + "#")) << "lock";
        std::ofstream(dir / "tmp123.tmp") << bytes;
        // The rename puts a new file in the copy's place, so a watch bound to the old file itself
        // would miss this and later saves.
        fs::rename(dir / "tmp123.tmp", copy);
        fs::remove(dir / (".~lock." + copy.filename().string() + "#"));
    }

    std::size_t puts() const { return fake->count("PUT", "/api/v1/atas/ata-1"); }
    std::vector<std::string> notices() const { return sent("ata:template"); }
    std::string states() const {
        std::string out;
        // Each state is followed by a blank, hence the final blank in the strings the tests
        // expect.
        for (const auto& n : notices()) out += json::parse(n).value()["estado"].get<std::string>() + " ";
        return out;
    }

    // Waits until the watcher handed the save on (the upload's wait is on the virtual clock).
    void wait_for_upload_timer(std::size_t timers = 1) {
        // Two clocks meet here: the file events arrive in real time, so they are polled for, while
        // the wait they start runs on the virtual clock. Advancing before that timer exists would
        // not make it expire.
        ASSERT_TRUE(eventually([&] { return clock->pending() >= timers; }));
    }

    std::string minutes_url() const { return minutes_record["url"].get<std::string>(); }
    std::string minutes_bytes() const { return *bucket->object("atas/ata-1.docx"); }
    std::size_t lock_posts() const { return fake->count("POST", "/api/v1/ata-templates/modelo-1/lock"); }
    std::size_t lock_deletes() const { return fake->count("DELETE", "/api/v1/ata-templates/modelo-1/lock"); }
    static std::size_t count_of(const std::string& text, const std::string& word) {
        std::size_t n = 0;
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
        return n;
    }
    static std::chrono::seconds renewal_interval() { return minutes::lock_renewal_interval; }
    // Until it arrives and the upload's next wait is on the virtual clock, the wait is let pass.
    void pass_uploads_until(std::size_t count) {
        ASSERT_TRUE(eventually([&] {
            // Time moves on with every poll, because a single step could come before the watcher
            // has started the wait and would then be lost.
            advance(minutes::quiet_before_upload);
            return minutes->uploads().size() >= count;
        }));
    }

    fs::path cache;
    // Empty when the variable was not set before the test.
    std::optional<std::string> saved_cache;
    std::mutex opened_mutex;
    std::vector<std::vector<std::string>> opened;
    fake::MinutesServer::Json template_info;
    fake::MinutesServer::Json minutes_record;
};


TEST_F(MinutesEditing, OpensAPrivateCopyWithTheDesktopHandler) {
    ASSERT_EQ(open_minutes(minutes_url()), "");
    const auto copy = minutes_copy();
    std::ifstream in(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), minutes_bytes());
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the owner alone may read or
    // write the copy, and below the owner alone may enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(copy.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(opened.size(), 1u);
    // The path is one argument of its own, so blanks in the file name need no quoting.
    EXPECT_EQ(opened[0], (std::vector<std::string>{"xdg-open", copy.string()}));
    EXPECT_EQ(states(), "aberto ");
    // Opening again overwrites the copy and ends the first edit.
    bucket->put("atas/ata-1.docx", "versao dois");
    ASSERT_EQ(open_minutes(minutes_url()), "");
    std::ifstream again(copy);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "versao dois");
    // The first edit's "fechado" comes before the second "aberto": the old edit has ended by the
    // time the new one is announced.
    EXPECT_EQ(states(), "aberto fechado aberto ");
}

// Runs a real program through start_and_wait and covers its three outcomes: a clean exit, a
// failing exit, and a program still running when the wait is over.
TEST_F(MinutesEditing, TheRealOpenerIsWaitedForAndItsExitJudged) {
    fs::create_directories(cache);
    const auto script = cache / "opener.sh";
    // The script writes each argument followed by "|", so the bars count the arguments. For ata-3
    // it then loops until a release file appears and deletes that file, which is the sign that it
    // has come to its end.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$0.args\"\n"
                             "case \"$1\" in *ata-2*) exit 3;; *ata-3*) while [ ! -e \"$0.release\" ]; do sleep 0.05; done; rm -f \"$0.release\";; esac\nexit 0\n";
    // Without the execute permission the script could not be started at all.
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("ZEL_DOCUMENT_OPENER", script.c_str(), 1);
    const std::pair<std::string, std::string> cases[] = {
        {"ata-1", ""},      // exits 0
        {"ata-2", "disco"}, // exits 3
        {"ata-3", ""},      // still running after the wait: opened, reaped later
    };
    // A wait no loaded machine outlasts, but a short one for the opener that stays.
    auth::set_document_opener(app, [&](const std::vector<std::string>& argv) {
        const bool stays = argv.back().find("ata-3") != std::string::npos;
        return auth::start_and_wait(app, argv, stays ? std::chrono::milliseconds(100) : std::chrono::seconds(60));
    });
    for (const auto& [id, code] : cases) {
        json::Value args = {{"ataId", id}, {"url", minutes_url()}, {"name", "x"}, {"baseHash", ""}};
        // A failing exit turns the open into "disco", while a program that stays open counts as
        // success, as a word processor does that runs as long as its window.
        EXPECT_EQ(code_of("open_ata", json::write(args)), code) << id;
    }
    ::unsetenv("ZEL_DOCUMENT_OPENER");
    // Opening the stream is enough to create the file the waiting script looks for.
    std::ofstream(script.string() + ".release") << "";
    const auto recorded = [&] {
        std::ifstream in(script.string() + ".args");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Three bars for three runs mean one argument each; polling allows for a script that has not
    // yet written its line.
    ASSERT_TRUE(eventually([&] { return std::ranges::count(recorded(), '|') == 3; }));
    // The opener that stayed has ended before the application does.
    ASSERT_TRUE(eventually([&] { return !fs::exists(script.string() + ".release"); }, std::chrono::seconds(60)));
    const std::string args = recorded();
    // One argument each, the absolute path, no "--".
    EXPECT_EQ(args, (cache / "app.zel.desktop/atas/ata-1/x.docx").string() + "|" +
                        (cache / "app.zel.desktop/atas/ata-2/x.docx").string() + "|" +
                        (cache / "app.zel.desktop/atas/ata-3/x.docx").string() + "|");
}

TEST_F(MinutesEditing, RefusesDownloadsThatAreNotTheDocument) {
    struct Case {
        const char* what;
        std::string url;
    };
    const Case cases[] = {
        {"a local file", "file:///etc/passwd"},
        {"ftp", "ftp://127.0.0.1/x.docx"},
        {"a redirect", fake->url() + "/downloads/movido/ata-1"},
        {"an error page", fake->url() + "/downloads/ausente"},
    };
    // Whatever the reason, an unusable address gives the same code, and no copy may be left and no
    // program started.
    for (const auto& c : cases) EXPECT_EQ(open_minutes(c.url), "fetch") << c.what;
    EXPECT_FALSE(fs::exists(minutes_copy()));
    EXPECT_TRUE(opened.empty());
    // The redirecting address was asked for once, so the refusal comes from its answer and not
    // from a check of the address.
    EXPECT_EQ(fake->count("GET", "/downloads/movido/ata-1"), 1u);
    // No bearer token goes to the storage.
    ASSERT_EQ(open_minutes(minutes_url()), "");
    // Of all the requests recorded, those whose path lies outside /api/ must carry no
    // Authorization header.
    for (const auto& r : fake->requests()) EXPECT_FALSE(r.header("Authorization") && r.path.rfind("/api/", 0) != 0);
}

// The id becomes a folder name below the cache, so an empty one, a dot name or one with a slash
// would lead to some other folder. Both open commands must refuse it.
TEST_F(MinutesEditing, IdsThatAreNotOneComponentAreRefusedBeforeAnything) {
    for (const char* id : {"", ".", "..", "../x", "a/b"}) {
        json::Value args = {{"ataId", id}, {"url", minutes_url()}, {"name", "x"}, {"baseHash", ""}};
        EXPECT_EQ(code_of("open_ata", json::write(args)), "disco") << id;
        EXPECT_EQ(code_of("open_ata_template", json::write(json::Value{{"templateId", id}})), "disco") << id;
    }
    EXPECT_TRUE(api_requests().empty());
    // Not even the cache folder has been made, so the check comes before the first step on disk as
    // well as before the first request.
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(MinutesEditing, OneSaveSendsOnePutAgainstTheOpenedVersion) {
    const auto opened_hash = minutes_record["contentHash"].get<std::string>();
    ASSERT_EQ(open_minutes(minutes_url()), "");
    save_like_a_word_processor(minutes_copy(), "versao editada");
    wait_for_upload_timer();
    // The quiet time is 1200 ms: at 1199 nothing has been sent, and one more millisecond makes the
    // upload due.
    advance(std::chrono::milliseconds(1199));
    EXPECT_EQ(puts(), 0u);
    advance(std::chrono::milliseconds(1));
    // One save raises several file events, which may start the wait anew. The extra rounds let
    // such waits run out and would also bring a second PUT to light.
    for (int i = 0; i < 3; ++i) advance(minutes::quiet_before_upload);
    ASSERT_EQ(puts(), 1u);
    auto parts = api_requests().back().multipart();
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ((*parts)[0].name, "baseHash");
    // The base is the hash the document was opened with, not that of the new bytes; by it the
    // backend can tell whether its version changed meanwhile.
    EXPECT_EQ((*parts)[0].data, opened_hash);
    EXPECT_EQ((*parts)[1].file_name, "modelo.docx");
    EXPECT_EQ((*parts)[1].content_type, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ((*parts)[1].data, "versao editada");
    EXPECT_EQ(states(), "aberto enviando enviado ");
    EXPECT_EQ(minutes_bytes(), "versao editada");
    // The reply's hash is the new base.
    EXPECT_EQ(minutes::current_edit(app)->base_hash, minutes::sha256_hex("versao editada"));
    // Saving the same bytes again sends nothing.
    save_like_a_word_processor(minutes_copy(), "versao editada");
    // The repeated save does start the wait; it is after the wait that the unchanged content keeps
    // the PUT from being sent.
    wait_for_upload_timer();
    for (int i = 0; i < 3; ++i) advance(minutes::quiet_before_upload);
    EXPECT_EQ(puts(), 1u);
}

TEST_F(MinutesEditing, ASaveDuringAnUploadIsSentAfterItAgainstTheNewVersion) {
    ASSERT_EQ(open_minutes(minutes_url()), "");
    std::atomic<int> seen{0};
    minutes->on_upload([&](const fake::MinutesServer::Upload&) {
        // Only the first upload triggers another save, and it does so while that upload is still
        // under way.
        if (seen++ == 0) save_like_a_word_processor(minutes_copy(), "segunda");
    });
    save_like_a_word_processor(minutes_copy(), "primeira");
    pass_uploads_until(2);
    // The fake may have recorded the second upload before its last state is announced, so the
    // states are waited for too.
    ASSERT_TRUE(eventually([&] { return states() == "aberto enviando enviado enviando enviado "; })) << states();
    const auto uploads = minutes->uploads();
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].bytes, "primeira");
    EXPECT_EQ(uploads[1].bytes, "segunda");
    // Had the second upload kept the base from the open, it would name a version that the first
    // one had already replaced.
    EXPECT_EQ(uploads[1].base_hash, minutes::sha256_hex("primeira"));
    EXPECT_EQ(minutes_bytes(), "segunda");
}

// After a success the next base is the hash the reply gives, at its top level or inside its
// template, or else the hash of the bytes sent. After a refusal the base stays as it was.
TEST_F(MinutesEditing, ReplyDecidesTheNewBaseHash) {
    struct Case {
        const char* what;
        Reply reply;
        std::string base_after; // empty: the local hash
        std::string last_state;
        json::Value version;
    };
    const std::string t = R"({"id":"ata-1","meetingTypeId":"t","name":"n","contentHash":"h-modelo","version":7,)"
                          R"("createdBy":"a","createdAt":"x","updatedAt":"y"})";
    // Only "versao_mudou" is shown as a conflict; another refusal is a plain error. A version is
    // reported when the reply holds a template, here 7, and is null otherwise.
    const Case cases[] = {
        {"contentHash", Reply::json(200, R"({"contentHash":"h-novo"})"), "h-novo", "enviado", nullptr},
        {"only a template", Reply::json(200, R"({"template":)" + t + "}"), "h-modelo", "enviado", 7},
        {"nothing", Reply::json(200, "{}"), "", "enviado", nullptr},
        {"versao_mudou", Reply::json(409, R"({"error":"versao_mudou"})"), "h0", "conflito", nullptr},
        {"another refusal", Reply::json(413, R"({"error":"arquivo_grande"})"), "h0", "erro", nullptr},
    };
    int n = 0;
    for (const auto& c : cases) {
        fake->once("PUT", "/api/v1/atas/{id}", c.reply);
        // Opening again ends the case before and sets the base back to "h0", so no case depends on
        // the one above it.
        ASSERT_EQ(open_minutes(minutes_url(), "h0"), "") << c.what;
        // The number makes the bytes of each case different, so no save can pass for unchanged
        // content.
        const std::string saved = "conteudo " + std::to_string(++n);
        save_like_a_word_processor(minutes_copy(), saved);
        wait_for_upload_timer();
        for (int i = 0; i < 3; ++i) advance(minutes::quiet_before_upload);
        const auto expected = c.base_after.empty() ? minutes::sha256_hex(saved) : c.base_after;
        EXPECT_EQ(minutes::current_edit(app)->base_hash, expected) << c.what;
        auto last = json::parse(notices().back()).value();
        EXPECT_EQ(last["estado"], c.last_state) << c.what;
        if (c.last_state == "enviado") EXPECT_EQ(last["version"], c.version) << c.what;
    }
}

TEST_F(MinutesEditing, TheTemplateLockIsRenewedFromEachReplyUntilDone) {
    auto [ok, value] = invoke("open_ata_template", R"({"templateId":"modelo-1"})");
    ASSERT_TRUE(ok) << value;
    EXPECT_EQ(value["contentHash"], template_info["contentHash"].get<std::string>());
    EXPECT_TRUE(minutes->lock_holder("modelo-1"));
    EXPECT_EQ(lock_posts(), 1u);
    // The seconds are written out here instead of using renewal_interval(), so a changed interval
    // makes the test fail. The first renewal is due 50 s after the open and the next 50 s after
    // that.
    advance(std::chrono::seconds(49));
    EXPECT_EQ(lock_posts(), 1u);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(lock_posts(), 2u);
    advance(std::chrono::seconds(50));
    EXPECT_EQ(lock_posts(), 3u);
    EXPECT_EQ(code_of("close_ata_template"), "");
    EXPECT_EQ(lock_deletes(), 1u);
    EXPECT_FALSE(minutes->lock_holder("modelo-1"));
    // Four intervals go by without a request, so closing has stopped the renewals as well as
    // released the lock.
    advance(std::chrono::seconds(200));
    EXPECT_EQ(lock_posts(), 3u);
    EXPECT_EQ(states(), "aberto fechado ");
    // A second close does nothing.
    EXPECT_EQ(code_of("close_ata_template"), "");
    EXPECT_EQ(lock_deletes(), 1u);
    EXPECT_EQ(states(), "aberto fechado ");
}

TEST_F(MinutesEditing, ATemplateSaveGoesBackUnderTheLock) {
    ASSERT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "");
    // Templates have a folder of their own beside "atas", and the colon of "Diretoria: pauta" is
    // replaced in the file name.
    const auto copy = cache / "app.zel.desktop" / "modelos-de-ata" / "modelo-1" / "Diretoria- pauta.docx";
    save_like_a_word_processor(copy, "modelo editado");
    pass_uploads_until(1);
    ASSERT_TRUE(eventually([&] { return states() == "aberto enviando enviado "; })) << states();
    EXPECT_EQ(minutes->uploads()[0].path, "/api/v1/ata-templates/modelo-1");
    EXPECT_EQ(minutes->uploads()[0].base_hash, template_info["contentHash"].get<std::string>());
    // The reply's template gives the new version and hash.
    EXPECT_EQ(json::parse(notices().back()).value()["version"], 2);
    // The base moves on to the hash of the bytes just stored, so a further save would be sent
    // against the new version.
    EXPECT_EQ(minutes::current_edit(app)->base_hash, minutes::sha256_hex("modelo editado"));
}

TEST_F(MinutesEditing, FailuresOfTheLock) {
    // Someone else holds it: the open is refused and nothing is released.
    minutes->hold_lock("modelo-1", "ana.souza@zel.app", "Ana Souza");
    EXPECT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "outro_editando");
    // The lock belongs to someone else, so a clean-up that released it after the refused open
    // would take it from its holder.
    EXPECT_EQ(lock_deletes(), 0u);
    EXPECT_EQ(minutes->lock_holder("modelo-1"), "ana.souza@zel.app");
    minutes->free_lock("modelo-1");
    // A renewal that fails, whatever the error, is one conflict; the edit stays.
    for (const bool dropped : {true, false}) {
        // The two rounds fail in different ways: first a dropped connection, then a refusal by the
        // fake's own lock route.
        minutes->fail_renewals(!dropped);
        // The first scripted reply lets the open take the lock and the second drops the connection
        // at the first renewal.
        if (dropped) fake->script("POST", "/api/v1/ata-templates/{id}/lock", {Reply::json(200, "{}"), Reply::dropped()});
        const auto posts = lock_posts();
        ASSERT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "");
        advance(renewal_interval());
        auto last = json::parse(notices().back()).value();
        EXPECT_EQ(last["estado"], "conflito");
        if (dropped) EXPECT_EQ(last["codigo"], "fetch");
        advance(4 * renewal_interval());
        // Two requests, the open's and the failed renewal's: in the four intervals after the
        // failure no other is tried.
        EXPECT_EQ(lock_posts(), posts + 2);
        EXPECT_TRUE(minutes::current_edit(app));
        // The notices add up over both rounds, so the second ends with two conflicts in total, one
        // from each edit.
        EXPECT_EQ(count_of(states(), "conflito"), dropped ? 1u : 2u); // one each
    }
}

TEST_F(MinutesEditing, LocksAreNeverLeftHeld) {
    // An open that fails after the lock gives it back.
    fake->once("GET", "/api/v1/ata-templates/{id}",
               Reply::json(200, json::write(json::Value{{"template", template_info}})));
    // The lock has been taken when the scripted reply makes the open fail, so the failure path
    // must release it; the checks below look for the DELETE, the free lock and no edit left
    // behind.
    EXPECT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "fetch");
    EXPECT_EQ(lock_deletes(), 1u);
    EXPECT_FALSE(minutes->lock_holder("modelo-1"));
    EXPECT_FALSE(minutes::current_edit(app));
    // Opening another document ends the template's edit and its lock first.
    ASSERT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "");
    ASSERT_EQ(open_minutes(minutes_url()), "");
    EXPECT_EQ(lock_deletes(), 2u);
    EXPECT_FALSE(minutes->lock_holder("modelo-1"));
    // The failed open left no trace here: it announced neither "aberto" nor "fechado".
    EXPECT_EQ(states(), "aberto fechado aberto ");
    advance(2 * renewal_interval());
    // Both requests come from the two template opens. The edit that was replaced no longer renews,
    // though two intervals have passed.
    EXPECT_EQ(lock_posts(), 2u);
    // Closing minutes sends no request.
    const auto before = api_requests().size();
    // Minutes are edited without a lock, so there is nothing to give back.
    EXPECT_EQ(code_of("close_ata_template"), "");
    EXPECT_EQ(api_requests().size(), before);
    // The orderly end gives back the lock of a template being edited.
    ASSERT_EQ(code_of("open_ata_template", R"({"templateId":"modelo-1"})"), "");
    // Called without a close command before it, this must release the lock by itself, or the
    // template would stay locked after the application has gone.
    minutes::end_edit_at_exit(app);
    EXPECT_EQ(lock_deletes(), 3u);
    EXPECT_FALSE(minutes->lock_holder("modelo-1"));
    EXPECT_FALSE(minutes::current_edit(app));
}

} // namespace
} // namespace zel::test
