// What the room says during a recording besides its segments: recaps, voices, renames, and the
// signals handed to the hooks other parts of the program register.
#include "support.hpp"

#include "call/end_watch.hpp"
#include "transcription/hooks.hpp"
#include "storage/store.hpp"

#include <mutex>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;

// Plays the room's side of a recording and checks where its messages end up: in events for the
// interface, in the store, or in the registered hooks. The fixture starts recording "m1" and has
// the hooks write each call as a line of text into a list guarded by a mutex. Tests send JSON
// through the fake room and, because handling is asynchronous, wait for an event or a stored value
// before comparing.
class Forwarder : public RecordingFixture {
protected:
    void SetUp() override {
        RecordingFixture::SetUp();
        app.states().emplace<call::end_watch::EndWatch>();
        // The hooks have to be registered before record() below, or the start of the recording
        // would be missing from the list.
        app.manage(std::make_shared<transcription::CopilotHooks>(transcription::CopilotHooks{
            .copilot_started = [this](const lib::AppHandle&, const std::string& id) { heard("comecou " + id); },
            .copilot_stopped = [this](const lib::AppHandle&) { heard("parou"); },
            .heard_line = [this](const lib::AppHandle&, const std::string& id, const std::string& who, std::int64_t at,
                                 const std::string& text) {
                // An empty voice label leaves two spaces in a row, which is how a segment without
                // a speaker shows up in the expected lines.
                heard("ouvir " + id + " " + who + " " + std::to_string(at) + " " + text);
            }}));
        add_meeting("m1", "Antes");
        ASSERT_TRUE(record("m1"));
        room = room_of("m1");
        ASSERT_TRUE(room);
    }

    void heard(std::string what) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(what));
    }
    // Returns a copy taken under the lock, so a comparison isn't disturbed by a hook that writes
    // meanwhile.
    std::vector<std::string> heard() {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::shared_ptr<fake::FakeRoom> room;
    std::mutex mutex;
    std::vector<std::string> calls;
};

TEST_F(Forwarder, TheRoomAskingWhetherTheMeetingGoesOnReachesTheCallWatch) {
    room->send(R"({"type":"confirm","hours":2,"deadlineS":90})");
    ASSERT_TRUE(eventually([&] { return !payloads("recording:question").empty(); }));
    auto asked = Json::parse(payloads("recording:question").back());
    EXPECT_EQ(asked["meetingId"], "m1");
    // Someone else confirmed: the question is withdrawn.
    room->send(R"({"type":"confirmed"})");
    // A withdrawal uses the same event as the question, with null as its payload.
    ASSERT_TRUE(eventually([&] { return payloads("recording:question").back() == "null"; }));
    (void)transcription::stop(app);
    // Nothing is awaited after the stop, so the stopped hook must have run by the time stop
    // returns. The question itself leaves no line here.
    EXPECT_EQ(heard(), (std::vector<std::string>{"comecou m1", "parou"}));
}

TEST_F(Forwarder, ANewSegmentIsHeardOnceByItsVoiceLabelAndItsAccountNamesTheVoice) {
    // These three seconds are the 3000 in the heard lines below, in milliseconds.
    clock->advance(3s);
    const char* said = R"({"type":"segment","seq":5,"text":"vamos lá","speaker":"B","speakerName":"Bia","speakerEmail":"bia@zel.app"})";
    room->send(said);
    room->send(said);
    // A replayed segment is not handed to the hook as a heard line, though its seq is new.
    room->send(R"({"type":"segment","seq":6,"text":"de novo","speaker":"C","replay":true})");
    room->send(R"({"type":"segment","seq":7,"text":"sem voz"})");
    // The room's messages are handled in order: once the last one's event is out, all were.
    room->send(R"({"type":"resumed"})");
    ASSERT_TRUE(eventually([&] { return !payloads("transcription:resumed").empty(); }));
    settle();
    // Four segments went in, but only three events and two heard lines come out. The hook gets the
    // label "B", not the name "Bia".
    EXPECT_EQ(payloads("transcription:segment").size(), 3u);
    EXPECT_EQ(heard(), (std::vector<std::string>{"comecou m1", "ouvir m1 B 3000 vamos lá", "ouvir m1  3000 sem voz"}));
    // The account behind voice B names it: nobody in the meeting has that e-mail, so a guest does.
    auto matches = store->speaker_matches("m1");
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 1u);
    EXPECT_EQ(matches->at(0).label, "B");
}

TEST_F(Forwarder, RecapsAreKeptUnderThisMeetingAndAnnounced) {
    // The recap names another meeting, "outra", on purpose: it must be filed under the meeting
    // being recorded.
    storage::Recap recap{"outra", "anterior", "resumo", {{"mandar a ata", "Bia", false}}, 1'000, std::nullopt};
    // The recap travels as JSON text inside a string, not as a nested object.
    Json message{{"type", "recap"}, {"data", json::to_text(recap)}};
    room->send(message.dump());
    room->send(R"({"type":"recap","data":"{não é um recap"})");
    room->send(R"({"type":"recap_check","text":"mandar a ata","done":true})");
    // A check finds its item by the text, and this one matches none.
    room->send(R"({"type":"recap_check","text":"item que não existe","done":true})");
    // Each of the four messages raises the event, including the unreadable recap and the check
    // that matches nothing.
    ASSERT_TRUE(eventually([&] { return payloads("live:recap").size() == 4; }));
    EXPECT_EQ(payloads("live:recap").front(), R"("m1")");
    // The unreadable recap has not replaced the good one, and the check has marked its item as
    // done.
    auto kept = store->get_recap("m1");
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((*kept)->source_id, "anterior");
    ASSERT_EQ((*kept)->items.size(), 1u);
    EXPECT_TRUE((*kept)->items[0].done);
    EXPECT_TRUE(store->get_recap("outra").value() == std::nullopt);
    EXPECT_EQ(logs->count({"recap da sala veio ilegível", "error"}), 1u);
}

TEST_F(Forwarder, VoicesAndRenamesFromTheRoomReachTheStore) {
    room->send(R"({"type":"speaker","personId":"p1","name":"Bia","label":"B"})");
    room->send(R"({"type":"meeting","title":"Depois"})");
    ASSERT_TRUE(eventually([&] { return !payloads("meeting:voices").empty(); }));
    EXPECT_EQ(payloads("meeting:voices"), std::vector<std::string>{R"("m1")"});
    auto matches = store->speaker_matches("m1");
    ASSERT_TRUE(matches);
    ASSERT_EQ(matches->size(), 1u);
    EXPECT_EQ(matches->at(0).label, "B");
    EXPECT_EQ(matches->at(0).person_id, "p1");
    // The voices event says nothing about the rename, so the title is polled for separately in the
    // store.
    ASSERT_TRUE(eventually([&] { return store->get_meeting("m1").value()->title == "Depois"; }));
}

} // namespace
} // namespace zel::test
