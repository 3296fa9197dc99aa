// Generating minutes: the backend's stream read frame by frame, each data line relayed as
// "ata:geracao" while it arrives, and every way the stream can end.
#include "support.hpp"

#include "minutes/frames.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using fake::Reply;
using ::testing::ElementsAre;

// The values a stream cut into these chunks gives, as compact JSON texts.
std::vector<std::string> values_of(const std::vector<std::string>& chunks) {
    // The 1024-byte cap is far above every stream in the table below, so feed never refuses here
    // and only the parsing rules are under test.
    minutes::FrameReader frames(1024);
    std::vector<std::string> out;
    for (const auto& c : chunks) {
        // One feed may call back several times or not at all, since a value comes out only once a
        // blank line has ended its frame. A line that is not JSON still returns true: it is
        // skipped, not treated as a failure of the stream.
        EXPECT_TRUE(frames.feed(c, [&](lib::Json v) { out.push_back(json::write(v)); }));
    }
    return out;
}

TEST(MinutesFrames, DataLinesOfWholeFrames) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> values;
    };
    // Values are compared after being written again, so the blanks of the wire do not count. The
    // pair C2 A0 is a no-break space, which a JSON parser would refuse, so the reader has to trim
    // Unicode white space itself. In "data: 1\n\ndata: 2\n" the second line is complete but its
    // frame has no blank line, so only "1" comes out.
    const std::vector<Case> cases = {
        {"no blank after data:", {"data:{\"tipo\":\"inicio\"}\n\n"}, {R"({"tipo":"inicio"})"}},
        {"one blank after data:", {"data: {\"tipo\":\"inicio\"}\n\n"}, {R"({"tipo":"inicio"})"}},
        {"other white space around", {"data:\t {\"a\":1} \xC2\xA0\r\n\n"}, {R"({"a":1})"}},
        {"prefix in capitals", {"DATA: {\"a\":1}\n\n"}, {}},
        {"blank before data:", {" data: {\"a\":1}\n\n"}, {}},
        {"bare data:", {"data:\n\ndata:   \n\n"}, {}},
        {"two data lines in one frame", {"data: {\"a\":1}\ndata: {\"a\":2}\n\n"}, {R"({"a":1})", R"({"a":2})"}},
        {"CRLF frames", {"data: 1\r\n\r\ndata: 2\r\n\r\n"}, {"1", "2"}},
        {"an unterminated last frame", {"data: 1\n\ndata: 2\n"}, {"1"}},
        {"an array and a number", {"data: [1,\"x\"]\n\ndata: 42\n\n"}, {R"([1,"x"])", "42"}},
        {"text and null", {"data: \"texto\"\n\ndata: null\n\n"}, {R"("texto")", "null"}},
        {"not JSON is skipped, the next frame read", {"data: {oops\n\ndata: 2\n\n"}, {"2"}},
        {"two JSON values on one line", {"data: 1 2\n\n"}, {}},
        {"other lines", {"event: x\nid: 3\n: comentário\nretry: 5\ndata: 1\n\n"}, {"1"}},
        {"a key given twice keeps the last", {"data: {\"a\":1,\"a\":2}\n\n"}, {R"({"a":2})"}},
    };
    for (const auto& c : cases) EXPECT_EQ(values_of(c.chunks), c.values) << c.what;
}

TEST(MinutesFrames, AFramePastTheCapStopsTheReader) {
    // A delivered frame must leave the count: the first one takes 9 of the 16 bytes, and if it
    // still counted, the start of the second would already go past the cap.
    minutes::FrameReader frames(16);
    int values = 0;
    auto count = [&](lib::Json) { ++values; };
    EXPECT_TRUE(frames.feed("data: 1\n\n", count));
    EXPECT_TRUE(frames.feed("data: \"0123", count)); // 12 bytes pending
    EXPECT_FALSE(frames.feed("456789\"", count));    // 19 bytes and no end yet
    // A new reader, because the first one has already refused. It shows that the cap judges the
    // size of a frame and not only a frame left unfinished between two feeds.
    minutes::FrameReader whole(16);
    EXPECT_FALSE(whole.feed("data: \"0123456789\"\n\n", count)); // a complete frame over the cap
    // Only the first frame was counted; neither frame over the cap handed its value on.
    EXPECT_EQ(values, 1);
}

class MinutesGeneration : public MinutesFixture {
protected:
    void SetUp() override {
        // The base set-up must run first, because it creates the fake minutes server that is
        // seeded on the next line.
        MinutesFixture::SetUp();
        minutes->seed_templates("tipo-diaria");
        // The id is read back from the fake after seeding, so the tests hold no fixed template id.
        template_id = minutes->templates("tipo-diaria").front()["id"].get<std::string>();
    }
    // Gives the success flag and the answer: null after a success, the error code as a string
    // after a failure. The ids are pasted into the JSON text as they are, so they must hold
    // nothing that needs escaping.
    std::pair<bool, json::Value> generate(const std::string& meeting = "r1") {
        return invoke("generate_ata", R"({"meetingId":")" + meeting + R"(","templateId":")" + template_id + R"("})");
    }
    std::string template_id;
};

TEST_F(MinutesGeneration, ProgressArrivesAsItIsStreamedThenTheMinutesAreListed) {
    // Cut inside "ç" (the first frame after its "event:" line), the "…" and the emoji.
    const auto frames = fake::MinutesServer::default_frames("ata-3");
    // The cuts are offsets into the whole stream, so the frames are joined before anything is
    // looked up in them.
    std::string whole;
    for (const auto& f : frames) whole += f;
    std::vector<std::size_t> cuts;
    // find gives the first byte of the character and the 1 added lands just after it, so its bytes
    // arrive in two pieces. Decoding each piece by itself would spoil the text; the bytes have to
    // be joined into lines first.
    for (const char* inside : {"\xC3\xA7", "\xE2\x80\xA6", "\xF0\x9F\x93\x9D"}) cuts.push_back(whole.find(inside) + 1);
    // This cut falls between the two newlines that end the first frame, so the blank line too must
    // be recognised across pieces.
    cuts.push_back(whole.find("\n\n") + 1);
    minutes->set_generation({.cuts = cuts, .pause = std::chrono::milliseconds(5)});

    auto [ok, answer] = generate();
    ASSERT_TRUE(ok) << answer.dump();
    EXPECT_TRUE(answer.is_null());
    // Every event was sent before the answer came.
    EXPECT_THAT(sent("ata:geracao"),
                ElementsAre(R"({"tipo":"inicio"})", R"({"tipo":"andamento","etapa":"Lendo a transcrição da reunião…"})",
                            R"({"tipo":"andamento","etapa":"Preenchendo o modelo: decisões e ações 📝"})",
                            R"({"tipo":"pronta","ataId":"ata-3"})"));
    // Must be read before list_atas is called below, which would become the last request.
    auto request = api_requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/v1/meetings/r1/ata");
    // The meeting travels in the path only; the body carries just the template.
    EXPECT_EQ(request.body, R"({"templateId":")" + template_id + R"("})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    // The command answers null, so the new record is learnt by listing the meeting's minutes.
    auto [listed, list] = invoke("list_atas", R"({"meetingId":"r1"})");
    ASSERT_TRUE(listed);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "ata-3");
    EXPECT_EQ(list[0]["status"], "pronta");
    // The document is where its address says.
    auto document = fake::fetch(list[0]["url"].get<std::string>());
    EXPECT_EQ(document.status, 200);
    // A .docx is a ZIP archive, and those start with the letters PK.
    EXPECT_EQ(document.body.substr(0, 2), "PK");
}

TEST_F(MinutesGeneration, HowAStreamEnds) {
    struct Case {
        const char* what;
        Reply reply;
        std::string code; // "" for success
        // Expected even when the command fails, since what was relayed before the failure is not
        // taken back.
        std::vector<std::string> events;
    };
    // Starts from a 200 reply with an empty body and puts the given chunks in its place. Headers
    // are added, not replaced, which lets one case declare a length that the chunks do not reach.
    auto streamed = [](std::vector<fake::Chunk> chunks, std::vector<fake::Header> headers = {}) {
        Reply r = Reply::text(200, "", "text/event-stream");
        r.chunks = std::move(chunks);
        for (auto& h : headers) r.headers.push_back(h);
        return r;
    };
    // The CRLF case cuts inside "data:" and inside the closing CRLF. The last case declares 400
    // bytes but sends 16, so the first event goes out and the command still ends in "fetch".
    std::vector<Case> cases = {
        {"an empty 2xx body", Reply::empty(200), "", {}},
        {"text after the last frame", streamed({{"data: 1\n\ndata: 2\n"}}), "", {"1"}},
        {"CRLF frames", streamed({{"data: 1\r\n\r\nda"}, {"ta: 2\r\n\r"}, {"\n"}}), "", {"1", "2"}},
        {"refused", Reply::json(404, R"({"error":"modelo_inexistente","message":"apagado"})"), "modelo_inexistente: apagado", {}},
        {"an HTML 404", Reply::text(404, "<html>", "text/html"), "404", {}},
        {"401 with a body", Reply::json(401, R"({"error":"versao_mudou"})"), "unauthorized", {}},
        {"a conflict", Reply::json(409, R"({"error":"outro_editando","message":"Bruno"})"), "outro_editando", {}},
        {"no reply", Reply::dropped(), "fetch", {}},
        // The connection breaks before the declared length arrived: the events sent stay.
        {"broken mid-stream", streamed({{"data: 1\n\n"}, {"data: 2"}}, {{"Content-Length", "400"}}), "fetch", {"1"}},
    };
    for (auto& c : cases) {
        // All cases share one fixture, so the events of the case before must go first.
        events->clear();
        fake->script("POST", "/api/v1/meetings/{id}/ata", {c.reply});
        auto [ok, value] = generate();
        // The value is read as text only after a failure, because a success holds null.
        EXPECT_EQ(ok ? std::string() : value.get<std::string>(), c.code) << c.what;
        if (ok) EXPECT_TRUE(value.is_null()) << c.what;
        EXPECT_EQ(sent("ata:geracao"), c.events) << c.what;
    }
}

TEST_F(MinutesGeneration, AStreamThatStopsSendingEndsAtTheIdleLimit) {
    // The limits must be in place before the command runs. Only idle is shortened; the other
    // limits keep their defaults.
    app.manage(std::make_shared<minutes::Limits>(minutes::Limits{.idle = std::chrono::milliseconds(200)}));
    Reply stalled = Reply::text(200, "", "text/event-stream");
    // The second chunk is due after an hour, so the test can end soon only if the idle limit stops
    // the wait.
    stalled.chunks = std::vector<fake::Chunk>{{"data: {\"tipo\":\"inicio\"}\n\n"}, {"data: 2\n\n", std::chrono::hours(1)}};
    fake->script("POST", "/api/v1/meetings/{id}/ata", {stalled});
    EXPECT_EQ(generate().second, "fetch");
    EXPECT_EQ(sent("ata:geracao"), std::vector<std::string>{R"({"tipo":"inicio"})"});
}

TEST_F(MinutesGeneration, AFrameThatGrowsPastTheCapEndsTheCommand) {
    LogLines lines;
    app.manage(std::make_shared<minutes::Limits>(minutes::Limits{.frame_bytes = 64}));
    Reply endless = Reply::text(200, "", "text/event-stream");
    // The first frame is small and passes. The second chunk alone is 107 bytes without an end,
    // already past the 64 allowed, so the value "1" is the only one relayed.
    endless.chunks = std::vector<fake::Chunk>{{"data: 1\n\n"}, {"data: \"" + std::string(100, 'x')},
                                              {std::string(100, 'y')}};
    fake->script("POST", "/api/v1/meetings/{id}/ata", {endless});
    EXPECT_EQ(generate().second, "fetch");
    EXPECT_EQ(sent("ata:geracao"), std::vector<std::string>{"1"});
    // The command's code is the same "fetch" as for a broken connection; the log line is what
    // tells the two apart, and it names the limit in force.
    EXPECT_TRUE(lines.has({" INFO ", "ata: quadro da geração passou do limite", "limite=64"}));
}

} // namespace
} // namespace zel::test
