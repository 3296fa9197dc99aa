// The install tool and the release packager over a real build: an installed copy holds every
// file of the build's list with its mode, and the extraction program it starts from its own
// folder reads an attachment there; the packager refuses a folder without one of them.
#include "support.hpp"

#include "lib/process.hpp"
#include "support/build_paths.hpp"
#include "support/hang_limit.hpp"
#include "updater/installed_files.hpp"

#include <sys/stat.h>

namespace zel::test {
namespace {

lib::RunResult run_program(std::vector<std::string> argv, std::string_view input = {}) {
    lib::Spawn s;
    s.argv = std::move(argv);
    s.env = lib::environment_of({"PATH", "HOME"});
    lib::RunOptions options;
    options.input = input;
    // Packaging the release build compresses the whole installed copy: slow on a busy machine.
    options.deadline = hang_limit(std::chrono::seconds(30));
    auto done = lib::run_to_end(std::move(s), options);
    EXPECT_TRUE(done) << done.error().message();
    return done ? *done : lib::RunResult{};
}

TEST(InstallTool, TheInstalledCopyHoldsEveryFileOfTheListAndReadsAnAttachment) {
    Scratch scratch;
    const auto folder = scratch.path / "instalado";
    auto installed = run_program({"bash", source_path("tools/install.sh").string(), build_path("zel-desktop").string(), folder.string()});
    ASSERT_EQ(installed.status, 0) << installed.errors;

    auto mode_of = [](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? int(st.st_mode & 07777) : -1;
    };
    EXPECT_EQ(mode_of(folder / "zel-desktop"), 0755);
    EXPECT_TRUE(fs::exists(folder / updater::install_marker));
    bool extraction = false;
    for (const auto& file : updater::installed_beside) {
        EXPECT_EQ(mode_of(folder / file.name), file.executable ? 0755 : 0644) << file.name;
        extraction = extraction || file.name == "zel-arquivos";
    }
    EXPECT_TRUE(extraction) << "the extraction program is not on the list";
    EXPECT_TRUE(updater::locate(folder / "zel-desktop").installed);

    // What the chat starts from the installed folder reads a text there.
    const std::string text = "dezesseis bytes!";
    auto read = run_program({(folder / "zel-arquivos").string(), "nota.txt"}, text);
    EXPECT_EQ(read.status, 0) << read.errors;
    EXPECT_EQ(read.output, "ok\n0\n" + text);

    // The packager takes the installed folder, and refuses it without the extraction program.
    const auto release = build_path("tools/zel-release").string();
    EXPECT_EQ(run_program({release, "package", folder.string(), (scratch.path / "a.tar.gz").string()}).status, 0);
    fs::remove(folder / "zel-arquivos");
    auto refused = run_program({release, "package", folder.string(), (scratch.path / "b.tar.gz").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.errors.find("zel-arquivos"), std::string::npos) << refused.errors;
    EXPECT_FALSE(fs::exists(scratch.path / "b.tar.gz"));
}

TEST(InstallTool, TheUpdaterChecksPackagesForTheSameList) {
    const auto settings = updater::Settings::from_config();
    std::vector<std::string> expected;
    for (const auto& file : updater::installed_beside) expected.emplace_back(file.name);
    EXPECT_EQ(settings.package_files, expected);
    EXPECT_NE(std::find(expected.begin(), expected.end(), "zel-arquivos"), expected.end());
    EXPECT_NE(std::find(expected.begin(), expected.end(), "zel_shell_gtk.so"), expected.end());
}

} // namespace
} // namespace zel::test
