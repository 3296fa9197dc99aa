// The room socket against the fake room: addresses, opening and "ready", the messages both
// ways, and the two ways a connection ends.
#include "support.hpp"

#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using stt::SttError;
using stt::SttEvent;
using Json = nlohmann::ordered_json;

// Lets the tables below name just the alternative and compare whole events.
SttEvent ev(SttEvent::Variant v) { return SttEvent{std::move(v)}; }

// Readable text for failure messages. Kinds without a branch of their own show only their index in
// the variant, so a new kind still compiles here.
std::string describe(const SttEvent& e) {
    return std::visit(
        [](const auto& v) -> std::string {
            using V = std::decay_t<decltype(v)>;
            // The branches must be if constexpr: each reads fields that only its own type has, and
            // a plain if would have to compile them all for every type.
            if constexpr (std::is_same_v<V, SttEvent::Segment>)
                return "Segment{" + v.text + "," + v.speaker.value_or("-") + "," + v.speaker_name.value_or("-") + "," +
                       v.speaker_email.value_or("-") + "," + std::to_string(v.seq) + "," + (v.replay ? "replay" : "") + "}";
            else if constexpr (std::is_same_v<V, SttEvent::Paused>) return "Paused{" + v.reason + "}";
            else if constexpr (std::is_same_v<V, SttEvent::Meeting>)
                return "Meeting{" + v.title.value_or("-") + "," + (v.reclassified ? "re" : "") + "}";
            else if constexpr (std::is_same_v<V, SttEvent::Speaker>)
                return "Speaker{" + v.person_id + "," + v.name + "," + v.label.value_or("-") + "}";
            else if constexpr (std::is_same_v<V, SttEvent::Confirm>)
                return "Confirm{" + std::to_string(v.hours) + "," + std::to_string(v.deadline_s) + "}";
            else return "event#" + std::to_string(SttEvent::Variant(v).index());
        },
        e.value);
}

// ---- Addresses ----

TEST(RoomAddress, TokenAndFollowerQueriesJoinWithTheRightSeparator) {
    struct Case {
        std::string url, expected;
        bool follower;
    } cases[] = {
        {"wss://sala.zel.app/r/1", "wss://sala.zel.app/r/1?token=TK", false},
        {"wss://sala.zel.app/r/1?lang=pt", "wss://sala.zel.app/r/1?lang=pt&token=TK", false},
        {"wss://sala.zel.app/r/1", "wss://sala.zel.app/r/1?audio=0&token=TK", true},
        {"wss://sala.zel.app/r/1?lang=pt", "wss://sala.zel.app/r/1?lang=pt&audio=0&token=TK", true},
    };
    for (const auto& c : cases) {
        // A follower's audio=0 is added before the token, so the token stays last whether or not
        // the address had a query.
        auto url = c.follower ? stt::without_audio(c.url) : c.url;
        EXPECT_EQ(stt::room_address(url, "TK"), c.expected) << c.url;
    }
    // A token that a URL would escape is form-encoded, never pasted in raw.
    EXPECT_EQ(stt::room_address("wss://h/r", "a b&c=d+é/"), "wss://h/r?token=a+b%26c%3Dd%2B%C3%A9%2F");
}

TEST_F(RoomTest, TheRoomReceivesTheTokenExactlyAndKeepsTheQueryBeforeIt) {
    auto room = fake->open_room(fake::RoomScript{}, "tk/+ é&x=1", "lang=pt");
    auto conn = connect(*room);
    ASSERT_TRUE(conn) << conn.error().code();
    auto follower = finish(stt::connect_zel(stt::without_audio(room->url()), room->token(), false));
    ASSERT_TRUE(follower);
    auto ups = room->upgrades();
    ASSERT_EQ(ups.size(), 2u);
    EXPECT_EQ(ups[0].target, "/rooms/" + room->id() + "/socket?lang=pt&token=tk%2F%2B+%C3%A9%26x%3D1");
    // The raw target above shows the escaping; this decoded value shows that the room gets back
    // exactly the token it was opened with.
    EXPECT_EQ(ups[0].query_value("token"), "tk/+ é&x=1");
    EXPECT_EQ(ups[1].query_value("audio"), "0");
    // The match must begin right after "?", which fixes the order lang, audio, token. If the text
    // were missing, find would give npos, and that cannot equal the right-hand side.
    EXPECT_EQ(ups[1].target.find("lang=pt&audio=0&token="), ups[1].target.find('?') + 1);
}

// Each address is refused for its own form: scheme, missing host, port out of range or empty, a
// space, a user name. A port ends at 65535, so 99999 is none.
TEST_F(RoomTest, AddressesThatAreNoRoomSocketFailBeforeAnyConnection) {
    auto room = fake->open_room();
    auto plain_local = room->url(); // ws://127.0.0.1:<port>/…
    std::string cases[] = {
        "http://127.0.0.1:1/sala",
        "ws://sala.zel.app/r/1", // plain text off the loopback host
        "wss://",
        "wss://:443/r",
        "wss://sala.zel.app:99999/r",
        "wss://sala.zel.app:/r",
        "sala",
        "wss://sala zel/r",
        "wss://usuario@sala.zel.app/r",
    };
    for (const auto& url : cases) {
        auto r = finish(stt::connect_zel(url, "tk", true));
        ASSERT_FALSE(r) << url;
        EXPECT_EQ(r.error().code(), "stt_bad_url") << url;
    }
    // The same kind of address that the other tests connect with is refused once plain loopback is
    // switched off.
    backend::set_loopback_http_allowed(false);
    auto refused = finish(stt::connect_zel(plain_local, room->token(), true));
    // Switched back on before the assertions, because a failing ASSERT leaves the function at once
    // and the tests after this one need loopback addresses.
    backend::set_loopback_http_allowed(true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SttError::Kind::BadUrl);
    // Of the addresses tried, only plain_local leads to the fake, so this count speaks for that
    // one.
    EXPECT_TRUE(room->upgrades().empty());
}

// Everything that goes wrong up to the upgrade is stt_connect. Once the socket is open, a missing
// or unusable "ready" is stt_handshake instead, as the tests below expect.
TEST_F(RoomTest, RefusedOrUnreachableSocketsFailToConnect) {
    fake::RoomScript refusing;
    refusing.accept = false;
    auto closed_room = fake->open_room(refusing);
    auto room = fake->open_room();
    // The TLS case needs the fake's real port: something does listen there, but it answers in
    // plain text, so the TLS handshake fails.
    auto port = std::to_string(fake->port());
    struct Case {
        std::string name, url, token;
    } cases[] = {
        {"upgrade refused", closed_room->url(), closed_room->token()},
        {"wrong token", room->url(), "outro"},
        {"nothing listens", "ws://127.0.0.1:1/rooms/x/socket", "tk"},
        {"tls to a plain server", "wss://127.0.0.1:" + port + "/rooms/" + room->id() + "/socket", room->token()},
    };
    for (const auto& c : cases) {
        auto r = finish(stt::connect_zel(c.url, c.token, true));
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().code(), "stt_connect") << c.name;
    }
}

// ---- "ready" ----

TEST_F(RoomTest, TheFirstReadyGivesTheRateOrRefusesTheConnection) {
    struct Case {
        std::string name;
        std::optional<std::string> ready;
        bool audio;
        std::optional<std::uint32_t> rate; // none: stt_handshake
    } cases[] = {
        {"16 kHz", fake::ready_message(16000), true, 16000},
        {"48 kHz", fake::ready_message(48000), true, 48000},
        {"no rate, audio", R"({"type":"ready"})", true, std::nullopt},
        {"no rate, follower", R"({"type":"ready"})", false, 0},
        {"fractional rate", R"({"type":"ready","sampleRate":16000.5})", true, std::nullopt},
        {"negative rate", R"({"type":"ready","sampleRate":-1})", true, std::nullopt},
        {"quoted rate", R"({"type":"ready","sampleRate":"16000"})", true, std::nullopt},
        {"rate 30: no 20 ms frame", R"({"type":"ready","sampleRate":30})", true, std::nullopt},
        {"rate 30, follower", R"({"type":"ready","sampleRate":30})", false, 30},
        {"rate above 192 kHz", R"({"type":"ready","sampleRate":4000000})", true, std::nullopt},
        {"higher bits dropped", R"({"type":"ready","sampleRate":4294983296})", true, 16000},
    };
    for (const auto& c : cases) {
        fake::RoomScript script;
        // Each case needs a room of its own, since the script that holds "ready" is given when the
        // room opens.
        script.ready = c.ready;
        auto room = fake->open_room(script);
        auto r = connect(*room, c.audio);
        if (c.rate) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().code();
            EXPECT_EQ(r->sample_rate, *c.rate) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().code(), "stt_handshake") << c.name;
        }
    }
}

TEST_F(RoomTest, MessagesBeforeReadyAreLostAndAReadyLateStillOpens) {
    fake::RoomScript script;
    // The middle message is not JSON: while waiting for "ready", text that cannot be read is
    // skipped and does not fail the handshake.
    script.before_ready = {R"({"type":"presence","state":"antes"})", "não é json", R"({"type":"note","update":"x"})"};
    script.ready_delay = 150ms;
    auto room = fake->open_room(script);
    auto conn = connect(*room);
    ASSERT_TRUE(conn);
    EXPECT_EQ(conn->sample_rate, 16000u);
    room->send(R"({"type":"presence","state":"depois"})");
    auto first = next_event(conn->events);
    ASSERT_TRUE(first);
    // Had the early messages been queued, "antes" would come out first.
    EXPECT_EQ(*first, ev(SttEvent::Presence{"depois"}));
}

TEST_F(RoomTest, ASocketThatEndsBeforeReadyFailsTheHandshake) {
    fake::RoomScript silent;
    silent.ready = std::nullopt;
    auto room = fake->open_room(silent);
    // Started in the background, because connecting does not finish until "ready" comes or the
    // socket ends, and the test has to close the room meanwhile.
    auto pending = start(stt::connect_zel(room->url(), room->token(), true));
    // The room can only close a socket it already has, so the close waits for the connection.
    ASSERT_TRUE(room->wait_for([&] { return room->open_connections() == 1; }));
    room->close(1000, "sem sala");
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "stt_handshake");
}

TEST_F(RoomTest, NoReadyWithinTenSecondsOnTheClockFailsTheHandshake) {
    TestApp t; // on a virtual clock
    fake::RoomScript silent;
    silent.ready = std::nullopt;
    auto room = fake->open_room(silent);
    auto pending = t.start(stt::connect_zel(room->url(), room->token(), true));
    // Both conditions are needed before time moves. If the clock were advanced before the timeout
    // was set, the timeout would count from the later time and the ten seconds would not be up at
    // the end.
    ASSERT_TRUE(room->wait_for([&] { return room->open_connections() == 1 && t.clock->pending() >= 1; }));
    // 9,999 ms leave the connect pending and one more makes exactly ten seconds, which pins the
    // limit from both sides.
    t.advance(9'999ms);
    EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout);
    t.advance(1ms);
    // This wait runs on real time: the virtual clock has done its part, but the connect still
    // needs a moment to finish on its own thread.
    ASSERT_EQ(pending.wait_for(hang_limit(60s)), std::future_status::ready);
    auto r = pending.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code(), "stt_handshake");
    // Giving up must also let go of the socket, or the room would keep a listener that nobody
    // reads.
    EXPECT_TRUE(room->wait_for([&] { return room->open_connections() == 0; }));
}

// ---- Room messages ----

TEST_F(RoomTest, EveryRoomMessageBecomesItsEventOrNothing) {
    struct Case {
        std::string message;
        // None means that the message must pass without any event.
        std::optional<SttEvent> event;
    };
    using S = SttEvent;
    // What a room sends is kept to the texts' limits, cut between characters.
    auto repeat = [](std::string_view part, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    // Each é is two bytes, so the 20,000 kept are characters (40,000 bytes); a limit in bytes
    // would keep only half of them.
    const std::string long_speech = repeat("é", 25'000);
    // 400 characters, cut to 300, which is 75 times "Ana " and so ends in a space. That space
    // stays, so a name is trimmed before it is cut and not after.
    const std::string long_name = repeat("Ana ", 100);
    // Wrong types fall back and do not fail: seq becomes 0 when quoted or past the 64-bit range
    // (2^63 is one too many), while -3 is kept; flags are true only for a real true; confirm's
    // numbers fall back to 1 and 60. UNKNOWN, PENDING and empty speakers give no label. In a
    // meeting the mere presence of groupId, projectId or meetingTypeId means reclassified, even
    // when it is null. Of a repeated key the last one counts.
    std::vector<Case> cases = {
        {R"({"type":"segment","text":")" + long_speech + R"(","seq":7,"speakerName":")" + long_name + R"(x"})",
         ev(S::Segment{repeat("é", 20'000), std::nullopt, long_name.substr(0, 300), std::nullopt, 7, false})},
        {R"({"type":"meeting","title":")" + repeat("t", 1'000) + R"("})", ev(S::Meeting{repeat("t", 300), false})},
        {R"({"type":"speaker","personId":"u-ana","name":")" + long_name + R"("})",
         ev(S::Speaker{"u-ana", long_name.substr(0, 300), std::nullopt})},
        {R"({"type":"segment","text":"bom dia","seq":42,"speaker":"A","speakerName":"  Ana Souza ","speakerEmail":"  Ana.Souza@ZEL.app ","replay":true})",
         ev(S::Segment{"bom dia", "A", "Ana Souza", "ana.souza@zel.app", 42, true})},
        {R"({"type":"segment","text":"","seq":1})", std::nullopt},
        {R"({"type":"segment","text":"x","seq":"12","speaker":"UNKNOWN","speakerEmail":"sem-arroba","replay":"true"})",
         ev(S::Segment{"x", std::nullopt, std::nullopt, std::nullopt, 0, false})},
        {R"({"type":"segment","text":"y","seq":-3,"speaker":"PENDING","speakerName":"   "})",
         ev(S::Segment{"y", std::nullopt, std::nullopt, std::nullopt, -3, false})},
        {R"({"type":"segment","text":"z","seq":9223372036854775808,"speaker":""})",
         ev(S::Segment{"z", std::nullopt, std::nullopt, std::nullopt, 0, false})},
        {R"({"type":"note","update":"AAEC"})", ev(S::Note{"AAEC"})},
        {R"({"type":"note"})", std::nullopt},
        {R"({"type":"note_compact"})", ev(S::NoteCompact{})},
        {R"({"type":"presence","state":"cHJl"})", ev(S::Presence{"cHJl"})},
        {R"({"type":"presence","state":7})", std::nullopt},
        {R"({"type":"meeting","groupId":null})", ev(S::Meeting{std::nullopt, true})},
        {R"({"type":"meeting","title":"   "})", ev(S::Meeting{std::nullopt, false})},
        {R"({"type":"meeting","title":" Kick-off ","reclassified":true})", ev(S::Meeting{"Kick-off", true})},
        {R"({"type":"meeting","projectId":"p1","title":"Nova"})", ev(S::Meeting{"Nova", true})},
        {R"({"type":"meeting","meetingTypeId":7,"reclassified":"sim"})", ev(S::Meeting{std::nullopt, true})},
        {R"({"type":"meeting","title":5,"reclassified":false})", ev(S::Meeting{std::nullopt, false})},
        {R"({"type":"speaker","personId":"u-ana","name":"Ana","label":"B"})", ev(S::Speaker{"u-ana", "Ana", "B"})},
        {R"({"type":"speaker","personId":"u-ana","name":"Ana","label":""})", ev(S::Speaker{"u-ana", "Ana", std::nullopt})},
        {R"({"type":"speaker","name":"Ana","label":"B"})", std::nullopt},
        {R"({"type":"speaker","personId":"u-bruno","name":5})", ev(S::Speaker{"u-bruno", "", std::nullopt})},
        {R"({"type":"source","email":"ana@zel.app"})", std::nullopt},
        {R"({"type":"idle","asleep":true})", ev(S::Idle{true})},
        {R"({"type":"idle","asleep":1})", ev(S::Idle{false})},
        {R"({"type":"paused","reason":"sem_confirmacao","detail":"ninguém respondeu"})", ev(S::Paused{"sem_confirmacao"})},
        {R"({"type":"paused"})", ev(S::Paused{"desconhecido"})},
        {R"({"type":"resumed"})", ev(S::Resumed{})},
        {R"({"type":"confirm","hours":3,"deadlineS":120})", ev(S::Confirm{3, 120})},
        {R"({"type":"confirm"})", ev(S::Confirm{1, 60})},
        {R"({"type":"confirm","hours":-2,"deadlineS":1.5})", ev(S::Confirm{1, 60})},
        {R"({"type":"confirmed"})", ev(S::Confirmed{})},
        {R"({"type":"recap","data":"{\"summary\":\"s\"}"})", ev(S::Recap{R"({"summary":"s"})"})},
        {R"({"type":"recap","data":{}})", std::nullopt},
        {R"({"type":"recap_check","text":"Enviar ata","done":true})", ev(S::RecapCheck{"Enviar ata", true})},
        {R"({"type":"recap_check","text":"Enviar ata","done":"sim"})", ev(S::RecapCheck{"Enviar ata", false})},
        {R"({"type":"recap_check"})", std::nullopt},
        {R"({"type":"cost","usd":0.12})", std::nullopt},
        {R"({"type":"ready","sampleRate":8000})", std::nullopt},
        {R"({"type":"desconhecido"})", std::nullopt},
        {R"({"type":5})", std::nullopt},
        {R"({"text":"sem tipo"})", std::nullopt},
        {R"(["type","segment"])", std::nullopt},
        {"{não é json", std::nullopt},
        {R"({"type":"note","update":"a","update":"b"})", ev(S::Note{"b"})},
    };
    auto room = fake->open_room();
    auto conn = connect(*room);
    ASSERT_TRUE(conn);
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        room->send(c.message);
        if (c.event) expected.push_back(c.message + " → " + describe(*c.event));
    }
    // A last message with a known event marks the end. Messages that should give nothing cannot be
    // waited for, but once "fim" is read, everything before it has been handled.
    room->send(R"({"type":"note","update":"fim"})");
    std::vector<std::string> got;
    std::size_t i = 0;
    // i walks through the cases in step with the events, skipping those that expect none, so each
    // event is compared with the next case that should give one.
    for (;;) {
        auto e = next_event(conn->events);
        ASSERT_TRUE(e);
        if (*e == ev(SttEvent::Note{"fim"})) break;
        while (i < cases.size() && !cases[i].event) ++i;
        // Must come before the comparison below: with an event too many, cases[i] would be past
        // the end.
        ASSERT_LT(i, cases.size()) << "an event too many: " << describe(*e);
        EXPECT_EQ(*e, *cases[i].event) << cases[i].message << " gave " << describe(*e);
        ++i;
    }
    while (i < cases.size() && !cases[i].event) ++i;
    // Skipping the silent cases once more must reach the end of the table; stopping earlier means
    // that an expected event did not come. The message reads cases[i] only on failure, when i is
    // still inside the table.
    EXPECT_EQ(i, cases.size()) << "missing the event of " << cases[i].message;
}

TEST_F(RoomTest, BinaryFramesFromTheRoomProduceNothing) {
    auto room = fake->open_room();
    auto conn = connect(*room);
    ASSERT_TRUE(conn);
    room->send_binary(std::string("\x01\x02\x03\x04", 4));
    // Messages are read in order, so if this is the first event, the binary frame before it gave
    // none.
    room->send(R"({"type":"resumed"})");
    auto e = next_event(conn->events);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->get<SttEvent::Resumed>());
}

// ---- Client frames ----

TEST_F(RoomTest, TextGoesUnchangedAndAudioAsLittleEndianSamples) {
    fake::RoomScript keep;
    // The fake must keep the audio here, because the bytes themselves are compared and not just
    // their count.
    keep.keep_audio = true;
    auto room = fake->open_room(keep);
    auto conn = connect(*room);
    ASSERT_TRUE(conn);
    std::string hints = R"({"keyterms":[],"language":null,"maxSpeakers":null,"prompt":null,"type":"hints"})";
    ASSERT_EQ(conn->text->try_send(hints), lib::SendStatus::sent);
    // The values show byte order and sign: -2 is 0xFFFE and goes out as fe ff, 0x1234 as 34 12,
    // and -32768 as 00 80.
    ASSERT_EQ(conn->audio.try_send(audio::Block{1, -2, 0x1234, -32768}), lib::SendStatus::sent);
    // An empty block is not swallowed: it goes out as an empty frame and is one of the four
    // awaited below.
    ASSERT_EQ(conn->audio.try_send(audio::Block{}), lib::SendStatus::sent);
    ASSERT_EQ(conn->text->try_send(R"({"type":"confirm"})"), lib::SendStatus::sent);
    ASSERT_TRUE(room->wait_for([&] { return room->frames().size() == 4; }));
    auto frames = room->frames();
    std::vector<std::string> texts;
    std::vector<std::string> audio;
    // Text and audio have a sender each, so the order between the two kinds is not checked, only
    // the order within each.
    for (const auto& f : frames) (f.binary ? audio.push_back(f.audio) : texts.push_back(f.text));
    EXPECT_EQ(texts, (std::vector<std::string>{hints, R"({"type":"confirm"})"}));
    // The length 8 is needed because the bytes contain zeros; without it the string would stop
    // after the first byte.
    EXPECT_EQ(audio, (std::vector<std::string>{std::string("\x01\x00\xfe\xff\x34\x12\x00\x80", 8), ""}));
    EXPECT_EQ(stt::to_le_bytes(std::vector<std::int16_t>{}), std::vector<std::uint8_t>{});
}

// The texts are compared as strings, not as parsed JSON, so the order of the keys counts too:
// hints has them alphabetically with "type" last, the others begin with "type". Absent values are
// written as null and not left out, and recap carries its JSON as a quoted string, hence the
// escaped quotes.
TEST_F(RoomTest, ClientMessagesHaveTheirKeysAndTypes) {
    using M = stt::ClientMessage;
    struct Case {
        M message;
        std::string text;
    } cases[] = {
        {M{M::Hints{{"ACME", "Portal"}, "pt", 2, "Reunião."}},
         R"({"keyterms":["ACME","Portal"],"language":"pt","maxSpeakers":2,"prompt":"Reunião.","type":"hints"})"},
        {M{M::Hints{}}, R"({"keyterms":[],"language":null,"maxSpeakers":null,"prompt":null,"type":"hints"})"},
        {M{M::Presence{"cHJl"}}, R"({"type":"presence","state":"cHJl"})"},
        {M{M::Note{"AAEC", true}}, R"({"type":"note","update":"AAEC","snapshot":true})"},
        {M{M::MeetingTitle{"Nova"}}, R"({"type":"meeting","title":"Nova"})"},
        {M{M::MeetingReclassified{}}, R"({"type":"meeting","reclassified":true})"},
        {M{M::Speaker{"u-ana", "B", "Ana"}}, R"({"type":"speaker","personId":"u-ana","label":"B","name":"Ana"})"},
        {M{M::Speaker{"u-ana", std::nullopt, "Ana"}}, R"({"type":"speaker","personId":"u-ana","label":null,"name":"Ana"})"},
        {M{M::Recap{R"({"a":1})"}}, R"({"type":"recap","data":"{\"a\":1}"})"},
        {M{M::RecapCheck{"Enviar ata", false}}, R"({"type":"recap_check","text":"Enviar ata","done":false})"},
        {M{M::Confirm{}}, R"({"type":"confirm"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(stt::message_text(c.message), c.text);
}

// ---- Ends ----

TEST_F(RoomTest, ARoomThatDropsOrClosesEndsTheEventsWithRoomDropped) {
    // Both ways of losing the room give the same "sala_caiu"; unlike the provider's, the code and
    // text of the close frame do not reach the event.
    for (bool with_close_frame : {false, true}) {
        auto room = fake->open_room();
        auto conn = connect(*room);
        ASSERT_TRUE(conn);
        room->send(R"({"type":"segment","text":"antes de cair","seq":1})");
        // Read first, so that the drop cannot overtake it and the list below holds the end alone.
        ASSERT_TRUE(next_event(conn->events)); // the segment is read before the end
        if (with_close_frame) room->close(4000, "manutenção");
        else room->drop();
        auto rest = events_to_end(conn->events);
        ASSERT_EQ(rest.size(), 1u) << with_close_frame;
        EXPECT_EQ(rest.back(), ev(SttEvent::Paused{"sala_caiu"}));
        // The writer notices too: audio now goes nowhere.
        EXPECT_TRUE(room->wait_for([&] {
            // The result is ignored on purpose: the first sends may still be accepted before the
            // writer finds the socket gone, so the test keeps sending until the channel reports
            // itself closed.
            conn->audio.try_send(audio::Block(320, 0));
            return conn->audio.closed();
        }));
    }
}

// The counterpart of the test above: when our side ends the session there is no Paused, so a
// caller can tell a wanted end from a lost room.
TEST_F(RoomTest, AnAskedCloseSendsWhatWasQueuedAndEndsTheEventsQuietly) {
    auto room = fake->open_room();
    auto conn = connect(*room);
    ASSERT_TRUE(conn);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(conn->audio.try_send(audio::Block(320, 7)), lib::SendStatus::sent);
    // Done straight after queuing, with no wait, so blocks may still be in the queue when the
    // close is asked for; all three must go out first.
    conn->audio.reset();
    auto rest = events_to_end(conn->events);
    // The message is built only when the check fails, and then rest has a front. Calling front()
    // on the empty list that is expected here would be undefined.
    EXPECT_TRUE(rest.empty()) << describe(rest.front());
    EXPECT_EQ(room->binary_count(), 3u);
    // Three blocks of 320 samples at two bytes each, 640 bytes a block.
    EXPECT_EQ(room->binary_bytes(), 3u * 640);
    EXPECT_TRUE(room->wait_for([&] { return room->client_closes() == 1; }));
}

TEST_F(RoomTest, DroppingOnlyTheTextSenderKeepsTheSocketAndTheAudio) {
    auto room = fake->open_room();
    auto conn = connect(*room);
    ASSERT_TRUE(conn);
    // Only the audio sender holds the session open: resetting it closes the socket in the test
    // above, while resetting this one must leave both directions working.
    conn->text.reset();
    ASSERT_EQ(conn->audio.try_send(audio::Block(320, 1)), lib::SendStatus::sent);
    ASSERT_TRUE(room->wait_for([&] { return room->binary_count() == 1; }));
    room->send(R"({"type":"confirmed"})");
    auto e = next_event(conn->events);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->get<SttEvent::Confirmed>());
    EXPECT_EQ(room->open_connections(), 1u);
}

// ---- The fake room's speech mode (what a person running the app locally sees) ----

TEST_F(RoomTest, SpeechFollowedByQuietBecomesOneSegmentAndSilenceNothing) {
    fake::RoomScript speech;
    // An engaged value switches the speech mode on; its default settings are the ones the figures
    // below rely on.
    speech.speech = fake::SpeechSegments{};
    auto room = fake->open_room(speech);
    auto conn = connect(*room);
    ASSERT_TRUE(conn);
    // Sends 320-sample frames, 20 ms each at 16 kHz, with samples swinging between level and
    // -level. A full queue is retried, since one lost frame would shift the counts below. Frames
    // go as fast as they are taken, so the fake measures quiet by the audio it gets and not by the
    // clock.
    auto send = [&](std::int16_t level, int frames) {
        for (int i = 0; i < frames; ++i) {
            audio::Block b(320, 0);
            for (std::size_t k = 0; k < b.size(); k += 2) b[k] = level, b[k + 1] = static_cast<std::int16_t>(-level);
            while (conn->audio.try_send(b) == lib::SendStatus::full) std::this_thread::sleep_for(1ms);
        }
    };
    send(0, 50);     // a second of silence: nothing
    send(8000, 10);  // 200 ms of speech
    send(300, 29);   // 580 ms of quiet: not yet
    // 50 + 10 + 29 frames. All must have arrived before looking for events, or finding none would
    // prove nothing.
    ASSERT_TRUE(room->wait_for([&] { return room->binary_count() == 89; }));
    EXPECT_EQ(conn->events.size(), 0u);
    // The thirtieth quiet frame completes 600 ms (30 × 20) and closes the segment. Level 300
    // counts as quiet, so quiet need not be pure silence.
    send(300, 1); // 600 ms
    auto e = next_event(conn->events);
    ASSERT_TRUE(e);
    auto* s = e->get<SttEvent::Segment>();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->text, fake::default_phrases().front());
    // The first number, so the second of silence at the start used none up.
    EXPECT_EQ(s->seq, 1);
    EXPECT_EQ(s->speaker, "A");
}

// Nobody opened this room beforehand: the connection creates it, with the id from the path, the
// joiner's token and the script given here.
TEST_F(RoomTest, RoomsOpenOnDemandForTheStandaloneBackend) {
    fake::RoomScript speech;
    speech.speech = fake::SpeechSegments{};
    fake->open_rooms_on_demand(speech);
    auto url = "ws://127.0.0.1:" + std::to_string(fake->port()) + "/rooms/reuniao-local/socket";
    auto conn = finish(stt::connect_zel(url, "qualquer", true));
    ASSERT_TRUE(conn) << conn.error().code();
    auto room = fake->room("reuniao-local");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->token(), "qualquer");
    EXPECT_TRUE(room->script().speech);
    // Only a single path part is taken as a room id; "a/b" matches no room, and none is opened for
    // it.
    auto elsewhere = finish(stt::connect_zel("ws://127.0.0.1:" + std::to_string(fake->port()) + "/rooms/a/b/socket", "t", true));
    EXPECT_FALSE(elsewhere);
}

} // namespace
} // namespace zel::test
