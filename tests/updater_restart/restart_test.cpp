// Restarting after an update. These tests fork (death tests): a restart replaces the process
// that runs it, so each runs in a child of the test, in a program of its own without threads.
#include "updater/installation.hpp"
#include "updater/restart.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zel::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A version of the "program": a shell script that notes its name and arguments in `ran`
// beside the installation, then does `then`.
void write_version(const fs::path& folder, const std::string& name, const std::string& then) {
    fs::create_directories(folder);
    std::ofstream(folder / "zel-desktop") << "#!/bin/sh\n"
                                          << "echo \"" << name << " $*\" >> \"$(dirname \"$0\")/../ran\"\n"
                                          << then << "\n";
    fs::permissions(folder / "zel-desktop", fs::perms(0755));
    std::ofstream(folder / install_marker);
}

class Restart : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        std::string templ = (fs::temp_directory_path() / "zel-restart-XXXXXX").string();
        scratch = ::mkdtemp(templ.data());
    }
    void TearDown() override { fs::remove_all(scratch); }

    // The installed folder holds `current`; with `previous`, an update is waiting to start.
    Installation installed(const std::string& current_then, std::optional<std::string> previous_then) {
        auto folder = scratch / "zel-desktop";
        write_version(folder, current_then == "old" ? "velha" : "nova", current_then == "old" ? "exit 42" : current_then);
        if (previous_then) write_version(fs::path(folder.string() + ".previous"), "velha", *previous_then);
        return locate(folder / "zel-desktop");
    }

    fs::path scratch;
};

TEST_F(Restart, WithoutAnUpdateTheProgramReplacesThisProcess) {
    auto at = installed("old", std::nullopt);
    EXPECT_EXIT(std::_Exit(restart(at, {"zel-desktop", "--headless"}, std::nullopt)), ::testing::ExitedWithCode(42), "");
    EXPECT_EQ(read_file(scratch / "ran"), "velha --headless\n");
}

TEST_F(Restart, ANewVersionThatStartsRemovesThePrevious) {
    auto at = installed("rm -rf \"$(dirname \"$0\").previous\"; sleep 0.2; exit 0", std::string("exit 42"));
    EXPECT_EXIT(std::_Exit(restart(at, {"zel-desktop", "--headless"}, "1.0.28") == 0 ? 7 : 1),
                ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(read_file(scratch / "ran"), "nova --headless\n");
    EXPECT_FALSE(fs::exists(at.previous()));
    EXPECT_FALSE(failed_version(at));
}

TEST_F(Restart, ANewVersionThatEndsBeforeStartingIsReplacedByThePrevious) {
    auto at = installed("exit 3", std::string("exit 42"));
    // The previous version, put back, replaces this process.
    EXPECT_EXIT(std::_Exit(restart(at, {"zel-desktop", "--headless"}, "1.0.28")), ::testing::ExitedWithCode(42), "");
    EXPECT_EQ(read_file(scratch / "ran"), "nova --headless\nvelha --headless\n");
    EXPECT_NE(read_file(at.executable).find("echo \"velha"), std::string::npos);
    EXPECT_FALSE(fs::exists(at.previous()));
    EXPECT_EQ(failed_version(at), "1.0.28");
    // Only the installation is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch), fs::directory_iterator()), 2); // and "ran"
}

TEST_F(Restart, ANewVersionThatCannotRunIsReplacedByThePrevious) {
    auto at = installed("exit 0", std::string("exit 42"));
    fs::permissions(at.executable, fs::perms(0644)); // not executable: the start itself fails
    EXPECT_EXIT(std::_Exit(restart(at, {"zel-desktop"}, "1.0.28")), ::testing::ExitedWithCode(42), "");
    EXPECT_EQ(read_file(scratch / "ran"), "velha \n");
    EXPECT_EQ(failed_version(at), "1.0.28");
}

} // namespace
} // namespace zel::updater
