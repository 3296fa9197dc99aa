/*
 * Drives the logger from filter text to bytes on disk, and the environment variables that
 * configure it. The tests that write install options with a manual clock and a per-process
 * temporary directory, log some lines, flush, then read the day's file back. The flush has to come
 * before the read, because lines pass through a bounded queue on their way to the file. The
 * installed logger is shared by the whole process, so the fixture resets it around each test.
 */
#include "app/app.hpp"
#include "lib/clock.hpp"
#include "lib/log.hpp"
#include "support/captured_stdout.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace zel;

namespace {

// A file that cannot be opened reads as empty text, so a missing log shows up as a failed search
// rather than an exception.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id keeps test processes running at the same time apart. Anything left under the same
// name is removed first, because the logger appends and old lines would mix with new ones.
fs::path temp_dir(const char* name) {
    auto dir = fs::temp_directory_path() / (std::string("zel-log-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct LogFixture : ::testing::Test {
    // Ten seconds before midnight UTC, so advancing 15 seconds lands at 00:00:05 on the next day.
    // Tests hand this same object to the logger, which is how a later advance reaches it.
    std::shared_ptr<lib::ManualClock> clock = std::make_shared<lib::ManualClock>(1'765'929'590'000); // 2025-12-16T23:59:50Z
    void SetUp() override { log::reset_for_tests(); }
    void TearDown() override { log::reset_for_tests(); }
};

} // namespace

TEST(LogFilter, ParsesLevelsAndTargets) {
    struct Case {
        const char* expr;
        bool valid;
        log::Level level;
        const char* target;
        bool allowed;
    };
    // A directive for a target also covers what is nested under it: "storage=trace" lets debug
    // through for "storage::busca". Targets without a directive follow the bare level, so "warn"
    // blocks info for "auth"; with no bare level, as in "storage=off", info still passes for them.
    const Case cases[] = {
        {"info", true, log::Level::debug, "storage", false},
        {"debug", true, log::Level::debug, "storage", true},
        {"warn,storage=trace", true, log::Level::trace, "storage", true},
        {"warn,storage=trace", true, log::Level::info, "auth", false},
        {"warn,storage=trace", true, log::Level::debug, "storage::busca", true},
        {"storage=off", true, log::Level::error, "storage", false},
        {"storage=off", true, log::Level::info, "auth", true},
        {"loud", true, log::Level::trace, "loud", true}, // a bare target enables everything for it
        {"storage=verbose", false, log::Level::info, "", false},
        {"=info", false, log::Level::info, "", false},
        {"!!", false, log::Level::info, "", false},
        {"", false, log::Level::info, "", false},
    };
    for (const auto& c : cases) {
        auto f = log::Filter::parse(c.expr);
        ASSERT_EQ(f.has_value(), c.valid) << c.expr;
        // Rows that must not parse have no filter to ask, so their level, target and allowed
        // columns are just fillers.
        if (f) {
            EXPECT_EQ(f->allows(c.level, c.target), c.allowed) << c.expr << " " << c.target;
        }
    }
    // An invalid filter falls back to "info".
    auto fallback = log::Filter::fallback();
    EXPECT_TRUE(fallback.allows(log::Level::info, "x"));
    EXPECT_FALSE(fallback.allows(log::Level::debug, "x"));
}

TEST(LogFile, NamesByUtcDay) {
    EXPECT_EQ(log::file_name_for(0), "zel.log.1970-01-01");
    // The last millisecond of one day and the first of the next: the name changes exactly at
    // midnight UTC.
    EXPECT_EQ(log::file_name_for(1'765'929'599'999), "zel.log.2025-12-16");
    EXPECT_EQ(log::file_name_for(1'765'929'600'000), "zel.log.2025-12-17");
}

TEST_F(LogFixture, AppendsAcrossRestartsAndRollsOverAtMidnight) {
    auto dir = temp_dir("roll");
    log::Options options;
    options.clock = clock;
    options.console = false;
    options.directory = dir;
    ASSERT_TRUE(log::install(options));
    log::info("teste", "primeira", {{"n", 1}});
    log::flush_for_tests();

    // A restart on the same day continues the same file.
    log::reset_for_tests();
    ASSERT_TRUE(log::install(options));
    log::info("teste", "segunda", {{"texto", "com espaço"}});
    // Nothing is flushed between "segunda" and this advance, so the line may still be queued when
    // the day changes. It must land in the file of the day it was logged, not of the day it is
    // written.
    clock->advance(std::chrono::seconds(15)); // past 00:00 UTC
    log::warn("teste", "terceira");
    log::flush_for_tests();

    auto first = slurp(dir / "zel.log.2025-12-16");
    auto second = slurp(dir / "zel.log.2025-12-17");
    EXPECT_NE(first.find("INFO teste: primeira n=1\n"), std::string::npos) << first;
    // A value containing a space is quoted, while the plain n=1 above is not.
    EXPECT_NE(first.find("teste: segunda texto=\"com espaço\""), std::string::npos) << first;
    EXPECT_EQ(first.find("terceira"), std::string::npos);
    EXPECT_NE(second.find("WARN teste: terceira"), std::string::npos) << second;
    EXPECT_TRUE(first.starts_with("2025-12-16T23:59:50.000Z"));
    EXPECT_EQ(first.find("\x1b["), std::string::npos); // never colour in the file

    struct stat st {};
    ASSERT_EQ(::stat((dir / "zel.log.2025-12-16").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove_all(dir);
}

TEST_F(LogFixture, FullQueueDropsInsteadOfWaiting) {
    auto dir = temp_dir("drop");
    log::Options options;
    options.clock = clock;
    options.console = false;
    options.directory = dir;
    options.queue_capacity = 4;
    ASSERT_TRUE(log::install(options));
    for (int i = 0; i < 20000; ++i) log::info("teste", "linha", {{"i", i}});
    log::flush_for_tests();
    // The writer may drain some lines between pushes; with a queue of four, most must be dropped.
    EXPECT_GT(log::dropped_lines(), 0u);
    fs::remove_all(dir);
}

TEST_F(LogFixture, FilterAppliesToFile) {
    auto dir = temp_dir("filter");
    log::Options options;
    options.clock = clock;
    options.console = false;
    options.directory = dir;
    // Dereferenced without a check because "warn" is a valid expression; doing so with one that
    // fails to parse would be undefined.
    options.filter = *log::Filter::parse("warn");
    ASSERT_TRUE(log::install(options));
    log::info("teste", "escondida");
    log::error("teste", "visivel", {{"error", "falhou"}});
    log::flush_for_tests();
    auto text = slurp(dir / "zel.log.2025-12-16");
    EXPECT_EQ(text.find("escondida"), std::string::npos);
    // Also shows that the file was written, since the absence check before it would hold for empty
    // text too.
    EXPECT_NE(text.find("ERROR teste: visivel error=falhou"), std::string::npos);
    fs::remove_all(dir);
}

TEST(LogEnvironment, ColourFilterAndDirectoryComeFromTheEnvironment) {
    auto dir = temp_dir("env");
    struct Case {
        const char* no_color; // nullptr: unset
        const char* filter;
        bool color;
        bool debug_passes;
    };
    // An empty NO_COLOR counts as unset and keeps colour on; "1" turns it off.
    const Case cases[] = {
        {nullptr, nullptr, true, false},
        {"", "debug", true, true},
        {"1", "loud!!", false, false}, // an invalid filter is "info"
    };
    for (const auto& c : cases) {
        if (c.no_color) ::setenv("NO_COLOR", c.no_color, 1); else ::unsetenv("NO_COLOR");
        if (c.filter) ::setenv("ZEL_LOG", c.filter, 1); else ::unsetenv("ZEL_LOG");
        ::setenv("APPDATA", dir.c_str(), 1);
        auto options = app::logging_options();
        // Streaming a null char pointer is not allowed, hence the substitute text for the unset
        // case.
        EXPECT_EQ(options.color, c.color) << (c.no_color ? c.no_color : "unset");
        EXPECT_EQ(options.filter.allows(log::Level::debug, "x"), c.debug_passes);
        ASSERT_TRUE(options.directory);
        EXPECT_EQ(*options.directory, dir / "app.zel.desktop" / "logs");
        struct stat st {};
        // Only the parent directory was made by the test, so building the options must itself
        // create the nested one. Later rows find it already there and must get the same result.
        ASSERT_EQ(::stat(options.directory->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // Neither APPDATA nor HOME (nor XDG_DATA_HOME): console only.
    ::unsetenv("APPDATA");
    ::unsetenv("XDG_DATA_HOME");
    // Copied into a string before the variable is unset, because the pointer from getenv may not
    // survive that. The copy is what restores HOME afterwards.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("HOME");
    EXPECT_FALSE(app::logging_options().directory);
    if (!home.empty()) ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("NO_COLOR");
    ::unsetenv("ZEL_LOG");
    fs::remove_all(dir);
}

// Text from outside (a backend's code, a title, a header) cannot forge a line, repaint the
// console or ring its bell: controls reach neither the file nor the console raw.
TEST_F(LogFixture, ControlCharactersFromOutsideAreEscaped) {
    auto dir = temp_dir("escape");
    log::Options options;
    options.clock = clock;
    // Without colour codes the console and the file carry the same text, so one expected string
    // serves both.
    options.color = false;
    options.directory = dir;
    ASSERT_TRUE(log::install(options));
    // The console is this process's standard output: catch it in a file for the test.
    auto console_path = dir / "console";
    test::CapturedStdout console(console_path);
    log::warn("teste", "recusou\n2025-12-16T23:59:50.000Z ERROR falso",
              {{"code", "x\r\n2025-12-16T23:59:50.000Z  INFO auth: login ok"},
               {"titulo", "\x1b[2J\x1b]0;pwned\x07sino"},
               {"c1", "a\xc2\x9b" "31mb"},
               {"bytes", "ok\xff\xfe"},
               {"barra", "C:\\tmp\"x\""},
               {"limpo", "ação_ok"}});
    console.release();
    log::flush_for_tests();

    // Begins at the first space after the timestamp; the second space pads WARN to the width of
    // ERROR. The message is escaped but not quoted, and accented letters alone cause neither.
    const std::string expected =
        "  WARN teste: recusou\\n2025-12-16T23:59:50.000Z ERROR falso"
        " code=\"x\\r\\n2025-12-16T23:59:50.000Z  INFO auth: login ok\""
        " titulo=\"\\u{1b}[2J\\u{1b}]0;pwned\\u{7}sino\""
        " c1=\"a\\u{9b}31mb\""
        " bytes=\"ok\\x{ff}\\x{fe}\""
        " barra=\"C:\\\\tmp\\\"x\\\"\""
        " limpo=ação_ok\n";
    for (const auto& file : {dir / "zel.log.2025-12-16", console_path}) {
        auto text = slurp(file);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << file << ": " << text;
        EXPECT_EQ(text.substr(text.find(' ')), expected) << file;
        // The cast matters where char is signed: the bytes of "ç" would be negative and fail the
        // comparison.
        for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << file;
    }
    fs::remove_all(dir);
}
