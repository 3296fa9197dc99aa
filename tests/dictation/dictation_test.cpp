// Chat dictation against the fake dictation socket, with the microphone from the fake device
// layer.
#include "audio/fake_host.hpp"
#include "dictation/commands.hpp"
#include "dictation/dictation.hpp"
#include "fake_backend/fake_room.hpp"
#include "workspace/support.hpp"

#include <future>

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using dictation::DictationEvent;
using dictation::Turn;

TEST(DictationWire, LanguageAddressAndBatch) {
    // English is picked by the first two letters. Everything else, including an empty or
    // one-letter code, falls back to Portuguese.
    for (auto [lang, sent] : std::vector<std::pair<std::string, std::string>>{
             {"en-US", "en"}, {"en", "en"}, {"pt-BR", "pt"}, {"es", "pt"}, {"", "pt"}, {"e", "pt"}})
        EXPECT_EQ(dictation::language(lang), sent) << lang;
    // The token is encoded as a form value: "&" becomes %26 and a space becomes "+". An address
    // that already has a query gets "&" in place of "?", as the next line checks.
    EXPECT_EQ(dictation::address("wss://d.zel.app/ditado", "a&b c", "en"), "wss://d.zel.app/ditado?token=a%26b+c&lang=en");
    EXPECT_EQ(dictation::address("wss://d.zel.app/ditado?v=2", "t", "pt"), "wss://d.zel.app/ditado?v=2&token=t&lang=pt");
    // A batch is a tenth of a second, rounded down: 16,000 / 10 = 1,600 samples, and 19 / 10 = 1.
    EXPECT_EQ(dictation::batch_size(16'000), 1'600u);
    EXPECT_EQ(dictation::batch_size(19), 1u);
    // Low byte first: -2 is 0xfffe as a 16-bit number, so it is sent as fe, ff.
    EXPECT_EQ(dictation::le_bytes(std::vector<std::int16_t>{1, -2}), (std::vector<std::uint8_t>{1, 0, 0xfe, 0xff}));
}

TEST(DictationWire, ReadyAndTurnMessages) {
    EXPECT_EQ(dictation::ready(R"({"type":"ready","sampleRate":16000})"), 16'000u);
    // Zero and no value mean different things. Zero is a "ready" message whose rate can't be used,
    // which makes the start fail; no value is some other message, and the wait goes on.
    for (auto bad : {R"({"type":"ready","sampleRate":0})", R"({"type":"ready","sampleRate":-1})",
                     R"({"type":"ready","sampleRate":1.5})", R"({"type":"ready"})",
                     R"({"type":"ready","sampleRate":"16000"})"})
        EXPECT_EQ(dictation::ready(bad), 0u) << bad;
    EXPECT_EQ(dictation::ready("não é json"), std::nullopt);
    EXPECT_EQ(dictation::ready(R"({"type":"hello"})"), std::nullopt);

    EXPECT_EQ(dictation::turn(R"({"type":"turn","turn":3,"text":"oi","final":true})"), (Turn{3, "oi", true}));
    EXPECT_EQ(dictation::turn(R"({"type":"turn","text":"oi"})"), (Turn{std::nullopt, "oi", false}));
    EXPECT_EQ(dictation::turn(R"({"type":"turn","turn":1.5,"text":"oi","final":"sim"})"), (Turn{std::nullopt, "oi", false}));
    // This number is 2^64 - 1, beyond a signed 64-bit integer. Like a missing or fractional number
    // it leaves the turn unnumbered, but the text is kept.
    EXPECT_EQ(dictation::turn(R"({"type":"turn","turn":18446744073709551615,"text":"oi"})"), (Turn{std::nullopt, "oi", false}));
    // The text is the one field a turn can't do without; a "final" that isn't a boolean simply
    // counts as false.
    EXPECT_EQ(dictation::turn(R"({"type":"turn","turn":1})"), std::nullopt);
    EXPECT_EQ(dictation::turn(R"({"type":"partial","text":"oi"})"), std::nullopt);
}

TEST(DictationWire, EndReasons) {
    // Several reasons of the service share one code for the interface. An empty or unknown reason
    // becomes "dictation_failed", so a new reason on the service's side still gives a valid code.
    for (auto [reason, code] : std::vector<std::pair<std::string, std::string>>{
             {"network", "network"},
             {"forbidden", "dictation_forbidden"},
             {"sem_permissao", "dictation_forbidden"},
             {"nao_autorizado", "dictation_forbidden"},
             {"expirado", "dictation_unavailable"},
             {"stt_recusou_token", "dictation_unavailable"},
             {"ditado_nao_configurado", "dictation_unavailable"},
             {"", "dictation_failed"},
             {"outra", "dictation_failed"}})
        EXPECT_EQ(dictation::end_code(reason), code) << reason;
    // Silence is an ordinary end and keeps its reason; a reason such as "expirado" is turned into
    // an error event with a code.
    EXPECT_EQ(json::write(json::to_value(dictation::end_event("silencio"))), R"({"kind":"end","reason":"silencio"})");
    EXPECT_EQ(json::write(json::to_value(dictation::end_event("expirado"))),
              R"({"kind":"error","code":"dictation_unavailable"})");
    // A missing turn number is written as null, not left out.
    EXPECT_EQ(json::write(json::to_value(DictationEvent{Turn{std::nullopt, "oi", false}})),
              R"({"kind":"turn","turn":null,"text":"oi","final":false})");
}

// Fixture with one fake microphone and a fake service. It remembers the sockets it opened so that
// TearDown can end what a test left open.
class DictationTest : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        // Mono 16-bit sound at 16 kHz, the rate the streaming test counts its bytes with.
        host->add({.local_id = "mic",
                   .name = "Microfone",
                   .input = true,
                   .format = audio::StreamFormat{16'000, 1, audio::SampleFormat::I16, "s16"}});
        host->set_default_input("mic");
        app.manage(std::make_shared<dictation::Dictation>());
    }
    void TearDown() override {
        (void)call(app, "chat_dictation_stop");
        // A session that is stopping stays open until the service closes, so the sockets are
        // dropped here. After that the fake clock has to move, or the microphone channel would not
        // reach the tick where it notices the stop; a hundred steps give it 8 s of clock time.
        for (auto& s : sockets) s->drop();
        // A stopped channel sees its stop flag at its next 80 ms tick.
        for (int i = 0; i < 100 && audio::running_channels(app) != 0; ++i) advance(80ms);
        EXPECT_EQ(audio::running_channels(app), 0) << "a microphone channel is still running";
        WorkspaceFixture::TearDown();
    }

    // Prepares the answer to the next start: a socket that follows the script, with an optional
    // query already in its address. Call it before start().
    std::shared_ptr<fake::FakeRoom> dictation(fake::RoomScript script = {}, std::string query = {}) {
        auto s = fake->open_dictation(script, {}, std::move(query));
        sockets.push_back(s);
        return s;
    }
    // Gives the error code of the command, or an empty string when the dictation started.
    std::string start(std::string lang = "pt-BR") {
        return code_of("chat_dictation_start", json::write(json::Value{{"lang", lang}}));
    }
    // The payloads of "chat:dictation", as compact JSON.
    std::vector<std::string> dictation_events() const {
        std::vector<std::string> out;
        for (const auto& e : events->sent())
            if (e.event == "chat:dictation") out.push_back(e.payload);
        return out;
    }
    // Compares the whole payload as text, so the order of the JSON keys matters.
    bool has_event(const std::string& text) const {
        auto all = dictation_events();
        return std::find(all.begin(), all.end(), text) != all.end();
    }
    // Until the dictation is idle again (a start no longer answers "dictation_busy").
    bool idle() {
        // Both flags are needed: a start still waiting for the service isn't open yet but already
        // blocks another one.
        auto state = app.state<dictation::Dictation>().state();
        return eventually([&] {
            std::lock_guard lock(state->mutex);
            return !state->open && !state->starting;
        });
    }

    std::shared_ptr<audio::FakeHost> host = sound; // the application's sound layer
    std::vector<std::shared_ptr<fake::FakeRoom>> sockets;
};

TEST_F(DictationTest, LanguageAndTokenTravelInTheAddress) {
    auto socket = dictation({}, "v=2");
    ASSERT_EQ(start("en-US"), "");
    auto up = socket->upgrades();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].query_value("lang"), "en");
    EXPECT_EQ(up[0].query_value("v"), "2");
    EXPECT_EQ(up[0].query_value("token"), socket->token());
    (void)call(app, "chat_dictation_stop");
    // The stop command alone doesn't free the dictation; the close from the service does, and the
    // loop below needs it free.
    socket->close(1000, "stop");
    ASSERT_TRUE(idle());

    for (auto lang : {"pt-BR", "es", ""}) {
        auto other = dictation();
        ASSERT_EQ(start(lang), "") << lang;
        ASSERT_EQ(other->upgrades().size(), 1u);
        EXPECT_EQ(other->upgrades()[0].query_value("lang"), "pt") << lang;
        other->close(1000, "silencio");
        ASSERT_TRUE(idle());
    }
}

TEST_F(DictationTest, StreamsTheMicrophoneInTenthsOfASecondAndEndsWithStop) {
    auto script = fake::RoomScript{};
    // Neither message is a "ready", so both have to be skipped without failing the start.
    script.before_ready = {"não é json", R"({"type":"hello"})"};
    auto socket = dictation(script);
    ASSERT_EQ(start(), "");

    // 250 ms of audio in 50 ms blocks at the announced 16 kHz: two frames of 1,600 samples
    // (3,200 bytes); the rest goes out on stop.
    std::vector<std::int16_t> block(800, 1000);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(host->deliver("mic", std::span<const std::int16_t>(block)));
    // Waiting for two frames here makes sure they were sent while recording, not flushed by the
    // stop.
    ASSERT_TRUE(socket->wait_for([&] { return socket->binary_count() >= 2; }));

    socket->send(R"({"type":"turn","turn":1,"text":"olá","final":false})");
    socket->send(R"({"type":"turn","text":"olá mundo"})");
    // A message of another type gives no event, which the total of three events at the end
    // confirms.
    socket->send(R"({"type":"other","text":"x"})");
    ASSERT_TRUE(eventually([&] { return dictation_events().size() >= 2; }));

    // The first session is still open, so a second start is refused without disturbing it.
    EXPECT_EQ(start(), "dictation_busy");
    ASSERT_TRUE(call(app, "chat_dictation_stop").reply.ok);
    ASSERT_TRUE(socket->wait_for([&] { return !socket->messages().empty(); }));
    // Still stopping until the service closes.
    EXPECT_EQ(start(), "dictation_busy");
    socket->close(1000, "stop");
    ASSERT_TRUE(idle());

    // About 100 ms per frame (the converter cuts the blocks its own way), the rest on stop,
    // then {"type":"stop"} last.
    auto frames = socket->frames();
    ASSERT_GE(frames.size(), 3u);
    std::size_t bytes = 0;
    // Leaves out the last frame, which is the stop message. Of the audio frames, the final one may
    // be short because it holds what was left when the stop came; the others carry at least a full
    // batch.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
        ASSERT_TRUE(frames[i].binary) << i;
        if (i + 2 < frames.size()) EXPECT_GE(frames[i].size, 3'200u) << i;
        bytes += frames[i].size;
    }
    // Five blocks of 800 samples at two bytes each make 8,000 bytes. The margin of 8 bytes allows
    // the converter to differ by four samples.
    EXPECT_NEAR(static_cast<double>(bytes), 8'000.0, 8.0);
    EXPECT_FALSE(frames.back().binary);
    EXPECT_EQ(frames.back().text, R"({"type":"stop"})");

    auto got = dictation_events();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], R"({"kind":"turn","turn":1,"text":"olá","final":false})");
    EXPECT_EQ(got[1], R"({"kind":"turn","turn":null,"text":"olá mundo","final":false})");
    EXPECT_EQ(got[2], R"({"kind":"end","reason":"stop"})");
    EXPECT_EQ(start(), "") << "a new dictation starts once the last one ended";
}

TEST_F(DictationTest, AServiceThatIgnoresTheStopIsClosedAFewSecondsLater) {
    // One service falls silent after the stop; the other keeps sending turns as fast as it can.
    for (bool flood : {false, true}) {
        events->clear();
        auto socket = dictation();
        ASSERT_EQ(start(), "") << flood;
        std::atomic<bool> flooding{flood};
        std::thread turns([&] {
            for (int i = 0; flooding; ++i) {
                socket->send(R"({"type":"turn","turn":)" + std::to_string(i) + R"(,"text":"de novo","final":false})");
                std::this_thread::yield();
            }
        });
        ASSERT_TRUE(call(app, "chat_dictation_stop").reply.ok);
        // Moving the clock before the stop message has arrived could miss the time limit, so the
        // test first waits until the service has it.
        ASSERT_TRUE(socket->wait_for([&] {
            auto sent = socket->messages();
            return !sent.empty() && sent.back() == nlohmann::ordered_json{{"type", "stop"}};
        }));
        EXPECT_EQ(start(), "dictation_busy") << flood;

        // The flooding pass shows that the limit runs from the stop and isn't pushed back by turns
        // that keep arriving.
        clock->advance(dictation::stop_timeout);
        EXPECT_TRUE(idle()) << flood;
        // The thread loops until this flag falls, so it must be cleared before the join.
        flooding = false;
        turns.join();
        // The service gave no reason here, so "stop" is reported by the application itself, which
        // also closes the connection.
        EXPECT_TRUE(eventually([&] { return has_event(R"({"kind":"end","reason":"stop"})"); })) << flood;
        EXPECT_TRUE(socket->wait_for([&] { return socket->open_connections() == 0; })) << flood;
        auto next = dictation();
        EXPECT_EQ(start(), "") << flood;
        next->close(1000, "stop");
        ASSERT_TRUE(idle());
    }
}

TEST_F(DictationTest, HowTheServiceEndsASession) {
    struct Case {
        std::uint16_t code;
        std::string reason;
        std::string event;
    };
    // A normal close code doesn't make a normal end: 1000 with an empty reason is a failure, while
    // 1000 with "silencio" is an end. The case with code 0 is reported as "saiu".
    for (const auto& c : std::vector<Case>{{1000, "silencio", R"({"kind":"end","reason":"silencio"})"},
                                           {4000, "expirado", R"({"kind":"error","code":"dictation_unavailable"})"},
                                           {1000, "", R"({"kind":"error","code":"dictation_failed"})"},
                                           {0, "", R"({"kind":"end","reason":"saiu"})"}}) {
        events->clear();
        auto socket = dictation();
        ASSERT_EQ(start(), "") << c.reason;
        socket->close(c.code, c.reason);
        ASSERT_TRUE(idle()) << c.reason;
        EXPECT_TRUE(has_event(c.event)) << c.reason;
        // The microphone stopped and the service was told.
        ASSERT_TRUE(socket->wait_for([&] { return !socket->messages().empty() || socket->open_connections() == 0; }));
    }
    events->clear();
    auto dropped = dictation();
    ASSERT_EQ(start(), "");
    // A connection cut without a close may be noticed either as a departure or as a network error,
    // so both events are accepted.
    dropped->drop();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(eventually([&] { return has_event(R"({"kind":"end","reason":"saiu"})") ||
                                        has_event(R"({"kind":"error","code":"network"})"); }));
}

TEST_F(DictationTest, StartFailures) {
    // Each failure has to leave the dictation free again, or the next start would answer
    // "dictation_busy" instead of its own code.
    fake->once("POST", "/api/v1/chat/dictation", fake::Reply::json(503, "{}"));
    EXPECT_EQ(start(), "dictation_unavailable");
    fake->once("POST", "/api/v1/chat/dictation", fake::Reply::json(401, "{}"));
    EXPECT_EQ(start(), "auth");
    fake->once("POST", "/api/v1/chat/dictation", fake::Reply::json(500, "{}"));
    EXPECT_EQ(start(), "dictation_failed");
    // A 200 isn't enough: the first answer lacks the token and the second has an address that
    // isn't a WebSocket one. Both fail the start.
    fake->once("POST", "/api/v1/chat/dictation", fake::Reply::json(200, R"({"url":"wss://x"})"));
    EXPECT_EQ(start(), "dictation_failed");
    fake->once("POST", "/api/v1/chat/dictation", fake::Reply::json(200, R"({"url":"http://x","token":"t"})"));
    EXPECT_EQ(start(), "dictation_failed");

    auto closing = fake::RoomScript{};
    // With no "ready" in the script the start keeps waiting, so it runs on another thread while
    // the test closes the socket.
    closing.ready = std::nullopt;
    auto socket = dictation(closing);
    auto pending = std::async(std::launch::async, [&] { return start(); });
    ASSERT_TRUE(socket->wait_for([&] { return socket->open_connections() == 1; }));
    socket->close(4003, "forbidden");
    EXPECT_EQ(pending.get(), "dictation_forbidden");

    auto bad_rate = fake::RoomScript{};
    bad_rate.ready = R"({"type":"ready","sampleRate":0})";
    dictation(bad_rate);
    EXPECT_EQ(start(), "dictation_failed");

    // No "ready" within 12 s: both time limits (connection, then "ready") are on the clock.
    auto silent = dictation(closing);
    // Counted before the start so that the test can tell when its two time limits are set. If the
    // clock moved sooner, a limit set afterwards would count from the new time and not expire.
    auto timers = clock->pending();
    pending = std::async(std::launch::async, [&] { return start(); });
    ASSERT_TRUE(silent->wait_for([&] { return silent->open_connections() == 1; }));
    ASSERT_TRUE(eventually([&] { return clock->pending() >= timers + 2; }));
    clock->advance(12s);
    EXPECT_EQ(pending.get(), "dictation_failed");

    dictation();
    // The service is ready but there is no input device. The start fails with its own code and the
    // session is given up, as the idle check shows.
    host->remove("mic");
    EXPECT_EQ(start(), "no_input");
    EXPECT_TRUE(idle());
}

TEST_F(DictationTest, OverlappingStartsCannotBothPass) {
    auto late = fake::RoomScript{};
    // The late "ready" keeps the winning start pending while the other arrives, so the check has
    // to cover starts in progress as well as open sessions.
    late.ready_delay = 300ms;
    dictation(late);
    auto first = std::async(std::launch::async, [&] { return start(); });
    auto second = std::async(std::launch::async, [&] { return start(); });
    std::vector<std::string> codes{first.get(), second.get()};
    // Either thread may win, so the codes are sorted; the empty string of the successful start
    // comes first.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"", "dictation_busy"}));
}

TEST_F(DictationTest, StopWithNothingOpenAnswersNull) {
    // Stopping with no session is a success, so a caller may send it without knowing the state, as
    // TearDown does.
    auto out = call(app, "chat_dictation_stop");
    ASSERT_TRUE(out.reply.ok);
    EXPECT_TRUE(out.reply.value.is_null());
}

} // namespace
} // namespace zel::test
