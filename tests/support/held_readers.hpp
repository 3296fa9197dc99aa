#pragma once
// Holds every connection a store reads through busy (its reader connections; an in-memory
// store's one connection), as long reads on other threads would, until released: for tests of
// what must go on while the store cannot answer.
//
//   test::HeldReaders held(*store);   // returns once every reader is held
//   … what must not wait for the store …
//   held.release();                   // or at the end of its scope
#include "storage/database.hpp"
#include "support/hang_limit.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::test {

class HeldReaders {
public:
    explicit HeldReaders(storage::Database& store) {
        const std::size_t readers = store.file().empty() ? 1 : storage::Database::max_readers;
        for (std::size_t i = 0; i < readers; ++i)
            holders_.emplace_back([this, &store] {
                (void)store.read([this](storage::Conn&) {
                    std::unique_lock lock(mutex_);
                    ++held_;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return released_; });
                });
            });
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(changed_.wait_for(lock, hang_limit(std::chrono::seconds(10)), [&] { return held_ == readers; }))
            << "the store's readers were not all held";
    }
    ~HeldReaders() { release(); }
    HeldReaders(const HeldReaders&) = delete;
    HeldReaders& operator=(const HeldReaders&) = delete;

    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        for (auto& t : holders_)
            if (t.joinable()) t.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0;
    bool released_ = false;
    std::vector<std::thread> holders_;
};

} // namespace zel::test
