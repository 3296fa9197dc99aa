// Note enhancement: the request, the events in their order, the stored text and its time, the
// room upload, and each way a run fails.
#include "enhance/enhance.hpp"

#include "enhance/support.hpp"
#include "storage/store.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using fake::Reply;
using testing::ElementsAre;
using Json = nlohmann::ordered_json;

constexpr std::string_view route = "/api/v1/meetings/enhance";

// Each test starts with one stored meeting, m1, that has a private note, a shared note and one
// transcript segment, and no room. Tests that need a room set it themselves before the run.
class Enhance : public AiFixture {
protected:
    void SetUp() override {
        AiFixture::SetUp();
        auto m = meeting("m1", "Kickoff");
        // The word "particular" serves as a marker: the first test searches the raw request for it
        // to prove that this note was not sent.
        m.notes = "particular: não mandar";
        // The markup and the fenced block give the cleaning something to remove: the tags go but
        // their text stays, and the block goes with its content, leaving "decidimos prazo\nfim".
        m.shared_notes = "decidimos <span style=\"color:red\">prazo</span>\n```lousa\nb1\n```\nfim";
        ASSERT_TRUE(store->insert_meeting(m));
        add_segment("m1", 1000, "vamos começar");
    }

    // The qualified name still reaches the namespace although this method is also called enhance,
    // because a name before :: is looked up among namespaces and types, not functions.
    agents::AgentResult<void> enhance(std::string id = "m1") { return run(enhance::run(app, std::move(id))); }

    // Both helpers read the store again on each call and dereference without a check, so they
    // depend on m1 having been inserted by SetUp.
    std::string stored() { return store->get_meeting("m1").value()->enhanced_notes; }
    std::optional<std::int64_t> stored_at() { return store->get_meeting("m1").value()->enhanced_at_ms; }
};

TEST_F(Enhance, StreamsStoresAndAnnouncesTheText) {
    fake->once("POST", std::string(route),
               Reply::events({status("thinking"), delta("## Decisões"), delta("\n- prazo"), done()}));
    ASSERT_TRUE(enhance());
    EXPECT_EQ(stored(), "## Decisões\n- prazo");
    EXPECT_EQ(stored_at(), clock->now_ms());
    // The order and the number of events are both checked. The answering phase is announced once,
    // ahead of the first delta, though the agent sent no such status. The closing done carries the
    // joined deltas, as the agent's own done had no text.
    EXPECT_THAT(sent("enhance:"),
                ElementsAre(R"(enhance:phase {"meetingId":"m1","phase":"thinking"})",
                            R"(enhance:phase {"meetingId":"m1","phase":"answering"})",
                            R"(enhance:delta {"meetingId":"m1","text":"## Decisões"})",
                            R"(enhance:delta {"meetingId":"m1","text":"\n- prazo"})",
                            R"(enhance:done {"meetingId":"m1","text":"## Decisões\n- prazo"})"));
    // The shared note cleaned, the transcript and the context; never the private note.
    auto body = last_body(route);
    // Comparing the dumped text also refuses extra keys, such as the liveMeetingId that is sent
    // once the meeting has a room.
    EXPECT_EQ(body.dump(), Json({{"context", "Reunião: Kickoff\n"},
                                 {"feature", "meeting"},
                                 {"meetingId", "m1"},
                                 {"notes", "decidimos prazo\nfim"},
                                 {"transcript", "Participante: vamos começar"}})
                               .dump());
    EXPECT_EQ(fake->requests().back().body.find("particular"), std::string::npos);
}

TEST_F(Enhance, AFinalTextReplacesTheStreamedOne) {
    fake->once("POST", std::string(route), Reply::events({delta("rascunho"), done("## Final")}));
    ASSERT_TRUE(enhance());
    EXPECT_EQ(stored(), "## Final");
    EXPECT_EQ(sent("enhance:done").back(), R"(enhance:done {"meetingId":"m1","text":"## Final"})");
}

TEST_F(Enhance, TheRoomGivesTheStoredTime) {
    ASSERT_TRUE(store->set_live_room("m1", "sala-1"));
    // The room's copy is dated a minute ahead of the clock, so the two sources of time cannot be
    // confused: the stored time must be one millisecond past the room's, not the local now.
    const auto room_time = clock->now_ms() + 60'000;
    server->set_room("sala-1", {{"enhancedNotes", "antiga"}, {"enhancedAtMs", room_time}});
    fake->once("POST", std::string(route), Reply::events({delta("nova"), done()}));
    ASSERT_TRUE(enhance());
    EXPECT_EQ(stored_at(), room_time + 1);
    EXPECT_EQ(server->room("sala-1").value()["enhancedNotes"], "nova");
    // A new enhancement names no base version.
    auto put = last_body("/api/v1/live/meetings/sala-1/enhanced");
    EXPECT_EQ(put.dump(), R"({"text":"nova"})");
    EXPECT_EQ(last_body(route)["liveMeetingId"], "sala-1");
}

TEST_F(Enhance, AFailedUploadKeepsTheLocalCopy) {
    ASSERT_TRUE(store->set_live_room("m1", "sala-1"));
    LogLines lines;
    // Neither status makes the run fail: the text is stored under the local time, done is still
    // announced, and the missed upload is just logged.
    for (int status : {404, 503}) {
        fake->once("PUT", "/api/v1/live/meetings/{room}/enhanced", Reply::json(status, "{}"));
        fake->once("POST", std::string(route), Reply::events({delta("texto " + std::to_string(status)), done()}));
        // Without this step both passes would expect the same time, and a time left over from the
        // first would pass for the second.
        clock->advance(std::chrono::seconds(1));
        ASSERT_TRUE(enhance()) << status;
        EXPECT_EQ(stored(), "texto " + std::to_string(status));
        EXPECT_EQ(stored_at(), clock->now_ms());
        // Events are not cleared between passes, so the count grows from 1 to 2.
        EXPECT_EQ(sent("enhance:done").size(), status == 404 ? 1u : 2u);
    }
    EXPECT_EQ(lines.count({"a melhorada nova não chegou à sala; sobe com a cópia", "sala=sala-1"}), 2u);
}

TEST_F(Enhance, EachFailureHasItsCodeAndLeavesTheStoredNotes) {
    // An earlier text is put in place so that each case can show it was left untouched, even after
    // deltas had arrived.
    ASSERT_TRUE(store->set_enhanced_notes("m1", "anterior", 5));
    struct Case {
        Reply reply;
        std::string code;
        std::vector<std::string> closing; // the enhance:done / enhance:failed events
    };
    std::vector<Case> cases;
    // An error event ends the run: the delta and the done behind it have no effect, and the code
    // goes out as enhance:failed. The other three cases return their code to the caller without a
    // closing event.
    cases.push_back({Reply::events({delta("a"), error("sem_permissao"), delta("b"), done()}), "sem_permissao",
                     {R"(enhance:failed {"meetingId":"m1","code":"sem_permissao"})"}});
    // Text made of blanks counts as no answer, both in the deltas and in the final text.
    cases.push_back({Reply::events({status("thinking"), delta("  \n"), done("  ")}), "ai_empty_answer", {}});
    // A successful status is not enough: this stream holds no event that is recognised, which
    // gives a different code from an answer that is merely blank.
    cases.push_back({Reply::text(200, "data: [DONE]\n\nlixo", "text/event-stream"), "ai_bad_stream", {}});
    cases.push_back({Reply::json(500, R"({"error":"agents_falhou"})"), "agents_falhou", {}});
    LogLines lines;
    for (auto& c : cases) {
        // Events of the previous case would otherwise be counted among this one's closing events.
        events->clear();
        fake->once("POST", std::string(route), std::move(c.reply));
        auto outcome = enhance();
        ASSERT_FALSE(outcome) << c.code;
        EXPECT_EQ(outcome.error().code(), c.code);
        std::vector<std::string> closing;
        for (const auto& e : sent("enhance:"))
            if (e.rfind("enhance:done", 0) == 0 || e.rfind("enhance:failed", 0) == 0) closing.push_back(e);
        EXPECT_EQ(closing, c.closing) << c.code;
        EXPECT_EQ(stored(), "anterior");
    }
    EXPECT_TRUE(lines.has({"o agente reportou erro ao melhorar as notas", "code=sem_permissao"}));
    // The counts tell two failures with the same message apart: the blank answer had three
    // recognised events (status, delta, done), the unreadable stream none.
    EXPECT_TRUE(lines.has({"o agente terminou sem escrever nada", "reconhecidos=3", "deltas=1", "done=1"}));
    EXPECT_TRUE(lines.has({"o agente terminou sem escrever nada", "reconhecidos=0", "blocos=1"}));
}

TEST_F(Enhance, NothingToEnhanceSendsNothing) {
    auto m = meeting("vazia", "Muito contexto");
    m.notes = "só a nota particular";
    // Once the block is removed, just "  \n" is left, which counts as blank. The title and the
    // private note do not count as material either, so the run stops before a request is made.
    m.shared_notes = "  \n```lousa\nb1\n```\n";
    ASSERT_TRUE(store->insert_meeting(m));
    fake->clear_log();
    LogLines lines;
    EXPECT_EQ(code_of("enhance_notes", R"({"meetingId":"vazia"})"), "enhance_empty");
    EXPECT_EQ(code_of("enhance_notes", R"({"meetingId":"nao-existe"})"), "not_found");
    EXPECT_EQ(fake->count("POST", route), 0u);
    EXPECT_EQ(lines.count("melhoria das notas falhou"), 2u);
    EXPECT_TRUE(sent("enhance:").empty());

    // A blank shared note with a transcript is enhanced.
    add_segment("vazia", 1000, "falamos do prazo");
    fake->once("POST", std::string(route), Reply::events({delta("## Prazo"), done()}));
    // On success the command answers null; the text itself reaches the interface through the
    // events. The blank note is then sent as it is after cleaning, not trimmed.
    auto [ok, value] = invoke("enhance_notes", R"({"meetingId":"vazia"})");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(value.is_null());
    EXPECT_EQ(last_body(route)["notes"], "  \n");
}

} // namespace
} // namespace zel::test
