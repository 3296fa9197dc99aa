#pragma once
// The sign-in fixture (fake backend, keychain, clock, events) with a signed-in user, a fresh
// in-memory store and an application that manages it; calls go to the dispatcher with
// workspace/support.hpp.
#include "auth/settings.hpp"
#include "auth/support.hpp"
#include "dispatch/answers.hpp"
#include "domain/json/strict.hpp"
#include "lib/log.hpp"
#include "storage/store.hpp"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <thread>

namespace zel::test {

// The log lines written while it lives, at every level down to debug, read back from the daily
// file (each test runs in its own process, so the sink is this test's).
class LogLines {
public:
    LogLines() : dir_(std::filesystem::temp_directory_path() / ("zel-log-lines-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        log::reset_for_tests();
        log::Options options;
        options.filter = *log::Filter::parse("debug");
        options.console = false;
        options.directory = dir_;
        log::install(options);
    }
    ~LogLines() {
        log::reset_for_tests();
        std::filesystem::remove_all(dir_);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Everything written so far.
    std::string text() const {
        log::flush_for_tests();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            std::ifstream in(entry.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
    // How many lines hold `part`.
    std::size_t count(std::string_view part) const { return count({part}); }
    // How many lines hold every one of the parts.
    std::size_t count(std::initializer_list<std::string_view> parts) const {
        std::istringstream lines(text());
        std::size_t n = 0;
        for (std::string line; std::getline(lines, line);) {
            bool all = true;
            for (auto part : parts) all = all && line.find(part) != std::string::npos;
            if (all) ++n;
        }
        return n;
    }
    bool has(std::initializer_list<std::string_view> parts) const { return count(parts) > 0; }

private:
    std::filesystem::path dir_;
};

class StoreFixture : public AuthFixture {
protected:
    using AuthFixture::AuthFixture;
    void SetUp() override {
        AuthFixture::SetUp();
        store = storage::Store::open_in_memory(clock).value();
        app.manage(store);
        store_session(3600);
        auth::set_graph_base_url(fake->url() + "/graph/v1.0");
    }

    domain::Meeting meeting(std::string id, std::string title = "Reunião") {
        domain::Meeting m;
        m.id = std::move(id);
        m.title = std::move(title);
        m.started_at_ms = 1'700'000'000'000;
        return m;
    }

    void sign_out() {
        (void)auth::clear_stored(app);
        auth::forget_cached_session(app);
    }

    std::size_t changed() const { return events->count("meetings:changed"); }

    std::shared_ptr<storage::Store> store;
};

} // namespace zel::test
