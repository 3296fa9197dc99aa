// The clean-up of an older installation's leftovers.
#include "cleanup/cleanup.hpp"
#include "support/app.hpp"
#include "support/skip_outside_ci.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace zel::cleanup {
namespace {

namespace fs = std::filesystem;

// Makes a folder immutable (no entry added or removed, as `chattr +i` does) for as long as it
// lives; `error` says why that failed.
struct Immutable {
    // Reads the flags and writes them back with one bit added, so that the folder's other
    // attributes survive. Setting this bit takes a privilege that ordinary users lack, and not
    // every file system supports it, so failure is an expected outcome: it is kept in error for
    // the caller to check.
    explicit Immutable(fs::path p) : path(std::move(p)) {
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error = std::strerror(errno);
            return;
        }
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) set = true;
        }
        // errno is copied before close, which may overwrite it.
        if (!set) error = std::strerror(errno);
        ::close(fd);
    }
    // Undoes the flag only if this object set it. Otherwise the folder could not be emptied, and
    // TearDown would leave it behind. As a local of the test body the object is destroyed before
    // TearDown, also when the test returns early.
    ~Immutable() {
        if (!set) return;
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        ::close(fd);
    }
    // A copy would clear the flag when it is destroyed, while the first object still counts on it.
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    fs::path path;
    bool set = false;
    std::string error;
};

class Cleanup : public ::testing::Test {
protected:
    // The process id and the test name keep tests running at the same time apart. Leftovers of an
    // earlier run that had the same id are removed first.
    void SetUp() override {
        root = fs::temp_directory_path() / ("zel-limpeza-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        data = root / "data";
        // Lies beside data and not in it, so anything missing here after a clean-up was reached
        // through a link. It is still under root, and TearDown removes it too.
        outside = root / "fora";
        fs::create_directories(data);
        fs::create_directories(outside);
    }
    // Passing an error code keeps both calls from throwing. Write access to data comes back first,
    // as entries cannot be removed from a folder without it.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(data, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    // The parent folder must exist: the stream reports no error, and the file would just be
    // missing.
    static void file(const fs::path& p, const std::string& text = "x") { std::ofstream(p) << text; }

    fs::path root, data, outside;
};

TEST_F(Cleanup, RemovesTheOldFoldersFilesAndDatabaseCopies) {
    fs::create_directories(data / "meetings" / "2024");
    file(data / "meetings" / "2024" / "a.json");
    file(data / "vault"); // a file of that name: removed without "/"
    fs::create_directories(data / "chat-sync.json"); // a folder of that name stays
    file(data / "drive-sync.json");
    file(data / "zel.db.antes-da-limpeza-");
    file(data / "zel.db.antes-da-limpeza-2024-01-01");
    // The last name lacks the final hyphen and so stays, while the copy above that ends right
    // after the hyphen goes.
    for (auto keep : {"zel.db", "zel.db-wal", "zel.db-shm", "zel.db.antes-da-limpeza"}) file(data / keep);
    fs::create_directories(data / "zel.db.antes-da-limpeza-pasta");
    fs::create_directories(data / "sub");
    // Shows that the search for database copies does not go down into subfolders.
    file(data / "sub" / "zel.db.antes-da-limpeza-x");

    auto removed = clean_up(data);
    // The named items are reported in a fixed order, folders before files. The two database copies
    // come after them and only their number is checked, since a directory listing has no
    // guaranteed order.
    std::vector<std::string> first(removed.begin(), removed.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::string>{"meetings/", "vault", "drive-sync.json"}));
    ASSERT_EQ(removed.size(), 5u);
    EXPECT_FALSE(fs::exists(data / "meetings"));
    EXPECT_FALSE(fs::exists(data / "zel.db.antes-da-limpeza-"));
    EXPECT_FALSE(fs::exists(data / "zel.db.antes-da-limpeza-2024-01-01"));
    for (auto keep : {"zel.db", "zel.db-wal", "zel.db-shm", "zel.db.antes-da-limpeza", "chat-sync.json",
                      "zel.db.antes-da-limpeza-pasta", "sub/zel.db.antes-da-limpeza-x"})
        EXPECT_TRUE(fs::exists(data / keep)) << keep;

    // Nothing left to do.
    EXPECT_TRUE(clean_up(data).empty());
}

TEST_F(Cleanup, NeverFollowsALinkOutOfTheDirectory) {
    fs::create_directories(outside / "importante");
    file(outside / "importante" / "dados.txt");
    file(outside / "audio.json");
    fs::create_directory_symlink(outside / "importante", data / "chats");
    fs::create_symlink(outside / "audio.json", data / "audio-settings.json");
    // A link inside an old folder to a folder outside.
    fs::create_directories(data / "vault");
    fs::create_directory_symlink(outside / "importante", data / "vault" / "atalho");

    auto removed = clean_up(data);
    // A link to a folder is reported without "/", because the link itself was removed; "vault/"
    // was a real folder.
    EXPECT_EQ(removed, (std::vector<std::string>{"chats", "vault/", "audio-settings.json"}));
    // symlink_status looks at the link and not at its target. A plain exists would follow it, and
    // a link left dangling would then look removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "chats")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(data / "audio-settings.json")));
    EXPECT_TRUE(fs::exists(outside / "importante" / "dados.txt"));
    EXPECT_TRUE(fs::exists(outside / "audio.json"));
}

TEST_F(Cleanup, AnItemThatCannotBeRemovedDoesNotStopTheOthers) {
    // A file that is not there: nothing recorded.
    std::vector<std::string> removed_before;
    delete_file(data / "sumiu.json", "sumiu.json", removed_before);
    EXPECT_TRUE(removed_before.empty());

    // A folder whose entries cannot go: read-only for a user; for root, which ignores modes, an
    // immutable one.
    fs::create_directories(data / "meetings");
    file(data / "meetings" / "a.json");
    // Optional because only root needs it, and so that the pin can be released before the test
    // ends.
    std::optional<Immutable> pinned;
    if (::geteuid() == 0) {
        pinned.emplace(data / "meetings");
        if (!pinned->error.empty()) ZEL_SKIP_OUTSIDE_CI() << "root cannot pin a folder here: " << pinned->error;
    } else {
        // Without write permission the entries can still be listed but not removed.
        fs::permissions(data / "meetings", fs::perms::owner_read | fs::perms::owner_exec);
    }
    file(data / "chat-sync.json");
    auto removed = clean_up(data);
    // A folder that could not be removed is left out of the list, so the list tells what is really
    // gone.
    EXPECT_EQ(removed, (std::vector<std::string>{"chat-sync.json"}));
    EXPECT_TRUE(fs::exists(data / "meetings" / "a.json"));
    EXPECT_FALSE(fs::exists(data / "chat-sync.json"));
    // The pin has to go first, as the mode of an immutable folder cannot be changed even by root.
    // The permissions are then restored here because TearDown does so for data alone, not for the
    // folders in it.
    pinned.reset();
    fs::permissions(data / "meetings", fs::perms::owner_all);
}

TEST_F(Cleanup, RunsAsATaskOfTheApplicationThatItsEndWaitsFor) {
    file(data / "zel.db.antes-da-limpeza-1");
    test::TestApp t;
    start_in_background(t.app, data);
    t.end(); // waits for the clean-up
    // Checked after end() has returned. Looking for the file any earlier would race with the
    // clean-up.
    EXPECT_EQ(t.app.runtime().live_threads(), 0u);
    EXPECT_FALSE(fs::exists(data / "zel.db.antes-da-limpeza-1"));
}

} // namespace
} // namespace zel::cleanup
