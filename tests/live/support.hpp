#pragma once
// The live-room tests' set-up: a signed-in user with a store (workspace fixture: fake backend,
// keychain, manual clock, recorded events), the live-room state objects, the fake backend's
// live routes with their rooms, and the log lines written during the test.
#include "audio/device.hpp"
#include "audio/fake_host.hpp"
#include "fake_backend/live_routes.hpp"
#include "live/live.hpp"
#include "live/seams.hpp"
#include "meetings/base/open_rooms.hpp"
#include "shared_note/shared_note.hpp"
#include "workspace/support.hpp"

#include <future>

namespace zel::test {

using namespace std::chrono_literals;

class LiveFixture : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        register_states(app); // the application's sound layer can capture an output
        live = fake::install_live_routes(*fake);
        logs = std::make_unique<LogLines>();
    }
    void TearDown() override {
        // The note followed by the test ends here, while this test's events are recorded.
        if (auto follow_state = app.try_state<shared_note::FollowState>(); follow_state && follow_state->meeting_id()) {
            auto closed = logs->count({"a sala da nota fechou"});
            shared_note::stop_following(app);
            EXPECT_TRUE(eventually([&] { return logs->count({"a sala da nota fechou"}) > closed; }));
        }
        // Rooms whose last interest the test dropped are left now, while the fake backend still
        // answers: no heartbeat loop outlives the test (one still running while the process tears
        // down its state would touch what is gone).
        if (auto rooms = app.try_state<live::Rooms>(); rooms && rooms->loops_running() > 0) {
            advance(3s);
            EXPECT_EQ(rooms->loops_running(), 0u) << "a heartbeat loop outlived the test";
        }
        end();       // the application's own tasks end while the fake backend still answers
        fake.reset(); // every other room socket ends with it
        logs.reset();
        WorkspaceFixture::TearDown();
    }

    static void register_states(const lib::AppHandle& a, std::chrono::milliseconds join_limit = 15s) {
        a.states().emplace<live::Rooms>();
        a.states().emplace<live::JoinGate>(join_limit);
        a.states().emplace<live::AudioRooms>();
        a.states().emplace<shared_note::FollowState>();
        a.states().emplace<shared_note::OpenNoteScreen>();
        a.states().ensure<live::Rooms>()->set_note_screen_open(&shared_note::note_screen_open);
    }

    // A person of the project "proj", named "Nome <id>".
    static domain::Person person(std::string id, std::optional<std::string> email, bool active = true) {
        domain::Person p;
        p.id = id;
        p.name = "Nome " + id;
        p.email = std::move(email);
        p.active = active;
        return p;
    }
    // The workspace mirror holds one project, "proj", with these people.
    void project(std::vector<domain::Person> people) {
        domain::Project p;
        p.id = "proj";
        p.client_id = "cli";
        p.title = "Projeto";
        p.people = std::move(people);
        ASSERT_TRUE(store->replace_workspace({}, {p}));
    }

    // A stored meeting.
    domain::Meeting add_meeting(std::string id, std::string title = "Reunião") {
        auto m = meeting(std::move(id), std::move(title));
        EXPECT_TRUE(store->insert_meeting(m));
        return m;
    }

    std::optional<live::JoinedRoom> join(const std::string& meeting_id,
                                         live::JoinMode mode = live::JoinMode::Recording) {
        return run(live::join_room(app, meeting_id, mode));
    }

    std::size_t beat_count(const std::string& room) const { return live->beats(room).size(); }
    bool beats_reach(const std::string& room, std::size_t n) {
        return eventually([&] { return beat_count(room) >= n; });
    }

    // Events recorded so far with that name, as their payload texts.
    std::vector<std::string> payloads(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& e : events->sent())
            if (e.event == name) out.push_back(e.payload);
        return out;
    }

    std::shared_ptr<fake::LiveRooms> live;
    std::unique_ptr<LogLines> logs;
};

} // namespace zel::test
