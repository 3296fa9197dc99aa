/*
 * Gives the sync tests a meeting store, a fake server and hooks that record what they were asked.
 * SetUp puts the server's routes on the fake backend and registers the hooks with the app, so the
 * code under test reaches Openings through them. A test writes the open recording or note there,
 * runs the sync code, then reads what was stopped or dropped. The helpers fill the store and read
 * back its rows, the request log and the events.
 */
#pragma once
// The sync tests' set-up: a signed-in workspace (fake backend, in-memory store, manual clock,
// recorded events), the server's copy of meetings and rooms, and stand-ins for the recording
// and the followed note.
#include "fake_backend/sync_routes.hpp"
#include "storage/store.hpp"
#include "sync/hooks.hpp"
#include "workspace/support.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace zel::test {

// What the recording and the note watch were asked to do.
struct Openings {
    // Held by the hooks, which the sync code may call from another thread than the test's.
    std::mutex mutex;
    std::optional<std::string> recording;
    std::optional<std::string> note;
    // Counts calls of the stop hook, whether or not a recording was open.
    int stopped = 0;
    std::vector<std::string> dropped_notes;
};

class SyncFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        // Runs first because the lines below need the backend and the app that it prepares.
        WorkspaceFixture::SetUp();
        server = std::make_unique<fake::SyncServer>(*fake);
        open_count = std::make_shared<Openings>();
        // The hooks hold their own share of Openings, so it lives as long as they do, whatever
        // becomes of the fixture.
        auto a = open_count;
        app.manage(std::make_shared<sync::Hooks>(sync::Hooks{
            .recording =
                [a] {
                    std::lock_guard lock(a->mutex);
                    return a->recording;
                },
            .stop_recording =
                [a](const lib::AppHandle&) {
                    std::lock_guard lock(a->mutex);
                    ++a->stopped;
                    // After a stop no meeting is being recorded, so the first hook answers with
                    // nothing from here on.
                    a->recording.reset();
                },
            .drop_note =
                [a](const std::string& id) {
                    std::lock_guard lock(a->mutex);
                    // An empty optional equals no string, so with no note open this answers false
                    // and records nothing.
                    if (a->note != id) return false;
                    a->note.reset();
                    a->dropped_notes.push_back(id);
                    return true;
                },
        }));
    }

    // A meeting in the store (queued by the store's triggers).
    domain::Meeting add_meeting(std::string id, std::int64_t started_at_ms = 1'700'000'000'000,
                                std::string title = "Reunião") {
        domain::Meeting m;
        m.id = std::move(id);
        m.title = std::move(title);
        m.started_at_ms = started_at_ms;
        // EXPECT and not ASSERT: a fatal assertion needs a function that returns void.
        EXPECT_TRUE(store->insert_meeting(m));
        return m;
    }

    // `n` segments with the texts "fala 1", "fala 2", …, one second apart.
    void add_segments(const std::string& id, int n, const std::string& prefix = "fala ") {
        std::vector<storage::NewSegment> segments;
        segments.reserve(static_cast<std::size_t>(n));
        // Numbering and times start again at each call: three segments lie at 1,000, 2,000 and
        // 3,000 ms, whatever the meeting already holds. A second call needs another prefix if its
        // texts must differ.
        for (int i = 1; i <= n; ++i)
            segments.push_back(storage::NewSegment{prefix + std::to_string(i), std::nullopt, std::nullopt, i * 1000,
                                                   domain::SpeakerSource::Them});
        ASSERT_TRUE(store->append_segments(id, segments));
    }

    std::vector<std::string> texts(const std::string& id) {
        std::vector<std::string> out;
        for (const auto& s : store->list_segments(id).value()) out.push_back(s.text);
        return out;
    }

    bool queued(const std::string& id) { return store->is_queued(id).value(); }
    bool exists(const std::string& id) { return store->get_meeting(id).value().has_value(); }

    // Searches the raw body for the id with both its quotes, so "m1" does not match "m10". This
    // relies on JSON written without a space after the colon.
    std::size_t uploads_of(const std::string& id) const {
        std::size_t n = 0;
        for (const auto& r : fake->requests())
            if (r.method == "POST" && r.path == "/api/v1/meetings/sync" &&
                r.body.find("\"id\":\"" + id + "\"") != std::string::npos)
                ++n;
        return n;
    }

    std::size_t sent(const std::string& event) const { return events->count(event); }
    // The payloads as the text that was sent, in sending order, so a comparison also depends on
    // the order of the keys.
    std::vector<std::string> payloads(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& e : events->sent())
            if (e.event == event) out.push_back(e.payload);
        return out;
    }

    std::unique_ptr<fake::SyncServer> server;
    // The same object the hooks write to; changes made here are seen by the next hook call.
    std::shared_ptr<Openings> open_count;
};

} // namespace zel::test
