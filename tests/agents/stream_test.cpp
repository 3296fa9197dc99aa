// The agent event stream: blocks cut and read into events, the text decoded across chunks, and
// the reader over a real streamed reply of the fake backend (libcurl), with its failures.
#include "agents/stream.hpp"

#include "fake_backend/ai_routes.hpp"
#include "workspace/fixture.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

namespace zel::test {
namespace {

using agents::AgentEvent;
using fake::Reply;
using testing::ElementsAre;
using namespace std::chrono_literals;

// The blank line at the end is what closes a block; without it the parser holds the event back
// until finish().
std::string data(const std::string& json) { return "data: " + json + "\n\n"; }

// Everything the parser gives for a body fed in these pieces, the end included.
std::vector<AgentEvent> parse_all(const std::vector<std::string>& pieces, agents::EventParser& parser) {
    // The parser belongs to the caller, who may have fed it already and can read its counters
    // afterwards.
    std::vector<AgentEvent> out;
    for (const auto& piece : pieces) {
        EXPECT_TRUE(parser.feed(piece));
        while (auto e = parser.pop()) out.push_back(std::move(*e));
    }
    // finish() has to come before the last drain: a final event without its blank line only
    // becomes available then.
    parser.finish();
    while (auto e = parser.pop()) out.push_back(std::move(*e));
    return out;
}
// For tests that need only the events: the parser starts fresh and is thrown away.
std::vector<AgentEvent> parse_all(const std::vector<std::string>& pieces) {
    agents::EventParser parser;
    return parse_all(pieces, parser);
}

// Returns the variant instead of a bare Delta, so that the matchers compare it with parsed events
// of the same type.
AgentEvent delta(std::string text) { return agents::Delta{std::move(text)}; }

// A missing or mistyped field either drops the event or falls back to a default, depending on the
// kind. A status without a phase and a delta without text are dropped, while done, error, usage
// and tool_draft still come out with "", "ai_failed", 0.0 or index 0.
TEST(ReadStreamEvent, ReadsTheSevenKindsWithTheirDefaults) {
    struct Case {
        std::string block;
        std::optional<AgentEvent> event;
    };
    // For tool_draft, -1 and 1.5 both give index 0, since only a non-negative whole number is
    // taken, and a name that is the number 5 gives "". A cost of "2" in quotes is not converted,
    // so it reads as 0.0.
    const std::vector<Case> cases = {
        {R"(data: {"type":"status","phase":"thinking"})", agents::Status{"thinking"}},
        {R"(data: {"type":"status"})", std::nullopt},
        {R"(data: {"type":"delta","text":"Olá"})", delta("Olá")},
        {R"(data: {"type":"delta","text":""})", std::nullopt},
        {R"(data: {"type":"delta","text":7})", std::nullopt},
        {R"(data: {"type":"done","text":"fim"})", agents::Done{"fim"}},
        {R"(data: {"type":"done"})", agents::Done{""}},
        {R"(data: {"type":"error","code":"sem_permissao"})", agents::Error{"sem_permissao"}},
        {R"(data: {"type":"error"})", agents::Error{"ai_failed"}},
        {R"(data: {"type":"usage","costUsd":2})", agents::Usage{2.0}},
        {R"(data: {"type":"usage","costUsd":0.25})", agents::Usage{0.25}},
        {R"(data: {"type":"usage","costUsd":"2"})", agents::Usage{0.0}},
        {R"(data: {"type":"tool_draft","index":3,"name":"buscar","delta":"{\"q"})", agents::ToolDraft{3, "buscar", "{\"q"}},
        {R"(data: {"type":"tool_draft","index":-1,"name":5})", agents::ToolDraft{0, "", ""}},
        {R"(data: {"type":"tool_draft","index":1.5})", agents::ToolDraft{0, "", ""}},
        {R"(data: {"type":"outro"})", std::nullopt},
        {R"(data: {"type":1})", std::nullopt},
        {R"(data: ["type"])", std::nullopt},
        {"data: [DONE]", std::nullopt},
        // Only the first data line counts; other lines are skipped; blanks around the JSON go.
        {"event: msg\nid: 4\n: comentário\ndata:   {\"type\":\"delta\",\"text\":\"a\"}  \r\ndata: {\"type\":\"delta\",\"text\":\"b\"}",
         delta("a")},
        {" data: {\"type\":\"delta\",\"text\":\"a\"}", std::nullopt},
        {": só comentário\nevent: ping\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(agents::read_stream_event(c.block), c.event) << c.block;

    // This kind is checked apart from the table because it holds the whole JSON object behind a
    // pointer; comparing the written text checks the content, with nothing dropped from the tools.
    auto tools = agents::read_stream_event(R"(data: {"type":"client_tools","tools":[{"name":"x"}]})");
    ASSERT_TRUE(tools);
    const auto& object = *std::get<agents::ClientTools>(*tools).event;
    EXPECT_EQ(json::write(object), R"({"type":"client_tools","tools":[{"name":"x"}]})");
}

TEST(EventParser, OneChunkWithThreeEventsIsReadOnce) {
    agents::EventParser parser;
    // All three blocks arrive in one feed, so pop() must hand them out one at a time and in order,
    // then give nullopt once the queue is empty.
    ASSERT_TRUE(parser.feed(data(R"({"type":"status","phase":"thinking"})") + data(R"({"type":"delta","text":"a"})") +
                            data(R"({"type":"done","text":""})")));
    EXPECT_EQ(parser.pop(), AgentEvent(agents::Status{"thinking"}));
    EXPECT_EQ(parser.pop(), AgentEvent(delta("a")));
    EXPECT_EQ(parser.pop(), AgentEvent(agents::Done{""}));
    EXPECT_EQ(parser.pop(), std::nullopt);
    // `blocks` counts the blocks cut, while `deltas` and `done` count by kind, so the status shows
    // up only in the first number.
    EXPECT_EQ(parser.counters().blocks, 3u);
    EXPECT_EQ(parser.counters().deltas, 1u);
    EXPECT_EQ(parser.counters().done, 1u);
}

TEST(EventParser, ACharacterSplitAtAnyByteComesOutWhole) {
    // "ã" and "ç" take two bytes, the emoji four: the body is cut at every position.
    const std::string text = "Não, açúcar 🙂!";
    // ordered_json keeps "type" before "text", and dump() leaves UTF-8 unescaped by default, so
    // the body really contains the multi-byte sequences that the cuts must split.
    const std::string body = data(nlohmann::ordered_json{{"type", "delta"}, {"text", text}}.dump());
    // Cuts run from 1 to size - 1, so neither piece is empty. Even the last one leaves the final
    // newline out of the first piece, which is why no event may be ready before the second.
    for (std::size_t cut = 1; cut < body.size(); ++cut) {
        agents::EventParser parser;
        ASSERT_TRUE(parser.feed(body.substr(0, cut)));
        EXPECT_FALSE(parser.has_event()) << "delivered before its blank line, cut at " << cut;
        // The same parser goes on with the rest: a fresh one would have lost the first piece and
        // any half character it was holding.
        EXPECT_THAT(parse_all({body.substr(cut)}, parser), ElementsAre(delta(text))) << "cut at " << cut;
    }
    // Every byte on its own.
    std::vector<std::string> bytes;
    // One-byte pieces also split the separator itself, so both its newlines arrive in different
    // feeds.
    for (char c : body) bytes.emplace_back(1, c);
    EXPECT_THAT(parse_all(bytes), ElementsAre(delta(text)));
}

TEST(EventParser, InvalidBytesBecomeReplacementCharacters) {
    // The three bytes of U+FFFD in UTF-8.
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::vector<std::string> pieces;
        std::string text;
    };
    // FF can never start a character, so it gives one replacement. E0 must be followed by a byte
    // from A0 to BF, so in E0 80 neither byte belongs to a character and each gets its own. In the
    // last case the cut-off character sits on a line after the data line, so the JSON before it
    // still reads as "b".
    const std::vector<Case> cases = {
        {{"data: {\"type\":\"delta\",\"text\":\"a\xFF" "b\"}\n\n"}, "a" + fffd + "b"},
        {{"data: {\"type\":\"delta\",\"text\":\"a\xE0\x80" "b\"}\n\n"}, "a" + fffd + fffd + "b"},
        // A character cut off by the end of the body.
        {{"data: {\"type\":\"delta\",\"text\":\"a\"}\n\n", "data: {\"type\":\"delta\",\"text\":\"b\"}\n\xE2\x82"}, "b"},
    };
    for (const auto& c : cases) {
        auto events = parse_all(c.pieces);
        ASSERT_FALSE(events.empty());
        // Only the last event is compared, because the third case yields two and the second is the
        // one next to the broken bytes.
        EXPECT_EQ(std::get<agents::Delta>(events.back()).text, c.text);
    }
    // The sample leaves out an unfinished character at the end: E2 82 waits for a third byte and
    // never shows up in it, even after finish().
    agents::EventParser parser;
    ASSERT_TRUE(parser.feed("data: x\xE2\x82"));
    parser.finish();
    EXPECT_EQ(parser.sample(), "data: x");
}

// The one framer of the backend's event streams (the AI's answers, the minutes' generation):
// the blocks a body fed in these chunks is cut into, and the text left at its end.
TEST(BlockCutter, CutsAtTheFirstSeparatorOfEitherKind) {
    // `what` names the case in a failure message, since the chunks themselves are hard to read
    // there.
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> blocks;
        std::string rest;
    };
    const std::string a = R"(data: {"type":"delta","text":"a"})";
    const std::string b = R"(data: {"type":"delta","text":"b"})";
    // Blocks keep their separator, and whichever separator comes first in the text ends the block.
    // In "data: 1\r\n\n" the match is the two line feeds, so the carriage return stays inside the
    // block. A separator or a character split between chunks must give the same blocks as an uncut
    // body.
    const std::vector<Case> cases = {
        {"two blocks in one chunk", {"data: 1\n\ndata: 2\n\n"}, {"data: 1\n\n", "data: 2\n\n"}, ""},
        {"one block over three chunks", {"da", "ta: {\"a\":", "1}\n\n"}, {"data: {\"a\":1}\n\n"}, ""},
        {"the closing blank line split", {"data: 1\n", "\ndata: 2\n\n"}, {"data: 1\n\n", "data: 2\n\n"}, ""},
        {"CRLF blocks", {a + "\r\n\r\n" + b + "\r\n\r\n"}, {a + "\r\n\r\n", b + "\r\n\r\n"}, ""},
        {"CRLF and LF mixed", {"data: 1\r\n\r\ndata: 2\n\ndata: 3\r\n\r\n"},
         {"data: 1\r\n\r\n", "data: 2\n\n", "data: 3\r\n\r\n"}, ""},
        {"a CRLF separator split between chunks", {a + "\r\n\r", "\n" + b + "\n", "\n"}, {a + "\r\n\r\n", b + "\n\n"}, ""},
        {"a CR before the LF of \"\\n\\n\"", {"data: 1\r\n\n"}, {"data: 1\r\n\n"}, ""},
        {"\"\\n\\n\" inside a block wins over a later CRLF", {"event: x\n\n" + a + "\r\n\r\n"},
         {"event: x\n\n", a + "\r\n\r\n"}, ""},
        {"an unterminated last block", {"data: 1\n\ndata: 2\n"}, {"data: 1\n\n"}, "data: 2\n"},
        {"a \u00e7 split between chunks", {"data: a\xC3", "\xA7\xC3\xA3o\n\n"}, {"data: a\xC3\xA7\xC3\xA3o\n\n"}, ""},
        {"an emoji over three chunks", {"data: \xF0\x9F", "\x93", "\x9D\n\n"}, {"data: \xF0\x9F\x93\x9D\n\n"}, ""},
        {"broken bytes", {"data: a\xFF", "b\n\n"}, {"data: a\xEF\xBF\xBD" "b\n\n"}, ""},
        {"a character cut off by the end", {"data: x\xE2\x82"}, {}, "data: x\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // The limit of 1024 is far above the text of any case here, so it never takes part in the
        // result.
        agents::BlockCutter cutter(1024);
        std::vector<std::string> blocks;
        for (const auto& chunk : c.chunks)
            EXPECT_TRUE(cutter.feed(chunk, [&](std::string_view block) { blocks.emplace_back(block); })) << c.what;
        EXPECT_EQ(blocks, c.blocks) << c.what;
        // finish() returns what no separator closed, and turns a character that was cut off into
        // U+FFFD, as in the last case.
        EXPECT_EQ(cutter.finish(), c.rest) << c.what;
    }
}

// Text left at the end counts as a block only if it yields an event: a complete "done" brings the
// count to 2, while the same event cut inside its JSON leaves it at 1.
TEST(EventParser, TheEndOfTheBodyReadsWhatIsLeft) {
    struct Case {
        std::string body;
        std::vector<AgentEvent> events;
        std::uint64_t blocks, recognized;
    };
    // In the third case three blocks without data and one delta give 4 blocks but only 1
    // recognized.
    const std::vector<Case> cases = {
        // A last event without its blank line.
        {data(R"({"type":"delta","text":"a"})") + R"(data: {"type":"done","text":"fim"})", {delta("a"), agents::Done{"fim"}}, 2, 2},
        // JSON cut by the end: nothing more.
        {data(R"({"type":"delta","text":"a"})") + R"(data: {"type":"done","te)", {delta("a")}, 1, 1},
        // Comment-only blocks count as blocks, not as events.
        {": ping\n\n: ping\n\nevent: x\n\n" + data(R"({"type":"delta","text":"a"})"), {delta("a")}, 4, 1},
        {"", {}, 0, 0},
    };
    for (const auto& c : cases) {
        agents::EventParser parser;
        EXPECT_EQ(parse_all({c.body}, parser), c.events) << c.body;
        EXPECT_EQ(parser.counters().blocks, c.blocks) << c.body;
        EXPECT_EQ(parser.counters().recognized, c.recognized) << c.body;
        // Bytes are counted as they arrive, comments and an unreadable tail included.
        EXPECT_EQ(parser.counters().bytes, c.body.size());
    }
}

TEST(EventParser, KeepsTheFirstFourHundredCharactersAndBoundsThePendingText) {
    agents::EventParser parser;
    // The limit of the sample counts characters, not bytes. The first 400 are 2 for ": ", 300 x,
    // one "ã" and 97 y; "ã" takes two bytes, so they make 401 bytes.
    const std::string start = ": " + std::string(300, 'x') + "ã" + std::string(300, 'y');
    ASSERT_TRUE(parser.feed(start));
    // The sample is already full, so a later feed must not change it.
    ASSERT_TRUE(parser.feed("zzz"));
    EXPECT_EQ(parser.sample(), start.substr(0, 401)); // 400 characters, "ã" among them
    EXPECT_EQ(parser.sample().size(), 401u);

    // 1000 bytes fit under 1024, but 100 more without a separator make 1100, and feed() answers
    // false.
    agents::EventParser bounded(1024);
    EXPECT_TRUE(bounded.feed(std::string(1000, 'x')));
    EXPECT_FALSE(bounded.feed(std::string(100, 'x')));
    // The bound applies to text still waiting for a separator, not to the size of a feed: 2002
    // bytes arrive at once, but the blank line leaves only 1000 pending.
    agents::EventParser cut(1024);
    EXPECT_TRUE(cut.feed(std::string(1000, 'x') + "\n\n" + std::string(1000, 'x')));
}

// A clock set before the epoch gives 0 instead of a negative time; here -5000 becomes 0.
TEST(NowMs, IsZeroBeforeNineteenSeventy) {
    TestApp t;
    EXPECT_EQ(agents::now_ms(t.app), 1'800'000'000'000);
    t.clock->set_wall_ms(-5'000);
    EXPECT_EQ(agents::now_ms(t.app), 0);
}

// ---- Over the network ----

class Streams : public StoreFixture {
protected:
    // The base SetUp must run first, since the store and the application used below come from it.
    // The limits object is shared with the application, so a test can change a limit after setup.
    // An idle time of 400 ms keeps the stall tests short.
    void SetUp() override {
        StoreFixture::SetUp();
        ASSERT_TRUE(store->insert_meeting(meeting("m1")));
        limits = app.manage(std::make_shared<agents::Limits>());
        limits->idle = 400ms;
    }

    // Success here means only that the reply was accepted as an event stream; failures further on
    // come out of Events::next().
    agents::AgentResult<agents::Events> open() {
        return run(agents::stream_for_meeting(app, "/meetings/ask", "m1", lib::Json::object()));
    }

    // No `failure` means that the stream reached its end. Events read before a failure are kept,
    // so a test can check both.
    struct Read {
        std::vector<AgentEvent> events;
        std::optional<std::string> failure;
        agents::Counters counters;
    };
    // Every event until the end or the first failure.
    Read read_all(agents::Events& events) {
        // next() has three outcomes: an error, an empty value at the end of the stream, or an
        // event. The error must be tested first, because the result can be dereferenced only when
        // it holds a value. The lambda captures by reference, which works because run() returns
        // only after the coroutine has finished.
        return run([&]() -> boost::asio::awaitable<Read> {
            Read out;
            for (;;) {
                auto next = co_await events.next();
                if (!next) {
                    out.failure = next.error().code();
                    break;
                }
                if (!*next) break;
                out.events.push_back(std::move(**next));
            }
            // Read after the loop on both ways out, so the counters also cover a stream that
            // failed midway.
            out.counters = events.counters();
            co_return out;
        }());
    }

    std::shared_ptr<agents::Limits> limits;
};

// The body is left empty because the pieces carry it; the content type can be changed to test how
// the client recognises a stream.
Reply chunked(std::vector<fake::Chunk> chunks, std::string type = "text/event-stream") {
    Reply r = Reply::text(200, "", std::move(type));
    r.chunks = std::move(chunks);
    return r;
}

TEST_F(Streams, ReadsWhatTheBackendStreams) {
    // Five blocks, four of them events: the ping is a comment closed by CRLF, and the "done" has
    // no blank line, so it is read only when the body ends.
    const std::string body = data(R"({"type":"status","phase":"thinking"})") + ": ping\r\n\r\n" +
                             data(R"({"type":"delta","text":"São "})") + data(R"({"type":"delta","text":"açúcar 🙂"})") +
                             R"(data: {"type":"done","text":""})";
    // Cut inside each of "ã", "ç" and the emoji, the pieces a little apart.
    std::vector<std::size_t> cuts;
    // A mark of n bytes has n - 1 inner positions: one each for "ã" and "ç" and three for the
    // emoji, so five requests in all. find() gives a byte offset, which is what substr() needs
    // below.
    for (auto mark : {"ã", "ç", "🙂"}) {
        auto at = body.find(mark);
        for (std::size_t k = 1; k < std::strlen(mark); ++k) cuts.push_back(at + k);
    }
    for (auto cut : cuts) {
        // The content type carries a charset here, so the client must accept parameters after
        // "text/event-stream".
        fake->once("POST", "/api/v1/meetings/ask",
                   chunked({{body.substr(0, cut), {}}, {body.substr(cut), 30ms}}, "text/event-stream; charset=utf-8"));
        auto events = open();
        ASSERT_TRUE(events) << events.error().code();
        auto read = read_all(*events);
        EXPECT_FALSE(read.failure);
        EXPECT_THAT(read.events, ElementsAre(AgentEvent(agents::Status{"thinking"}), delta("São "), delta("açúcar 🙂"),
                                             AgentEvent(agents::Done{""})))
            << "cut at " << cut;
        // The counts are the same for every cut, which shows that splitting a character neither
        // loses nor adds a block.
        EXPECT_EQ(read.counters.blocks, 5u);
        EXPECT_EQ(read.counters.recognized, 4u);
        EXPECT_EQ(read.counters.bytes, body.size());
    }
    // The request carried the meeting.
    EXPECT_EQ(fake->requests().back().body, R"({"meetingId":"m1"})");
}

TEST_F(Streams, EveryRefusalHasItsCode) {
    struct Case {
        Reply reply;
        std::string code;
        std::string logged;
    };
    // An empty "error" counts as no code, and so does a body that is not JSON: both fall back to
    // "ai_failed". A 200 is not enough either, since a reply of another content type ends as
    // "ai_bad_stream" before any event is read.
    std::vector<Case> cases;
    cases.push_back({Reply::json(401, R"({"error":"x"})"), "unauthorized", ""});
    cases.push_back({Reply::json(404, R"({"error":"sem_rota"})"), "ai_outdated", "o backend não tem esta rota de IA"});
    cases.push_back({Reply::json(500, R"({"error":"agents_indisponivel"})"), "agents_indisponivel", "o backend recusou a chamada de IA"});
    cases.push_back({Reply::json(500, R"({"error":""})"), "ai_failed", "o backend recusou a chamada de IA"});
    cases.push_back({Reply::text(500, "<html>erro</html>", "text/html"), "ai_failed", "o backend recusou a chamada de IA"});
    cases.push_back({Reply::empty(500), "ai_failed", "o backend recusou a chamada de IA"});
    cases.push_back({Reply::json(200, R"({"answer":"não é um stream"})"), "ai_bad_stream", "a resposta da IA não veio como SSE"});
    cases.push_back({Reply::text(200, "<p>" + std::string(1000, 'x') + "</p>", "text/html"), "ai_bad_stream",
                     "a resposta da IA não veio como SSE"});
    cases.push_back({Reply::dropped(), "ai_offline", "falha de rede ao falar com a IA"});
    LogLines lines;
    for (auto& c : cases) {
        // The refusal must come from opening the stream, not from the first read, so open() itself
        // is expected to fail.
        fake->once("POST", "/api/v1/meetings/ask", std::move(c.reply));
        auto events = open();
        ASSERT_FALSE(events) << c.code;
        EXPECT_EQ(events.error().code(), c.code);
        if (!c.logged.empty()) EXPECT_TRUE(lines.has({c.logged})) << c.logged;
    }
    // The sample of a body that is not a stream: its first 400 characters only.
    const auto text = lines.text();
    // "<p>" takes 3 of the 400 characters, which leaves 397 x. A run of 398 anywhere in the log
    // would mean that the sample went past its limit.
    EXPECT_NE(text.find("amostra=<p>" + std::string(397, 'x')), std::string::npos);
    EXPECT_EQ(text.find(std::string(398, 'x')), std::string::npos);
    EXPECT_NE(text.find("tipo=application/json"), std::string::npos);

    // No session: nothing leaves the machine.
    sign_out();
    // The loop above posted to this same route, so the log is cleared to make the count of 0 speak
    // for this call alone.
    fake->clear_log();
    auto events = open();
    ASSERT_FALSE(events);
    EXPECT_EQ(events.error().code(), "unauthorized");
    EXPECT_EQ(fake->count("POST", "/api/v1/meetings/ask"), 0u);
}

TEST_F(Streams, AStalledOrBrokenStreamEndsInsteadOfHanging) {
    LogLines lines;
    // Silent before the reply: no reply.
    fake->once("POST", "/api/v1/meetings/ask", Reply::events({}).after(5s));
    // The reply is held for 5 seconds against an idle limit of 400 ms, so opening fails, and with
    // the code for an unreachable backend, not the one for an interrupted answer.
    auto silent = open();
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().code(), "ai_offline");

    // Silent in the middle: the events before it, then the failure.
    auto stalled = std::make_shared<fake::LiveBody>();
    fake->once("POST", "/api/v1/meetings/ask", Reply::live_body(stalled));
    // The body is never ended, so after this one event only the idle limit can finish the read.
    stalled->send(data(R"({"type":"delta","text":"a"})"));
    auto events = open();
    ASSERT_TRUE(events);
    auto read = read_all(*events);
    EXPECT_THAT(read.events, ElementsAre(delta("a")));
    EXPECT_EQ(read.failure, "ai_interrupted");

    // Dropped in the middle.
    auto dropped = std::make_shared<fake::LiveBody>();
    fake->once("POST", "/api/v1/meetings/ask", Reply::live_body(dropped));
    // The second block is cut inside its JSON. After a drop the half event must not come out, and
    // the end must be a failure, not a normal finish.
    dropped->send(data(R"({"type":"delta","text":"a"})") + "data: {\"type\":\"del");
    dropped->drop();
    auto broken = open();
    ASSERT_TRUE(broken);
    read = read_all(*broken);
    EXPECT_THAT(read.events, ElementsAre(delta("a")));
    EXPECT_EQ(read.failure, "ai_interrupted");
    // One line for the stall and one for the drop; the silent request never became a stream, so it
    // adds none.
    EXPECT_EQ(lines.count("o stream da IA caiu no meio"), 2u);

    // Text that never reaches a separator: cut off at the cap.
    limits->pending_bytes = 4096;
    auto endless = std::make_shared<fake::LiveBody>();
    fake->once("POST", "/api/v1/meetings/ask", Reply::live_body(endless));
    endless->send("data: " + std::string(8192, 'x'));
    auto unbounded = open();
    ASSERT_TRUE(unbounded);
    read = read_all(*unbounded);
    EXPECT_TRUE(read.events.empty());
    EXPECT_EQ(read.failure, "ai_bad_stream");
    EXPECT_TRUE(lines.has({"o stream da IA passou do limite sem separar os eventos"}));
    // The body was never ended by the server, so this shows that the client itself closed the
    // connection after giving up.
    EXPECT_TRUE(eventually([&] { return endless->client_gone(); }));
}

TEST_F(Streams, OnlyEventsKeepAStreamAliveNotCommentsDrippedBetweenThem) {
    // The connection's own idle limit stays far off: what ends the drip is the silence between
    // events, on the application's clock.
    limits->idle = 10min;
    // Filled by a coroutine of the application while the test looks on, so every access during the
    // read goes through the mutex.
    struct Reader {
        std::mutex mutex;
        std::vector<AgentEvent> events;
        std::optional<std::string> failure;
        bool ended = false;
    };
    // Opens a stream on the given body and reads it in the background, so that the test can move
    // the clock and send pieces meanwhile. The shared state is held by both sides and outlives
    // whichever finishes first.
    auto reading = [&](std::shared_ptr<fake::LiveBody> body) {
        auto reader = std::make_shared<Reader>();
        fake->once("POST", "/api/v1/meetings/ask", Reply::live_body(body));
        auto opened = open();
        EXPECT_TRUE(opened);
        app.spawn([events = std::make_shared<agents::Events>(std::move(*opened)), reader]() -> boost::asio::awaitable<void> {
            for (;;) {
                auto next = co_await events->next();
                // The lock is taken after the wait and released at the end of each round, so it is
                // never held while the coroutine is suspended.
                std::lock_guard lock(reader->mutex);
                if (!next) reader->failure = next.error().code();
                if (!next || !*next) {
                    reader->ended = true;
                    co_return;
                }
                reader->events.push_back(std::move(**next));
            }
        });
        return reader;
    };
    auto events_of = [](Reader& r) {
        std::lock_guard lock(r.mutex);
        return r.events.size();
    };
    auto ended = [](Reader& r) {
        std::lock_guard lock(r.mutex);
        return r.ended;
    };

    // Comments every four minutes after the first piece: cut at the limit.
    LogLines lines;
    auto dripping = std::make_shared<fake::LiveBody>();
    auto reader = reading(dripping);
    dripping->send(data(R"({"type":"delta","text":"a"})"));
    // The clock may move only after the first event has been read, since the silence is measured
    // from there.
    ASSERT_TRUE(eventually([&] { return events_of(*reader) == 1; }));
    // The silences add up to 4, 8 and 12 minutes, so the third step passes the limit of 10. A ping
    // that restarted the count would leave only 4.
    for (int k = 1; k <= 3; ++k) {
        advance(4min);
        dripping->send(": ping\n\n");
        // The delta and k pings make k + 1 pieces written. The reader may already have ended on
        // the last round, and then the last ping need not be written at all.
        ASSERT_TRUE(eventually([&] { return dripping->written() == std::size_t(k) + 1 || ended(*reader); }));
    }
    ASSERT_TRUE(eventually([&] { return ended(*reader); })) << "the comments held the answer";
    // Read without the lock: `ended` was seen under it, and the coroutine writes nothing after
    // setting it.
    EXPECT_THAT(reader->events, ElementsAre(delta("a")));
    EXPECT_EQ(reader->failure, "ai_interrupted");
    EXPECT_TRUE(lines.has({"o stream da IA ficou sem eventos além do limite"}));
    EXPECT_TRUE(eventually([&] { return dripping->client_gone(); }));

    // Events every four minutes keep it going past the limit, to its end.
    auto talking = std::make_shared<fake::LiveBody>();
    reader = reading(talking);
    // Four rounds advance 16 minutes in total, past the limit of 10, but no gap between events is
    // longer than 4. Waiting for each event before advancing keeps the gaps that short.
    for (int k = 0; k < 4; ++k) {
        talking->send(data(R"({"type":"delta","text":"b"})") + ": ping\n\n");
        ASSERT_TRUE(eventually([&] { return events_of(*reader) == std::size_t(k) + 1; }));
        advance(4min);
    }
    talking->send(data(R"({"type":"done","text":""})"));
    talking->end();
    ASSERT_TRUE(eventually([&] { return ended(*reader); }));
    EXPECT_EQ(reader->failure, std::nullopt);
    // Four deltas and the final "done"; the pings are not events.
    EXPECT_EQ(reader->events.size(), 5u);
}

TEST_F(Streams, DroppingTheReaderStopsItsTransferAndNothingWaitsForAReader) {
    // The body is never ended, so only the client can close this connection.
    auto body = std::make_shared<fake::LiveBody>();
    fake->once("POST", "/api/v1/meetings/ask", Reply::live_body(body));
    auto events = open();
    ASSERT_TRUE(events);
    // A reader that reads nothing while a megabyte arrives: the client's other transfers go on.
    for (int i = 0; i < 64; ++i) body->send(data(R"({"type":"delta","text":")" + std::string(16 * 1024, 'x') + R"("})"));
    // All 64 pieces of 16 KiB get written although nobody calls next(), so received data does not
    // wait for a reader.
    ASSERT_TRUE(eventually([&] { return body->written() == 64; }));
    fake->route("POST", "/api/v1/meetings/speakers", [](const fake::Request&) { return Reply::json(200, "{}"); });
    // Sent while the first stream is still open and unread; it would not return if the unread data
    // blocked the client's transfers.
    EXPECT_TRUE(run(agents::json(app, "/meetings/speakers", "m1", lib::Json::object())));
    // Gone: the connection closes without waiting for the body's end.
    { auto gone = std::move(*events); }
    // Moving the stream into an inner scope destroys it there, while `events` itself stays in
    // scope, emptied. The close must follow from that destruction, since nothing else ends the
    // transfer.
    EXPECT_TRUE(eventually([&] { return body->client_gone(); }));
}

TEST_F(Streams, TheDefaultAnswersOfTheFakeAreEventStreams) {
    // With no delay between pieces the test does not wait on the paced answer.
    fake::install_ai_routes(*fake, 0ms);
    auto events = run(agents::stream_for_meeting(app, "/meetings/ask", "m1", lib::Json{{"question", "Quem decide?"}}));
    ASSERT_TRUE(events);
    auto read = read_all(*events);
    EXPECT_FALSE(read.failure);
    // The question may be split over several deltas, so the text is joined before the search.
    std::string text;
    for (const auto& e : read.events)
        if (auto* d = std::get_if<agents::Delta>(&e)) text += d->text;
    EXPECT_NE(text.find("> Quem decide?"), std::string::npos) << text;
    // More than one delta shows that the default answer really is streamed in pieces and not sent
    // as a single block.
    EXPECT_GT(read.counters.deltas, 1u);
}

} // namespace
} // namespace zel::test
