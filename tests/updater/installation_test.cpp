/*
 * Takes an installed copy through an update on disk and back, checking files and folders only; no
 * program is started. install_copy lays down version 1.0.27 and staged() puts a newer package
 * beside it. prepare then checks that folder, swap_in puts it in place and keeps the old one as
 * previous, and either confirm_started drops the previous or roll_back restores it. The version
 * written into each file's text tells the tests which copy they are looking at.
 */
#include "support.hpp"

#include <sys/stat.h>

#include <functional>

namespace zel::test {
namespace {

using updater::UpdaterError;

// A folder beside the installation as an unpacked package of `version` would leave it.
fs::path staged(const updater::Installation& at, std::string_view version) {
    // No marker or mode is set here, so a test that finds them after a swap knows the updater put
    // them there.
    auto folder = updater::make_sibling_folder(at, "new");
    EXPECT_TRUE(folder);
    write_file(*folder / "zel-desktop", "versão " + std::string(version));
    write_file(*folder / "zel_shell_gtk.so", "módulo " + std::string(version));
    return *folder;
}

// The program itself is not on this list, yet prepare refuses a package without it. A named object
// is needed because the span passed to prepare only points at it.
const std::string_view module_name = "zel_shell_gtk.so";

TEST(Installation, OnlyAMarkedFolderIsAnInstallation) {
    Scratch scratch;
    auto at = install_copy(scratch.path);
    EXPECT_TRUE(at.installed);
    EXPECT_EQ(at.folder, scratch.path / "apps" / "zel-desktop");
    EXPECT_EQ(at.previous(), scratch.path / "apps" / "zel-desktop.previous");
    fs::remove(at.folder / updater::install_marker);
    // Asks locate again because at holds the answer from before the marker was removed.
    EXPECT_FALSE(updater::locate(at.executable).installed);
    // A build folder: the program beside its build files.
    EXPECT_FALSE(updater::locate(scratch.path / "build" / "zel-desktop").installed);
}

TEST(Installation, SwapKeepsThePreviousUntilTheNewOneStarts) {
    Scratch scratch;
    auto at = install_copy(scratch.path);
    auto folder = staged(at, "1.0.28");
    // The order matters: prepare works on the staged folder while the old installation is still in
    // place, so a refusal here leaves nothing to undo.
    ASSERT_TRUE(updater::prepare(folder, at, std::span(&module_name, 1)));
    ASSERT_TRUE(updater::swap_in(at, folder));
    EXPECT_EQ(read_file(at.executable), "versão 1.0.28");
    EXPECT_TRUE(fs::exists(at.folder / updater::install_marker));
    EXPECT_EQ(read_file(at.previous() / "zel-desktop"), "versão 1.0.27");
    EXPECT_FALSE(fs::exists(folder));
    struct stat st {};
    ASSERT_EQ(::stat(at.executable.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(updater::trial_pending(updater::locate(at.executable)));

    // Ends the trial by removing the previous folder, after which there is nothing left to roll
    // back to.
    updater::confirm_started(updater::locate(at.executable));
    EXPECT_FALSE(fs::exists(at.previous()));
    EXPECT_FALSE(updater::trial_pending(at));
    // Only the installation is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(at.folder.parent_path()), fs::directory_iterator()), 1);
}

TEST(Installation, RollBackPutsThePreviousBackAndNotesTheVersion) {
    Scratch scratch;
    auto at = install_copy(scratch.path);
    auto folder = staged(at, "1.0.28");
    ASSERT_TRUE(updater::prepare(folder, at, std::span(&module_name, 1)));
    ASSERT_TRUE(updater::swap_in(at, folder));
    ASSERT_TRUE(updater::roll_back(at, "1.0.28"));
    EXPECT_EQ(read_file(at.executable), "versão 1.0.27");
    EXPECT_EQ(read_file(at.folder / "zel_shell_gtk.so"), "módulo 1.0.27");
    EXPECT_EQ(updater::failed_version(at), "1.0.28");
    EXPECT_FALSE(fs::exists(at.previous()));
    // The noted version can't be a file beside the installation either, or the count would be 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(at.folder.parent_path()), fs::directory_iterator()), 1);
    // Nothing is waiting to be put back any more.
    auto again = updater::roll_back(at, "1.0.28");
    // The first roll back used up the previous folder, so a second one must fail instead of
    // touching the working copy.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind(), UpdaterError::Kind::Swap);
}

TEST(Installation, ALeftoverPreviousIsReplaced) {
    Scratch scratch;
    auto at = install_copy(scratch.path);
    // Stands for a previous folder that an earlier update left behind. On Linux a folder can't be
    // renamed onto one that isn't empty, so this one has to make way first.
    fs::create_directories(at.previous());
    write_file(at.previous() / "zel-desktop", "versão esquecida");
    auto folder = staged(at, "1.0.28");
    ASSERT_TRUE(updater::prepare(folder, at, std::span(&module_name, 1)));
    ASSERT_TRUE(updater::swap_in(at, folder));
    EXPECT_EQ(read_file(at.previous() / "zel-desktop"), "versão 1.0.27");
}

TEST(Installation, PrepareRefusesAnIncompletePackage) {
    Scratch scratch;
    auto at = install_copy(scratch.path);
    struct Case {
        const char* name;
        // Damages a complete staged folder in one way, so the refusal can only come from that
        // change.
        std::function<void(const fs::path&)> change;
    };
    const Case cases[] = {
        {"no program", [](const fs::path& f) { fs::remove(f / "zel-desktop"); }},
        {"no module", [](const fs::path& f) { fs::remove(f / "zel_shell_gtk.so"); }},
        {"program is a link",
         [](const fs::path& f) {
             fs::remove(f / "zel-desktop");
             // /bin/sh is a real program, so a check that followed the link would accept it;
             // prepare has to look at the link itself.
             fs::create_symlink("/bin/sh", f / "zel-desktop");
         }},
        {"program is a folder",
         [](const fs::path& f) {
             fs::remove(f / "zel-desktop");
             fs::create_directory(f / "zel-desktop");
         }},
    };
    for (const auto& c : cases) {
        auto folder = staged(at, "1.0.28");
        c.change(folder);
        auto done = updater::prepare(folder, at, std::span(&module_name, 1));
        ASSERT_FALSE(done) << c.name;
        EXPECT_EQ(done.error().kind(), UpdaterError::Kind::Package) << c.name;
        // Works whether or not the refusal already removed the folder, since remove_all accepts a
        // missing path.
        fs::remove_all(folder);
    }
}

} // namespace
} // namespace zel::test
