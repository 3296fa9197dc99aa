// The alternative provider against a fake provider socket (a fake room that never says
// "ready"): its address and rate, chunked audio, its messages and its ends; and the choice of
// provider.
#include "support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using stt::SttEvent;
using Json = nlohmann::ordered_json;

// With no "ready" from the fake, a connection that opens at all shows that the provider's connect
// does not wait for one. The room's own connect fails its handshake without it.
fake::RoomScript provider_script() {
    fake::RoomScript s;
    s.ready = std::nullopt;
    s.keep_audio = true;
    return s;
}

class ProviderTest : public RoomTest {
protected:
    // Connects and waits until the fake has taken the connection (no "ready" tells when).
    stt::ConnectResult connect_provider(const fake::FakeRoom& room, std::uint32_t rate = 0) {
        // Counted before connecting, so that a second connection to the same room is waited for
        // too: with one already counted, the wait ends at 2, not at once.
        auto before = room.connections();
        auto conn = finish(stt::connect_assemblyai(room.url(), room.token(), rate));
        // A failed connect skips the wait and goes back as it is, so the caller's own assertion
        // reports the error without a timeout first.
        if (conn) EXPECT_TRUE(room.wait_for([&] { return room.connections() > before; }));
        return conn;
    }
};

// Three joins over two rooms. An address without a query takes the token after "?", one with a
// query takes it after "&", and the + in the token must arrive as %2B, since a bare + in a
// form-encoded query reads as a space.
TEST_F(ProviderTest, TheTokenJoinsWithTheRightSeparatorAndTheRateComesFromTheAddress) {
    auto plain = fake->open_room(provider_script());
    auto with_query = fake->open_room(provider_script(), "tk+1", "sample_rate=8000&encoding=pcm_s16le");
    auto a = connect_provider(*plain);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->sample_rate, 16000u); // rate 0 asked, the address names none: 16 kHz, never 0
    // A provider connection has no text sender, so callers must check text before using it.
    EXPECT_FALSE(a->text);
    auto b = connect_provider(*with_query);
    ASSERT_TRUE(b) << b.error().code();
    EXPECT_EQ(b->sample_rate, 8000u);
    auto c = connect_provider(*with_query, 24000);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->sample_rate, 24000u); // a rate given is used as given
    // The room with the query was joined twice; at(0) is its first join, the one that gave no
    // rate.
    EXPECT_EQ(plain->upgrades().at(0).target, "/rooms/" + plain->id() + "/socket?token=" + plain->token());
    EXPECT_EQ(with_query->upgrades().at(0).target,
              "/rooms/" + with_query->id() + "/socket?sample_rate=8000&encoding=pcm_s16le&token=tk%2B1");
}

// At 16 kHz a hundred milliseconds are 1,600 samples, or 3,200 bytes at two bytes each. Both cases
// fill one chunk first (five blocks of 320) and then differ in what is left: 900 samples reach the
// tail minimum of 800 and go out as 1,800 bytes, while 700 do not and are dropped.
TEST_F(ProviderTest, AudioGoesInChunksOfAHundredMillisecondsWithAFiftyMillisecondTail) {
    struct Case {
        std::size_t last; // samples left when the audio ends
        std::vector<std::size_t> frames; // bytes of every frame the provider receives
    } cases[] = {
        {900, {3200, 1800}},
        {700, {3200}},
    };
    for (const auto& c : cases) {
        auto room = fake->open_room(provider_script());
        auto conn = connect_provider(*room); // 16 kHz: chunk 1,600, tail 800
        ASSERT_TRUE(conn);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(conn->audio.try_send(audio::Block(320, 1)), lib::SendStatus::sent);
        // A frame that must not come cannot be waited for, so the test gives a wrong early one
        // time to arrive before counting.
        settle();
        EXPECT_EQ(room->binary_count(), 0u); // 1,280 samples: no chunk yet (the sizes below tell too)
        ASSERT_EQ(conn->audio.try_send(audio::Block(320, 2)), lib::SendStatus::sent);
        // The first chunk must be in before more audio is queued, so the frame that follows can
        // only come from the remainder.
        ASSERT_TRUE(room->wait_for([&] { return room->binary_count() == 1; }));
        ASSERT_EQ(conn->audio.try_send(audio::Block(c.last, 3)), lib::SendStatus::sent);
        // Letting go of the audio sender is how a caller ends the session: what is left is sent or
        // dropped by its length, then the socket is closed.
        conn->audio.reset();
        // The close travels behind the audio on the same socket, so once it is counted the list of
        // frames is final. Without this wait the 700 case could pass before a wrong tail arrived.
        ASSERT_TRUE(room->wait_for([&] { return room->client_closes() == 1; })) << c.last;
        std::vector<std::size_t> sizes;
        for (const auto& f : room->frames()) sizes.push_back(f.size);
        // frames() holds text frames as well as binary ones, so this also shows that no text
        // message goes out along with the audio.
        EXPECT_EQ(sizes, c.frames) << c.last;
        // The provider's close after ours ends the events like any other end.
        auto rest = events_to_end(conn->events);
        ASSERT_EQ(rest.size(), 1u);
        ASSERT_TRUE(rest[0].get<SttEvent::Paused>());
        // rfind from position 0 is a test of the beginning only. The reasons for a close with a
        // code and for a plain end differ after these words.
        EXPECT_EQ(rest[0].get<SttEvent::Paused>()->reason.rfind("o provedor", 0), 0u);
    }
}

// One session from first message to last, compared as a whole list, so a missing, extra or
// misplaced event fails. An error gives a Paused but does not end the events: the turn "sem ordem"
// sent after two errors still arrives.
TEST_F(ProviderTest, TurnsErrorsAndTheEndBecomeEvents) {
    using S = SttEvent;
    auto room = fake->open_room(provider_script());
    auto conn = connect_provider(*room);
    ASSERT_TRUE(conn);
    // Speakers A, A, B, A make three runs, since A's return after B starts a new one. The first
    // run keeps the id "7" of the partial before it, and the later ones get "7#1" and "7#2". The
    // spaces around "tudo" are trimmed before the words are joined.
    std::string words_abab = Json{{"type", "Turn"},
                                  {"transcript", "oi tudo bem sim"},
                                  {"turn_order", 7},
                                  {"end_of_turn", true},
                                  {"speaker_label", "A"},
                                  {"words",
                                   {{{"text", "oi"}, {"speaker", "A"}},
                                    {{"text", " tudo "}, {"speaker", "A"}},
                                    {{"text", "bem"}, {"speaker", "B"}},
                                    {{"text", "sim"}, {"speaker", "A"}}}}}
                                 .dump();
    // UNKNOWN counts as no label, so the turn's own speaker_label "C" is used and the transcript
    // stays in one piece.
    std::string unknown = Json{{"type", "Turn"},
                               {"transcript", "tudo certo"},
                               {"turn_order", 8},
                               {"end_of_turn", true},
                               {"speaker_label", "C"},
                               {"words", {{{"text", "tudo"}, {"speaker", "UNKNOWN"}}, {{"text", "certo"}, {"speaker", "UNKNOWN"}}}}}
                              .dump();
    // Silent here are Begin, an empty transcript even with words, an unlisted type and text that
    // is not JSON. The type "error" is taken in either case, its "error" field wins over
    // "message", and a missing turn_order becomes "0". The fake does not close the socket, so
    // Termination itself ends the events and the turn after it is lost.
    std::vector<std::string> messages = {
        R"({"type":"Begin","id":"s1"})",
        R"({"type":"Turn","transcript":"oi tu","turn_order":7,"end_of_turn":false,"speaker_label":"A"})",
        words_abab,
        unknown,
        R"({"type":"Turn","transcript":"","turn_order":9,"end_of_turn":true,"words":[{"text":"x","speaker":"A"}]})",
        R"({"type":"error"})",
        R"({"type":"Error","error":"cota","message":"m"})",
        R"({"type":"Turn","transcript":"sem ordem","end_of_turn":true})",
        R"({"type":"Outro"})",
        "não é json",
        R"({"type":"Termination"})",
        R"({"type":"Turn","transcript":"depois do fim","turn_order":1,"end_of_turn":false})",
    };
    for (const auto& m : messages) room->send(m);
    std::vector<SttEvent> expected = {
        SttEvent{S::Partial{"7", "oi tu", "A"}},
        SttEvent{S::Final{"7", "oi tudo", "A"}},
        SttEvent{S::Final{"7#1", "bem", "B"}},
        SttEvent{S::Final{"7#2", "sim", "A"}},
        SttEvent{S::Final{"8", "tudo certo", "C"}},
        SttEvent{S::Paused{"erro do provedor"}},
        SttEvent{S::Paused{"cota"}},
        SttEvent{S::Final{"0", "sem ordem", std::nullopt}},
        SttEvent{S::Paused{"o provedor encerrou a sessão"}},
    };
    EXPECT_EQ(events_to_end(conn->events), expected);
}

TEST_F(ProviderTest, EveryEndOfTheSocketNamesItsReason) {
    struct Case {
        std::string name;
        std::function<void(fake::FakeRoom&)> end;
        // For a termination "message" wins over "reason": the second case sends both and expects
        // only "tempo esgotado".
        std::string reason;
    } cases[] = {
        {"close with code", [](fake::FakeRoom& r) { r.close(4001, "sessão expirou"); }, "o provedor fechou (4001): sessão expirou"},
        {"termination with message", [](fake::FakeRoom& r) { r.send(R"({"type":"Termination","message":"tempo esgotado","reason":"r"})"); },
         "tempo esgotado"},
        {"termination with reason", [](fake::FakeRoom& r) { r.send(R"({"type":"Termination","reason":"limite"})"); }, "limite"},
        {"drop", [](fake::FakeRoom& r) { r.drop(); }, "o provedor encerrou a conexão"},
    };
    for (const auto& c : cases) {
        auto room = fake->open_room(provider_script());
        auto conn = connect_provider(*room);
        ASSERT_TRUE(conn);
        c.end(*room);
        auto rest = events_to_end(conn->events);
        ASSERT_EQ(rest.size(), 1u) << c.name;
        auto* p = rest[0].get<SttEvent::Paused>();
        ASSERT_TRUE(p) << c.name;
        // A drop may show up as the end of the stream or as a read error, so either reason is
        // accepted.
        if (c.name == "drop") EXPECT_TRUE(p->reason == c.reason || p->reason.rfind("conexão perdida: ", 0) == 0) << p->reason;
        else EXPECT_EQ(p->reason, c.reason) << c.name;
    }
}

// A single run gets the transcript as given, not its words joined again; only a real split joins
// words with spaces. The fallback label counts only when no usable word has a label: "a" before
// "b" of B gives "a b c" to B although the fallback is "A".
TEST(SpeakerRuns, WordsSplitByTheirSpeakers) {
    auto turn = [](Json words) { return Json{{"words", std::move(words)}}; };
    struct Case {
        std::string name;
        Json turn;
        std::optional<std::string> fallback;
        std::vector<stt::Run> runs;
    } cases[] = {
        {"no words", Json::object(), "A", {{"texto inteiro", "A"}}},
        {"empty words", turn(Json::array()), std::nullopt, {{"texto inteiro", std::nullopt}}},
        {"blank words only", turn({{{"text", "  "}}, {{"text", 5}}}), "B", {{"texto inteiro", "B"}}},
        {"one speaker keeps the transcript", turn({{{"text", "a"}, {"speaker", "A"}}, {{"text", "b"}, {"speaker", "A"}}}), std::nullopt,
         {{"texto inteiro", "A"}}},
        {"unlabelled words join the current run", turn({{{"text", "a"}}, {{"text", "b"}, {"speaker", "B"}}, {{"text", "c"}}, {{"text", "d"}, {"speaker", "A"}}}),
         "A", {{"a b c", "B"}, {"d", "A"}}},
        {"the first labelled word sets the start", turn({{{"text", "a"}}, {{"text", "b"}, {"speaker", "PENDING"}}, {{"text", "c"}, {"speaker", "C"}}}),
         "A", {{"texto inteiro", "C"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(stt::speaker_runs(c.turn, "texto inteiro", c.fallback), c.runs) << c.name;
}

TEST_F(ProviderTest, TheProviderIsChosenByName) {
    EXPECT_EQ(stt::provider(), "zel"); // the build's default
    auto room = fake->open_room();
    // Names are matched exactly: an empty name does not mean the default, and "Zel" is not "zel".
    for (std::string name : {"", "Zel", "deepgram"}) {
        auto r = finish(stt::connect({name, room->url(), room->token(), 0}));
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().code(), "stt_provider");
        EXPECT_EQ(r.error().text(), "provedor de transcrição desconhecido: " + name);
    }
    // The refused names were given a working address and token, so no upgrade here means the name
    // is checked before the network is touched.
    EXPECT_TRUE(room->upgrades().empty());
    auto zel = finish(stt::connect({"zel", room->url(), room->token(), 0}));
    ASSERT_TRUE(zel);
    EXPECT_EQ(zel->sample_rate, 16000u);
    EXPECT_TRUE(zel->text);
    auto provider = fake->open_room(provider_script());
    auto other = finish(stt::connect({"assemblyai", provider->url(), provider->token(), 0}));
    ASSERT_TRUE(other);
    // The missing text sender tells that the provider's connection was made and not the room's.
    EXPECT_FALSE(other->text);
}

} // namespace
} // namespace zel::test
