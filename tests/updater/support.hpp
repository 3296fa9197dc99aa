/*
 * Sets up what an updater test runs against and the helpers that inspect the result. SetUp starts
 * the fake host, makes a key pair, installs version 1.0.27 and points the settings at that host
 * and key. A test then publishes a manifest with a package, makes an updater from `at` and
 * `settings`, and compares the disk through snapshot and siblings. Tests change `at` or `settings`
 * before they call make_updater, because the updater is constructed from both.
 */
#pragma once
// An installed copy of the program in a scratch folder, a release host on the fake backend and
// a signing key made for the test.
#include "backend/http.hpp"
#include "fake_backend/fake_backend.hpp"
#include "lib/app_handle.hpp"
#include "lib/events.hpp"
#include "signature/sign.hpp"
#include "support/app.hpp"
#include "support/tar_writer.hpp"
#include "updater/installation.hpp"
#include "updater/updater.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace zel::test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison, not as an exception.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is written out before the
// function returns. The parent folder must exist already.
inline void write_file(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Every file under a folder with its content, by relative path.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // The map sorts by path, so two snapshots compare equal whatever order the folder is walked
    // in. Empty folders and permissions are not recorded.
    std::map<std::string, std::string> out;
    // The iterator below would throw on a missing folder; here that counts as no files.
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = read_file(e.path());
    return out;
}

// Owns one temporary folder: made on construction, deleted with everything in it on destruction.
struct Scratch {
    fs::path path;
    Scratch() {
        // mkdtemp replaces the X characters in place, so it needs a writable string of its own.
        std::string templ = (fs::temp_directory_path() / "zel-updater-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~Scratch() {
        // With an error code remove_all reports a failure there instead of throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// "<scratch>/apps/zel-desktop": the program, the shell's module and the install marker.
inline updater::Installation install_copy(const fs::path& scratch, std::string_view program = "versão 1.0.27") {
    // The "apps" level keeps the scratch root, where package_bytes writes its archive, out of what
    // siblings() lists.
    auto folder = scratch / "apps" / "zel-desktop";
    fs::create_directories(folder);
    write_file(folder / "zel-desktop", program);
    fs::permissions(folder / "zel-desktop", fs::perms(0755));
    write_file(folder / "zel_shell_gtk.so", "módulo 1.0.27");
    // The empty marker is what makes the folder count as installed; without it an update ends in
    // NotInstalled.
    write_file(folder / updater::install_marker, "");
    return updater::locate(folder / "zel-desktop");
}

// The package of a version: the program and the module.
inline std::string package_bytes(const fs::path& scratch, std::string_view version,
                                 std::vector<TarEntry> entries = {}) {
    // An empty list means the normal package. Tests pass their own entries to build one that is
    // incomplete or has a bad path.
    if (entries.empty())
        entries = {TarEntry::file("zel-desktop", "versão " + std::string(version), 0755),
                   TarEntry::file("zel_shell_gtk.so", "módulo " + std::string(version))};
    auto path = scratch / "pacote.tar.gz";
    write_tar(path, entries);
    auto bytes = read_file(path);
    fs::remove(path);
    return bytes;
}

// The text signed together with a package. Its version must match the manifest's: a package signed
// as 1.0.26 but offered as 1.0.28 is refused with VersionMismatch.
inline std::string trusted_for(std::string_view version) {
    return "timestamp:1700000000\tfile:zel-desktop.tar.gz\tversion:" + std::string(version);
}

inline std::string manifest(std::string_view version, std::string_view url, std::string_view signature) {
    // The first platform has an unusable address and signature, so picking the wrong entry could
    // not pass for a successful update.
    nlohmann::ordered_json m{{"version", version},
                             {"notes", "Correções"},
                             {"pub_date", "2025-05-02T12:00:00Z"},
                             {"platforms",
                              {{"darwin-x86_64", {{"url", "https://example.invalid/mac.tar.gz"}, {"signature", "x"}}},
                               {"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
    return m.dump();
}

class UpdaterFixture : public AppFixture {
protected:
    void SetUp() override {
        // The fake host speaks plain http on the loopback, which has to be allowed before an
        // updater contacts it.
        backend::set_loopback_http_allowed(true);
        fake = std::make_unique<fake::FakeBackend>();
        keys = signature::generate_key_pair();
        at = install_copy(scratch.path);
        settings.endpoint = fake->url() + "/releases/latest.json";
        settings.public_key = signature::public_key_base64(keys.public_key);
        settings.running_version = "1.0.27";
        // Files a package must bring besides the program; one without the module is refused.
        settings.package_files = {"zel_shell_gtk.so"};
    }

    std::string package_url() const { return fake->url() + "/releases/zel-desktop-novo.tar.gz"; }

    // Publishes a manifest for `version` offering `package` with `signature`.
    void publish(std::string_view version, std::string package, std::string signature) {
        // The manifest is built once, here, and kept in the handler. Publishing again replaces
        // what both addresses serve.
        fake->route("GET", "/releases/latest.json", [m = manifest(version, package_url(), signature)](const fake::Request&) {
            return fake::Reply::json(200, m);
        });
        fake->route("GET", "/releases/zel-desktop-novo.tar.gz", [package = std::move(package)](const fake::Request&) {
            return fake::Reply::text(200, package, "application/gzip");
        });
    }

    // A signed package of `version`, published as that version.
    void publish_signed(std::string_view version) {
        auto package = package_bytes(scratch.path, version);
        // Signing reads the package, so it has to come before the move in the next statement.
        auto sig = signature::sign(keys.secret_key, package, trusted_for(version));
        publish(version, std::move(package), std::move(sig));
    }

    std::shared_ptr<updater::Updater> make_updater() { return std::make_shared<updater::Updater>(at, settings); }

    // What lies beside the installed folder besides itself.
    std::vector<std::string> siblings() const {
        // The folder is listed in no fixed order, so a test that expects more than one name would
        // have to sort first.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(at.folder.parent_path()))
            if (e.path() != at.folder) out.push_back(e.path().filename().string());
        return out;
    }

    Scratch scratch;
    std::unique_ptr<fake::FakeBackend> fake;
    signature::KeyPair keys;
    updater::Installation at;
    updater::Settings settings;
};

} // namespace zel::test
