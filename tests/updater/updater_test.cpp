/*
 * Drives the updater against the fake release host and checks both the result it returns and what
 * it leaves on disk. A test publishes a manifest and a package, makes an updater, runs check or
 * download_and_install, then compares the error kind, the installed files, the neighbouring
 * folders, the progress events or the requests the host counted. Tables of cases cover many of the
 * failures, one run per row, and a refused update must leave the installed files as they were. The
 * last test goes through the window shell and looks at the JSON the page receives.
 */
#include "support.hpp"

#include "shell/backend.hpp"
#include "shell/services.hpp"

#include <future>
#include <map>

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using Kind = updater::UpdaterError::Kind;
using namespace std::chrono_literals;

// The progress events of a run, in order, as JSON.
std::vector<nlohmann::json> progress(const lib::RecordingSink& sink) {
    // Events with other names are skipped. A payload that is not valid JSON makes parse throw,
    // which fails the test.
    std::vector<nlohmann::json> out;
    for (const auto& e : sink.sent())
        if (e.event == "updater:progress") out.push_back(nlohmann::json::parse(e.payload));
    return out;
}

// The whole successful path: check, download, verify, swap the folders and report progress.
TEST_F(UpdaterFixture, InstallsASignedNewerVersionBesideTheOld) {
    publish_signed("1.0.28");
    auto u = make_updater();
    auto found = run(u->check());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->version, "1.0.28");
    // Comparing the dumped text pins the names and the order of the fields as well as their
    // values.
    EXPECT_EQ(updater::release_json(*found, "1.0.27").dump(),
              R"({"version":"1.0.28","currentVersion":"1.0.27","notes":"Correções","pubDate":"2025-05-02T12:00:00Z"})");

    auto done = run(u->download_and_install(app, std::string("1.0.28")));
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(read_file(at.executable), "versão 1.0.28");
    EXPECT_EQ(read_file(at.folder / "zel_shell_gtk.so"), "módulo 1.0.28");
    // The package holds only the program and the module, so the marker has to be put into the new
    // folder by the update itself. Without it the next update would be refused as NotInstalled.
    EXPECT_TRUE(fs::exists(at.folder / updater::install_marker));
    // The old copy stays beside the new one, so there is something to go back to if the new
    // version does not start.
    EXPECT_EQ(read_file(at.previous() / "zel-desktop"), "versão 1.0.27");
    EXPECT_EQ(u->installed_version(), "1.0.28");
    // Nothing else is left beside the installation: no download, no unpacked folder.
    EXPECT_EQ(siblings(), std::vector<std::string>{"zel-desktop.previous"});

    // The dialog's events: the length first, chunks that add up to it, then the end.
    auto sent = progress(*events);
    // Three is the least a run can send: Started, one Progress and Finished.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent.front()["event"], "Started");
    const auto total = sent.front()["data"]["contentLength"].get<std::uint64_t>();
    EXPECT_GT(total, 0u);
    std::uint64_t sum = 0;
    // The first and last events are checked on their own, so the loop covers only those between
    // them. With five events it visits 1, 2 and 3.
    for (std::size_t i = 1; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["event"], "Progress");
        sum += sent[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, total);
    // Comparing the whole object also shows that Finished carries no data.
    EXPECT_EQ(sent.back(), nlohmann::json({{"event", "Finished"}}));
}

TEST_F(UpdaterFixture, ProgressIsSentAtABoundedRate) {
    // A package of several MiB arrives in many small pieces; the dialog hears about a hundred.
    std::string big;
    // About 5.86 million varied digits. Repeated text would compress to almost nothing and arrive
    // in too few pieces to test the rate.
    for (std::uint64_t i = 0; i < 600'000; ++i) big += std::to_string(i * 7919);
    auto package = package_bytes(scratch.path, "1.0.28",
                                 {TarEntry::file("zel-desktop", big, 0755), TarEntry::file("zel_shell_gtk.so", "m")});
    auto sig = signature::sign(keys.secret_key, package, trusted_for("1.0.28"));
    // 2u << 20 is 2,097,152 bytes. If the package compressed below that, the limits further down
    // would prove little.
    ASSERT_GT(package.size(), 2u << 20);
    publish("1.0.28", package, sig);
    auto u = make_updater();
    ASSERT_TRUE(run(u->download_and_install(app, std::nullopt)));
    auto sent = progress(*events);
    // Started and Finished take two of the 104, which leaves at most 102 Progress events however
    // many pieces arrive.
    EXPECT_LE(sent.size(), 104u);
    // The lower bound keeps an updater that reports almost nothing from passing.
    EXPECT_GE(sent.size(), 10u);
}

// Each row breaks one thing about the package or its signature and names the error kind it must
// give. Signature faults, version faults and content faults are told apart.
TEST_F(UpdaterFixture, RefusedPackagesLeaveTheInstalledProgramAlone) {
    const auto good = package_bytes(scratch.path, "1.0.28");
    const auto good_sig = signature::sign(keys.secret_key, good, trusted_for("1.0.28"));
    auto other = signature::generate_key_pair();
    std::string tampered = good;
    // Flips one bit in the middle. The length stays the same, so only a check of the content can
    // notice.
    tampered[tampered.size() / 2] ^= 0x20;
    // Signs whatever it is given with the right key and version, so these packages pass the
    // signature and are refused for their content alone.
    auto signed_package = [&](std::vector<TarEntry> entries) {
        auto bytes = package_bytes(scratch.path, "1.0.28", std::move(entries));
        auto sig = signature::sign(keys.secret_key, bytes, trusted_for("1.0.28"));
        return std::pair{bytes, sig};
    };
    auto [no_module, no_module_sig] = signed_package({TarEntry::file("zel-desktop", "versão 1.0.28", 0755)});
    // From an unpacking folder inside "apps", "../../fora" leads to the scratch root, which is
    // where the loop looks for it.
    auto [escaping, escaping_sig] = signed_package(
        {TarEntry::file("zel-desktop", "v", 0755), TarEntry::file("zel_shell_gtk.so", "m"), TarEntry::file("../../fora", "x")});
    // An older package, genuinely signed, offered as the newer version.
    const auto older = package_bytes(scratch.path, "1.0.26");
    const auto older_sig = signature::sign(keys.secret_key, older, trusted_for("1.0.26"));
    // A valid signature over the good package whose signed text names no version. That counts as a
    // mismatch, not as a bad signature.
    const auto unversioned_sig = signature::sign(keys.secret_key, good, "timestamp:1700000000\tfile:zel-desktop.tar.gz");

    struct Case {
        const char* name;
        std::string package;
        std::string signature;
        Kind kind;
    };
    const Case cases[] = {
        {"one byte changed", tampered, good_sig, Kind::Signature},
        {"signed by another key", good, signature::sign(other.secret_key, good, trusted_for("1.0.28")), Kind::Signature},
        {"legacy signature", good, signature::sign(keys.secret_key, good, trusted_for("1.0.28"), signature::Form::Legacy),
         Kind::Signature},
        {"not a signature", good, "assinatura", Kind::Signature},
        {"an older package replayed", older, older_sig, Kind::VersionMismatch},
        {"no version signed", good, unversioned_sig, Kind::VersionMismatch},
        {"without the shell's module", no_module, no_module_sig, Kind::Package},
        {"an entry outside its folder", escaping, escaping_sig, Kind::Package},
        {"not a package", std::string(5000, 'x'), signature::sign(keys.secret_key, std::string(5000, 'x'), trusted_for("1.0.28")),
         Kind::Package},
    };
    // Taken once for all rows: they share one installation, and each must leave it exactly like
    // this.
    const auto before = snapshot(at.folder);
    for (const auto& c : cases) {
        events->clear();
        publish("1.0.28", c.package, c.signature);
        // A new updater for each row, so the installed_version() checked below belongs to this run
        // alone.
        auto u = make_updater();
        auto done = run(u->download_and_install(app, std::string("1.0.28")));
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), c.kind) << c.name << ": " << done.error().message();
        EXPECT_EQ(snapshot(at.folder), before) << c.name;
        EXPECT_TRUE(siblings().empty()) << c.name;
        EXPECT_FALSE(fs::exists(scratch.path / "fora")) << c.name;
        EXPECT_FALSE(u->installed_version()) << c.name;
    }
}

// The signature comes with the manifest, so one made with another key can be turned down before
// the package is requested. The zero count at the end shows it.
TEST_F(UpdaterFixture, ASignatureThatCannotMatchIsRefusedBeforeTheDownload) {
    auto other = signature::generate_key_pair();
    const auto good = package_bytes(scratch.path, "1.0.28");
    publish("1.0.28", good, signature::sign(other.secret_key, good, trusted_for("1.0.28")));
    auto u = make_updater();
    auto done = run(u->download_and_install(app, std::nullopt));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), Kind::Signature);
    EXPECT_NE(done.error().message().find("outra chave"), std::string::npos) << done.error().message();
    EXPECT_EQ(fake->count("GET", "/releases/zel-desktop-novo.tar.gz"), 0u);
}

TEST_F(UpdaterFixture, DownloadFailuresEndInAnErrorAndLeaveNothing) {
    // Short enough that a reply stalling for 60 seconds ends the download in a fraction of a
    // second.
    settings.limits.idle = 300ms;
    std::string program;
    // Varied digits again, so the compressed package stays above the 4000 bytes the size cases
    // rely on. The largest product is about 4.2e16, well within 64 bits.
    for (std::uint64_t i = 0; i < 4000; ++i) program += std::to_string(i * i * 2654435761u);
    const auto good = package_bytes(scratch.path, "1.0.28",
                                    {TarEntry::file("zel-desktop", program, 0755), TarEntry::file("zel_shell_gtk.so", "m")});
    ASSERT_GT(good.size(), 4000u);
    const auto sig = signature::sign(keys.secret_key, good, trusted_for("1.0.28"));
    // Declares the full length, sends the first half at once and holds back the second half for
    // `stall`.
    auto half = [&](std::chrono::milliseconds stall) {
        fake::Reply r;
        r.headers.push_back({"Content-Length", std::to_string(good.size())});
        r.chunks = std::vector<fake::Chunk>{{good.substr(0, good.size() / 2)}, {good.substr(good.size() / 2), stall}};
        return r;
    };
    // One byte every 50 ms, always inside the 300 ms idle limit. Over 4000 bytes this would take
    // more than 200 seconds, while the total limit of one second stops it after about 20 bytes.
    auto drip = [&] {
        fake::Reply r;
        r.headers.push_back({"Content-Length", std::to_string(good.size())});
        std::vector<fake::Chunk> chunks;
        for (std::size_t i = 0; i < good.size(); ++i) chunks.push_back({good.substr(i, 1), 50ms});
        r.chunks = std::move(chunks);
        return r;
    };
    struct Case {
        const char* name;
        fake::Reply reply;
        // Empty for rows that run with the fixture's limits unchanged.
        std::function<void(updater::Settings&)> limits;
        Kind kind;
    };
    const Case cases[] = {
        {"not found", fake::Reply::json(404, "{}"), {}, Kind::Unreachable},
        {"dropped", fake::Reply::dropped(), {}, Kind::Unreachable},
        {"stalls half way", half(60s), {}, Kind::Unreachable},
        // A byte now and then keeps the idle limit away; the total limit ends it.
        {"drips forever", drip(), [](updater::Settings& s) { s.limits.total = 1s; }, Kind::Unreachable},
        {"declares more than the cap", fake::Reply::text(200, good, "application/gzip"),
         [&](updater::Settings& s) { s.limits.package_bytes = good.size() - 1; }, Kind::TooLarge},
        {"sends more than the cap without a length",
         [&] {
             // No length is declared, so only counting what arrives can enforce the cap: the first
             // 1000 bytes fit in 2000 and the rest goes over.
             fake::Reply r;
             r.chunks = std::vector<fake::Chunk>{{good.substr(0, 1000)}, {good.substr(1000)}};
             return r;
         }(),
         [&](updater::Settings& s) { s.limits.package_bytes = 2000; }, Kind::TooLarge},
    };
    const auto before = snapshot(at.folder);
    for (const auto& c : cases) {
        // A copy for each row, so a cap set for one does not carry over to the next.
        auto local = settings;
        // Calling an empty std::function throws, hence the test.
        if (c.limits) c.limits(local);
        fake->route("GET", "/releases/latest.json", [m = manifest("1.0.28", package_url(), sig)](const fake::Request&) {
            return fake::Reply::json(200, m);
        });
        fake->route("GET", "/releases/zel-desktop-novo.tar.gz", [r = c.reply](const fake::Request&) { return r; });
        auto u = std::make_shared<updater::Updater>(at, local);
        auto done = run(u->download_and_install(app, std::nullopt));
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), c.kind) << c.name << ": " << done.error().message();
        EXPECT_EQ(snapshot(at.folder), before) << c.name;
        EXPECT_TRUE(siblings().empty()) << c.name << ": " << (siblings().empty() ? "" : siblings().front());
    }
}

// Release hosts hand packages out through object storage: up to 5 redirects are followed, each
// only to an address the release's own may be (https; the development loopback here), with the
// size cap and the signature check as ever.
TEST_F(UpdaterFixture, FollowsRedirectsToAllowedAddressesOnly) {
    const auto package = package_bytes(scratch.path, "1.0.28");
    const auto sig = signature::sign(keys.secret_key, package, trusted_for("1.0.28"));
    // A redirect with no body. The status varies between cases because 301, 302, 303, 307 and 308
    // must all be followed.
    auto moved = [](std::string to, int status = 302) {
        fake::Reply r = fake::Reply::empty(status);
        r.headers.push_back({"Location", std::move(to)});
        return r;
    };
    // "/r/<n>" sends on to the path it names; the package waits at the end.
    std::map<std::string, fake::Reply> hops;
    // Reads `hops` by reference, so assigning a new map changes the chain without a new route.
    // This works because each run ends before the next assignment.
    fake->route("GET", "/r/{hop}", [&](const fake::Request& r) { return hops.at(r.params.at("hop")); });
    fake->route("GET", "/releases/zel-desktop-novo.tar.gz",
                [&](const fake::Request&) { return fake::Reply::text(200, package, "application/gzip"); });
    // Only the address in the manifest changes. The signature covers the package, not where it is
    // fetched from, so the same one serves every chain.
    auto offer = [&](std::string url) {
        fake->route("GET", "/releases/latest.json", [m = manifest("1.0.28", url, sig)](const fake::Request&) {
            return fake::Reply::json(200, m);
        });
    };
    struct Case {
        const char* name;
        std::map<std::string, fake::Reply> hops;
        const char* refusal; // none: installed
    };
    const std::string package_path = "/releases/zel-desktop-novo.tar.gz";
    // A head written as it is (a header this long is past what the fake's own replies hold).
    auto moved_far = [](std::string path) {
        // The body is ended before the reply is built, so the client gets the long header and then
        // an empty body.
        auto body = std::make_shared<fake::LiveBody>();
        body->end();
        fake::Reply r = fake::Reply::live_body(body, "text/plain", 302);
        r.headers.push_back({"Location", "/r/" + std::move(path)});
        return r;
    };
    auto host_of = [](const std::string& url) { return url.substr(url.find("://") + 3); };
    // Points at the fake host itself, so a refusal can only come from the user and password, not
    // from the host.
    auto with_credentials = [&](const std::string& url) { return "http://ana:senha@" + host_of(url); };
    // Each row names a part of the message, because every refusal has the same kind, Unreachable.
    // Six redirects lead to a real package and still fail, one past the limit of five; a loop ends
    // with the same message.
    const Case refused[] = {
        {"to http elsewhere", {{"1", moved("http://releases.example.invalid/pacote.tar.gz")}}, "redirecionamento recusado"},
        {"to another scheme", {{"1", moved("file:///etc/passwd")}}, "redirecionamento recusado"},
        {"with a user and password",
         {{"1", moved(with_credentials(fake->url()) + package_path)}},
         "redirecionamento recusado"},
        {"with a user and password, relative", {{"1", moved("//ana:senha@" + host_of(fake->url()) + package_path)}},
         "redirecionamento recusado"},
        {"longer than the updater reads", {{"1", moved("/r/" + std::string(9000, 'a'))}}, "endereço longo demais"},
        {"longer than the HTTP client reads", {{"1", moved_far(std::string(200'000, 'a'))}}, "endereço longo demais"},
        {"without an address", {{"1", fake::Reply::empty(302)}}, "redirecionamento sem endereço"},
        {"in a loop", {{"1", moved("/r/2")}, {"2", moved("/r/1")}}, "redirecionamentos demais"},
        {"six times",
         {{"1", moved("/r/2")}, {"2", moved("/r/3")}, {"3", moved("/r/4")}, {"4", moved("/r/5")}, {"5", moved("/r/6")},
          {"6", moved(package_path)}},
         "redirecionamentos demais"},
    };
    const auto before = snapshot(at.folder);
    for (const auto& c : refused) {
        // The chain has to be in place before the run asks for "/r/1".
        hops = c.hops;
        offer(fake->url() + "/r/1");
        auto done = run(make_updater()->download_and_install(app, std::nullopt));
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), Kind::Unreachable) << c.name;
        EXPECT_NE(done.error().message().find(c.refusal), std::string::npos) << c.name << ": " << done.error().message();
        EXPECT_EQ(snapshot(at.folder), before) << c.name;
        EXPECT_TRUE(siblings().empty()) << c.name;
    }
    // Covers all the refused rows together: none got as far as the package, not even the chain
    // whose sixth step names it.
    EXPECT_EQ(fake->count("GET", package_path), 0u);

    // Once, then twice (a relative address, then an absolute one), then five times: installed.
    const std::vector<std::map<std::string, fake::Reply>> followed = {
        {{"1", moved(fake->url() + package_path, 301)}},
        {{"1", moved("/r/2", 307)}, {"2", moved(fake->url() + package_path, 308)}},
        {{"1", moved("/r/2")}, {"2", moved("/r/3", 303)}, {"3", moved("/r/4")}, {"4", moved("/r/5")}, {"5", moved(package_path)}},
    };
    for (std::size_t i = 0; i < followed.size(); ++i) {
        // A successful run replaces the installed version, so each chain starts from a new copy at
        // 1.0.27. `at` then points into a folder that is gone after the round, so nothing below
        // the loop may read it.
        Scratch other;
        at = install_copy(other.path);
        hops = followed[i];
        offer(fake->url() + "/r/1");
        auto done = run(make_updater()->download_and_install(app, std::nullopt));
        ASSERT_TRUE(done) << i << ": " << done.error().message();
        EXPECT_EQ(read_file(at.executable), "versão 1.0.28") << i;
        EXPECT_EQ(siblings(), std::vector<std::string>{"zel-desktop.previous"}) << i;
    }
    // One package request for each installation: a redirect does not cause a second download.
    EXPECT_EQ(fake->count("GET", package_path), followed.size());
    // The progress the dialog hears is the package's alone.
    auto started = 0;
    // The events were not cleared in this test, so the total also shows that the refused runs
    // never sent Started.
    for (const auto& e : progress(*events)) started += e["event"] == "Started";
    EXPECT_EQ(started, static_cast<int>(followed.size()));
}

// An offer needs a newer version, a configured key, a readable manifest and no earlier failure of
// that version here. When one is lacking, check() comes back without a value.
TEST_F(UpdaterFixture, CheckOffersOnlyWhatCouldInstall) {
    const auto good = package_bytes(scratch.path, "1.0.28");
    const auto sig = signature::sign(keys.secret_key, good, trusted_for("1.0.28"));
    struct Case {
        const char* name;
        // Runs inside the loop, after the settings are saved, and may change the routes, the
        // settings or the installed folder.
        std::function<void()> arrange;
        bool offered;
    };
    auto serve_manifest = [&](fake::Reply reply) {
        fake->route("GET", "/releases/latest.json", [reply](const fake::Request&) { return reply; });
    };
    const Case cases[] = {
        {"newer", [&] { serve_manifest(fake::Reply::json(200, manifest("1.0.28", package_url(), sig))); }, true},
        {"older", [&] { serve_manifest(fake::Reply::json(200, manifest("1.0.26", package_url(), sig))); }, false},
        {"server error", [&] { serve_manifest(fake::Reply::json(500, R"({"error":"x"})")); }, false},
        {"not a manifest", [&] { serve_manifest(fake::Reply::text(200, "<html></html>", "text/html")); }, false},
        {"no key configured",
         [&] {
             serve_manifest(fake::Reply::json(200, manifest("1.0.28", package_url(), sig)));
             settings.public_key.clear();
         },
         false},
        {"the version that failed here before",
         [&] {
             serve_manifest(fake::Reply::json(200, manifest("1.0.28", package_url(), sig)));
             // The marker ends in a newline, and the version in it must still match "1.0.28".
             write_file(at.folder / updater::failed_marker, "1.0.28\n");
         },
         false},
        {"release host unreachable",
         [&] { settings.endpoint = "http://127.0.0.1:1/releases/latest.json"; }, false},
    };
    for (const auto& c : cases) {
        // Rows change the fixture's own settings, so they are put back after each one; otherwise
        // the cleared key would turn down the rows that follow.
        const auto saved = settings;
        // Starts the request count at zero, so the check for the row without a key does not see
        // requests from earlier rows.
        fake->clear_log();
        c.arrange();
        auto u = make_updater();
        auto found = run(u->check());
        EXPECT_EQ(found.has_value(), c.offered) << c.name;
        // With no key nothing could be verified, so the release host is not even asked.
        if (settings.public_key.empty()) EXPECT_EQ(fake->count("GET", "/releases/latest.json"), 0u) << c.name;
        settings = saved;
        // Does nothing when the file is absent. Left behind, it would keep 1.0.28 from being
        // offered in the next row.
        fs::remove(at.folder / updater::failed_marker);
    }
}

TEST_F(UpdaterFixture, NotInstalledReplacesNothing) {
    publish_signed("1.0.28");
    fs::remove(at.folder / updater::install_marker);
    // Looked up again because `at` was made while the marker was still there.
    auto u = std::make_shared<updater::Updater>(updater::locate(at.executable), settings);
    // The new version is still offered to a copy that is not installed; only installing it is
    // refused, and before any download.
    ASSERT_TRUE(run(u->check()));
    auto done = run(u->download_and_install(app, std::string("1.0.28")));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind(), Kind::NotInstalled);
    EXPECT_EQ(fake->count("GET", "/releases/zel-desktop-novo.tar.gz"), 0u);
    EXPECT_EQ(read_file(at.executable), "versão 1.0.27");
}

TEST_F(UpdaterFixture, OnlyTheOfferedVersionAndOneAtATime) {
    const auto good = package_bytes(scratch.path, "1.0.28");
    const auto sig = signature::sign(keys.secret_key, good, trusted_for("1.0.28"));
    auto u = [&] {
        // Set before the updater is made. The stalled download below then ends after about half a
        // second, which still leaves time for the second request to meet it.
        settings.limits.idle = 500ms;
        return make_updater();
    }();
    fake->route("GET", "/releases/latest.json", [m = manifest("1.0.28", package_url(), sig)](const fake::Request&) {
        return fake::Reply::json(200, m);
    });
    // Another version than the release host offers.
    auto other = run(u->download_and_install(app, std::string("1.0.29")));
    ASSERT_FALSE(other);
    // This kind also covers an offer of a different version, not only the lack of an offer.
    EXPECT_EQ(other.error().kind(), Kind::NothingChecked);

    // A download that stalls: a second request meanwhile is turned away.
    fake::Reply stalled;
    stalled.headers.push_back({"Content-Length", std::to_string(good.size())});
    // The first 100 bytes arrive at once, so the download is under way when it stalls.
    stalled.chunks = std::vector<fake::Chunk>{{good.substr(0, 100)}, {good.substr(100), 60s}};
    fake->route("GET", "/releases/zel-desktop-novo.tar.gz", [stalled](const fake::Request&) { return stalled; });
    auto first = start(u->download_and_install(app, std::string("1.0.28")));
    // Waits until the package request has reached the host. Without this the second call could run
    // first and the Busy check would depend on timing.
    ASSERT_TRUE(eventually([&] { return fake->count("GET", "/releases/zel-desktop-novo.tar.gz") == 1; }));
    auto second = run(u->download_and_install(app, std::string("1.0.28")));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), Kind::Busy);
    // Waits for the first download to end, so no work is left running when the fixture is torn
    // down. Being turned away must not have changed how the first one ends.
    auto ended = first.get();
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().kind(), Kind::Unreachable);
}

// The dialog's calls through the window shell: what the page may see, and what it may not.
TEST_F(UpdaterFixture, TheServiceAnswersThePageWithoutTheEndpointOrKey) {
    publish_signed("1.0.28");
    // service_rows() takes no arguments, so its commands reach the updater through `app`. Both
    // have to be in place before the first call.
    app.manage(make_updater());
    shell::add_service_rows(updater::service_rows());
    auto call = [this](std::string command, std::string window, lib::Json args = lib::Json::object()) {
        // Shared, because a promise cannot be copied and the callback that holds it may have to
        // be. It also keeps the promise alive until the answer comes.
        auto answer = std::make_shared<std::promise<lib::Reply>>();
        shell::handle_page_call(app, lib::Call{.command = std::move(command), .args = std::move(args),
                                               .window_label = std::move(window),
                                               .respond = [answer](lib::Reply r) { answer->set_value(std::move(r)); }});
        // Blocks until the command answers; one that never responds would hang the test here.
        return answer->get_future().get();
    };
    auto found = call("plugin:updater|check", "main");
    ASSERT_TRUE(found.ok);
    // An exact match shows that only these four fields reach the page, with no endpoint, key or
    // package address among them.
    EXPECT_EQ(found.value.dump(),
              R"({"version":"1.0.28","currentVersion":"1.0.27","notes":"Correções","pubDate":"2025-05-02T12:00:00Z"})");
    auto other = call("plugin:updater|download_and_install", "main", lib::Json{{"version", "2.0.0"}});
    ASSERT_FALSE(other.ok);
    // The reason's code for the dialog, the core's sentence for the log and support.
    EXPECT_EQ(other.value.dump(), R"({"code":"no_update","message":"nenhuma versão nova para instalar"})");
    // The same command that "main" may call is refused to another window.
    EXPECT_FALSE(call("plugin:updater|check", "buddy").ok);
    // A command the updater does not offer still gets an answer, so the page is not left waiting.
    auto unknown = call("plugin:updater|install", "main");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(read_file(at.executable), "versão 1.0.27");
}

} // namespace
} // namespace zel::test
