#include "lib/app_handle.hpp"
#include "app/setup.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace zel;

TEST(Setup, OpensAndRegistersTheStoreOrStopsBeforeRegisteringAnything) {
    auto dir = fs::temp_directory_path() / ("zel-setup-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    // No data directory, and a data directory that is a file: start-up is abandoned.
    lib::AppHandle without = lib::AppHandle::create();
    EXPECT_TRUE(app::setup_in(without, std::nullopt));
    std::ofstream(dir / "a-file") << "x";
    lib::AppHandle broken = lib::AppHandle::create();
    auto error = app::setup_in(broken, dir / "a-file");
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::string(storage::text(storage::StorageError::Open)));
    EXPECT_FALSE(broken.try_state<storage::Store>());

    // A fresh directory: the store is created there and registered.
    lib::AppHandle app = lib::AppHandle::create();
    EXPECT_FALSE(app::setup_in(app, dir / "data"));
    ASSERT_TRUE(app.try_state<storage::Store>());
    EXPECT_TRUE(fs::exists(dir / "data" / "zel.db"));
    fs::remove_all(dir);
}
