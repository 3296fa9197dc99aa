// A plug-in's AI turn as the page sends it: reading (with refusals that name the record), the
// limits, the body sent to the backend, and the agent's tool-call event in the page's form.
#include "domain/json/strict.hpp"
#include "plugins/ai.hpp"
#include "plugins/ai_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using plugins::ai::Agent;
using plugins::ai::Block;
using plugins::ai::Call;
using plugins::ai::Tool;
using plugins::ai::Message;
using plugins::ai::Request;
using plugins::ai::Person;
using plugins::ai::RequestArgument;
using plugins::ai::Resolved;
using plugins::ai::ToolResult;

// Reads a request the way a command's argument is read, for texts that must be accepted.
// Json::parse throws on malformed JSON, so a typo in a literal shows up as an exception and not as
// a refusal. When the reader refuses, the check fails with its message and a default Request goes
// back, so the caller still has something to compare.
Request read_request(const char* text) {
    auto read = json::from_value<RequestArgument>(Json::parse(text));
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message);
    return read ? read->request : Request{};
}

// The counterpart for texts that must be refused: answers the reader's message. If the text is
// accepted after all, the answer is an empty string, in which no expected part can be found, so
// the caller's own check fails too.
std::string refusal(const char* text) {
    auto read = json::from_value<RequestArgument>(Json::parse(text));
    EXPECT_FALSE(read) << text;
    return read ? std::string() : read.error().message;
}

TEST(AiRequest, ReadsObjectsAndArraysWithTheirDefaults) {
    // Mixes both forms a record may take: the block is an object, while the context entry and the
    // tool are arrays read by position. The unknown fields `extra` and `outra` are there to show
    // that an object may carry more than the reader knows.
    auto full = read_request(R"({"agente":"vendas","mensagem":"Oi","blocos":[{"rotulo":"r","texto":"t"}],
        "contexto":[["c","d"]],"historico":[{"papel":"pessoa","texto":"a","imagens":["x"]},
        {"papel":"agente","texto":"b","chamadas":[{"id":"1","nome":"busca","argumentos":"{}"}]},
        {"papel":"resultado","chamada":"1","texto":"ok","extra":true}],
        "ferramentas":[["busca","procura",{"type":"object"}]],"outra":1})");
    EXPECT_EQ(full.agent, "vendas");
    EXPECT_EQ(full.blocks, (std::vector<Block>{{"r", "t"}}));
    EXPECT_EQ(full.context, (std::vector<Block>{{"c", "d"}}));
    ASSERT_EQ(full.history.size(), 3u);
    // std::get throws when the message holds another alternative, so these three lines also check
    // that `pessoa`, `agente` and `resultado` each became the right type. The ASSERT on the size
    // above keeps the indexes valid.
    EXPECT_EQ(std::get<Person>(full.history[0].value).images, std::vector<std::string>{"x"});
    EXPECT_EQ(std::get<Agent>(full.history[1].value).calls, (std::vector<Call>{{"1", "busca", "{}"}}));
    EXPECT_EQ(std::get<ToolResult>(full.history[2].value).call, "1");
    EXPECT_EQ(full.tools.at(0).parameters, Json::parse(R"({"type":"object"})"));

    // In the array form trailing fields may be left out: one element gives the agent, and the
    // message and the lists stay empty.
    auto shortest = read_request(R"(["vendas"])");
    EXPECT_EQ(shortest.agent, "vendas");
    EXPECT_TRUE(shortest.message.empty() && shortest.blocks.empty() && shortest.history.empty());
    // The third position is the blocks, and the block inside is itself in array form.
    EXPECT_EQ(read_request(R"(["vendas","Oi",[["r","t"]]])").blocks, (std::vector<Block>{{"r", "t"}}));
}

TEST(AiRequest, RefusalsNameTheRecordOrTheRole) {
    struct Case {
        const char* request;
        const char* names; // a part of the refusal
    };
    // A missing field and one of the wrong type are both refusals, and an explicit null is not the
    // same as leaving the field out: `imagens` may be absent but not null. The array of seven
    // elements is one longer than the request's six fields. In the last case `ferramentas` stands
    // before `blocos` in the text, so the tool is named.
    const Case cases[] = {
        {R"({"mensagem":"Oi"})", "PluginAiRequest: missing field `agente`"},
        {R"([])", "PluginAiRequest"},
        {R"(["a","m",[],[],[],[],1])", "PluginAiRequest"},
        {R"({"agente":"a","mensagem":5})", "PluginAiRequest"},
        {R"({"agente":"a","historico":{}})", "PluginAiRequest"},
        {R"({"agente":"a","blocos":[{"rotulo":"r"}]})", "PluginAiBlock: missing field `texto`"},
        {R"({"agente":"a","contexto":[["r"]]})", "PluginAiBlock"},
        {R"({"agente":"a","ferramentas":[["n","d"]]})", "PluginAiTool"},
        {R"({"agente":"a","historico":[{"papel":"robo","texto":"x"}]})", "`robo`"},
        {R"({"agente":"a","historico":[{"texto":"x"}]})", "PluginAiMessage: missing field `papel`"},
        {R"({"agente":"a","historico":[{"papel":"pessoa"}]})", "PluginAiMessage pessoa: missing field `texto`"},
        {R"({"agente":"a","historico":[{"papel":"pessoa","texto":"x","imagens":null}]})", "PluginAiMessage pessoa"},
        {R"({"agente":"a","historico":[{"papel":"resultado","texto":"x"}]})", "PluginAiMessage resultado"},
        {R"({"agente":"a","historico":[{"papel":"agente","texto":"x","chamadas":[{"id":"1","nome":"n"}]}]})",
         "PluginAiCall: missing field `argumentos`"},
        // The first fault the reader meets is the one named.
        {R"({"agente":"a","ferramentas":[1],"blocos":[1]})", "PluginAiTool"},
    };
    // The text streamed after the check is evaluated only when the check fails, so the second call
    // to refusal costs nothing on a pass.
    for (const auto& c : cases) EXPECT_NE(refusal(c.request).find(c.names), std::string::npos) << c.request << " → " << refusal(c.request);
}

// ---- the limits ----

std::string repeated(std::string_view piece, std::size_t times) {
    // Counts pieces, not bytes: repeated("é", 300) is 300 characters but 600 bytes, which is how
    // the cases below tell character limits from byte limits.
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}
// These builders fill in valid values for whatever a case does not name, so that a refusal can
// come only from the part the case changes.
Message person(std::string text, std::vector<std::string> images = {}) {
    return {Person{std::move(text), std::move(images)}};
}
Message agent(std::string text, std::vector<Call> calls = {}) {
    return {Agent{std::move(text), std::move(calls)}};
}
Message result(std::string call) { return {ToolResult{std::move(call), "ok"}}; }
// The label is fixed and not blank. Two blocks of 200,000 characters pass at exactly 400,000, so
// the labels do not count towards the limit on the texts.
std::vector<Block> blocks(std::size_t n, std::string text = "t") { return std::vector<Block>(n, Block{"rótulo", text}); }
// Ids run c0, c1, c2 and so on, so no two calls in a list share one.
std::vector<Call> calls(std::size_t n) {
    std::vector<Call> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({"c" + std::to_string(i), "busca", "{}"});
    return out;
}
// The parameters default to an empty object because null and a list are both refused.
Tool tool(std::string nome, Json parameters = Json::object()) { return {std::move(nome), "faz algo", std::move(parameters)}; }
// The prefix is 22 bytes long. The image cases subtract that from the size they want: 22 +
// (2,000,001 - 22) gives exactly 2,000,001 bytes.
const std::string png = "data:image/png;base64,";

TEST(AiRequest, LimitsInclusiveAndTheirBreaches) {
    struct Case {
        const char* what;
        std::function<void(Request&)> change;
        bool passes;
    };
    // Limits come in pairs, the last value that passes and the first that does not. Text is
    // counted in characters: 200,000 emoji pass although they take 800,000 bytes, while 200,001
    // letters fail. The tools are measured in bytes of JSON, so 100,000 "é" already fill the
    // 200,000 and the rest of the record goes over. The 60-character agent is 1 + 29 × 2 + 1. A
    // blank message depends on the last turn of the history: it passes after a person or a result,
    // not after the agent or on a first turn.
    const Case cases[] = {
        {"three spaces on a first turn", [](Request& p) { p.message = "   "; }, false},
        {"a blank after a result", [](Request& p) { p.message = "   "; p.history = {result("c1")}; }, true},
        {"empty after the person", [](Request& p) { p.message = ""; p.history = {person("oi")}; }, true},
        {"empty after the agent", [](Request& p) { p.message = ""; p.history = {person("oi"), agent("olá")}; }, false},
        {"200,000 four-byte characters", [](Request& p) { p.message = repeated("\U0001F600", 200'000); }, true},
        {"200,001 characters", [](Request& p) { p.message = repeated("a", 200'001); }, false},
        {"one-letter agent", [](Request& p) { p.agent = "a"; }, true},
        {"60-character agent", [](Request& p) { p.agent = "0" + repeated("a-", 29) + "b"; }, true},
        {"61-character agent", [](Request& p) { p.agent = repeated("a", 61); }, false},
        {"agent with a hyphen first", [](Request& p) { p.agent = "-a"; }, false},
        {"agent in upper case", [](Request& p) { p.agent = "Vendas"; }, false},
        {"agent with an underscore", [](Request& p) { p.agent = "a_b"; }, false},
        {"20 blocks", [](Request& p) { p.blocks = blocks(20); }, true},
        {"21 blocks", [](Request& p) { p.blocks = blocks(21); }, false},
        {"10 context blocks", [](Request& p) { p.context = blocks(10); }, true},
        {"11 context blocks", [](Request& p) { p.context = blocks(11); }, false},
        {"a label of spaces", [](Request& p) { p.blocks = {{" \u00A0 ", "t"}}; }, false},
        {"a label of 300 characters", [](Request& p) { p.context = {{repeated("é", 300), "t"}}; }, true},
        {"a label of 301 characters", [](Request& p) { p.blocks = {{repeated("é", 301), "t"}}; }, false},
        {"block texts of 400,000", [](Request& p) { p.blocks = blocks(2, repeated("é", 200'000)); }, true},
        {"block texts of 400,001", [](Request& p) { p.blocks = blocks(2, repeated("é", 200'000)); p.blocks[1].text += "x"; }, false},
        {"context texts of 100,000", [](Request& p) { p.context = blocks(4, repeated("a", 25'000)); }, true},
        {"context texts of 100,001", [](Request& p) { p.context = blocks(4, repeated("a", 25'000)); p.context[3].text += "a"; }, false},
        {"a GIF", [](Request& p) { p.history = {person("a", {"data:image/gif;base64,R0lG"})}; }, false},
        {"a PNG prefix in upper case", [](Request& p) { p.history = {person("a", {"DATA:IMAGE/PNG;BASE64,AAAA"})}; }, false},
        {"the bare PNG prefix (22 bytes)", [](Request& p) { p.history = {person("a", {png})}; }, true},
        {"the bare JPEG prefix (23 bytes)", [](Request& p) { p.history = {person("a", {"data:image/jpeg;base64,"})}; }, true},
        {"a WebP", [](Request& p) { p.history = {person("a", {"data:image/webp;base64,UklG"})}; }, true},
        {"an image of 2,000,001 bytes", [](Request& p) { p.history = {person("a", {png + repeated("A", 2'000'001 - 22)})}; }, false},
        {"five images in one message", [](Request& p) { p.history = {person("a", std::vector<std::string>(5, png))}; }, false},
        {"four images of 1,500,000 bytes",
         [](Request& p) { p.history = {person("a", std::vector<std::string>(4, png + repeated("A", 1'500'000 - 22)))}; }, true},
        {"and one more in another message",
         [](Request& p) {
             // The four images alone pass, at 4 × 1,500,000 = 6,000,000 bytes, and a bare prefix
             // alone passes too. Refusing them together shows that images are also limited over
             // the whole history and not just within one message.
             p.history = {person("a", std::vector<std::string>(4, png + repeated("A", 1'500'000 - 22))), agent("b"),
                            person("c", {png})};
         },
         false},
        {"64 calls", [](Request& p) { p.history = {agent("a", calls(64))}; }, true},
        {"65 calls", [](Request& p) { p.history = {agent("a", calls(65))}; }, false},
        {"a dot in a call's name", [](Request& p) { p.history = {agent("a", {{"c1", "busca.x", "{}"}})}; }, false},
        {"an empty call id", [](Request& p) { p.history = {agent("a", {{"", "busca", "{}"}})}; }, false},
        {"a call id of 201 characters", [](Request& p) { p.history = {agent("a", {{repeated("i", 201), "busca", "{}"}})}; }, false},
        {"an empty result call", [](Request& p) { p.history = {result("")}; }, false},
        {"400 short messages", [](Request& p) { p.history = std::vector<Message>(400, person("a")); }, true},
        {"401 short messages", [](Request& p) { p.history = std::vector<Message>(401, person("a")); }, false},
        {"history of 1,500,000 characters with call arguments",
         [](Request& p) { p.history = {person(repeated("é", 1'000'000)), agent("", {{"c", "n", repeated("a", 500'000)}})}; }, true},
        {"history of 1,500,001 characters",
         [](Request& p) { p.history = {person(repeated("é", 1'000'000)), agent("x", {{"c", "n", repeated("a", 500'000)}})}; }, false},
        {"tool names differing in case", [](Request& p) { p.tools = {tool("busca"), tool("Busca")}; }, true},
        {"two tools of one name", [](Request& p) { p.tools = {tool("busca"), tool("busca")}; }, false},
        {"parameters null", [](Request& p) { p.tools = {tool("busca", nullptr)}; }, false},
        {"parameters a list", [](Request& p) { p.tools = {tool("busca", Json::array())}; }, false},
        {"a tool name with a space", [](Request& p) { p.tools = {tool("bus ca")}; }, false},
        {"64 tools", [](Request& p) { for (int i = 0; i < 64; ++i) p.tools.push_back(tool("t" + std::to_string(i))); }, true},
        {"65 tools", [](Request& p) { for (int i = 0; i < 65; ++i) p.tools.push_back(tool("t" + std::to_string(i))); }, false},
        {"tools over 200,000 bytes of JSON",
         [](Request& p) { p.tools = {tool("a"), tool("b")}; p.tools[0].description = repeated("é", 100'000); }, false},
    };
    // Each case starts from a fresh request that is valid by itself, and its change runs after the
    // defaults are set, so it may overwrite them. Without the valid start, a case expected to fail
    // could do so for an unrelated reason.
    for (const auto& c : cases) {
        Request request;
        request.agent = "vendas";
        request.message = "Qual o status?";
        c.change(request);
        EXPECT_EQ(plugins::ai::check(request), c.passes) << c.what;
    }
}

// ---- the body ----

TEST(AiRequest, TheBodyHasEverySectionAndLeavesEmptyListsOfTurnsOut) {
    // `dono` and `canal` are not fields of the request, so they must not reach the backend. The
    // four lists are written as empty arrays even though the page left them out.
    auto body = plugins::ai::body(read_request(R"({"agente":"vendas","mensagem":"Oi","dono":"x","canal":"y"})"));
    ASSERT_TRUE(body);
    // The comparison is on the written text, so the order of the keys is checked as well as their
    // values.
    EXPECT_EQ(json::write(*body),
              R"({"agente":"vendas","mensagem":"Oi","blocos":[],"contexto":[],"historico":[],"ferramentas":[]})");

    // An empty `imagens` or an absent `chamadas` leaves no key in the turn. The result's fields
    // come out in the body's own order, `chamada` before `texto`, and its unknown `mais` is
    // dropped. The tool's parameters keep the page's order, "b" before "a", which a sorting JSON
    // type would turn round.
    body = plugins::ai::body(read_request(R"(["vendas","",[["r","t"]],[],[
        {"papel":"pessoa","texto":"a","imagens":[]},{"papel":"pessoa","texto":"b","imagens":["data:image/png;base64,"]},
        {"papel":"agente","texto":"c"},{"papel":"agente","texto":"d","chamadas":[["1","busca","{}"]]},
        {"papel":"resultado","texto":"e","chamada":"1","mais":0}],[{"nome":"busca","descricao":"x","parametros":{"b":1,"a":2}}]])"));
    ASSERT_TRUE(body);
    EXPECT_EQ(json::write(*body),
              R"({"agente":"vendas","mensagem":"","blocos":[{"rotulo":"r","texto":"t"}],"contexto":[],"historico":[)"
              R"({"papel":"pessoa","texto":"a"},{"papel":"pessoa","texto":"b","imagens":["data:image/png;base64,"]},)"
              R"({"papel":"agente","texto":"c"},{"papel":"agente","texto":"d","chamadas":[{"id":"1","nome":"busca","argumentos":"{}"}]},)"
              R"({"papel":"resultado","chamada":"1","texto":"e"}],)"
              R"("ferramentas":[{"nome":"busca","descricao":"x","parametros":{"b":1,"a":2}}]})");
}

// ---- the tool-call event ----

TEST(AiRequest, TheToolCallEventBecomesThePagesForm) {
    // The event comes from the backend, so odd values are softened instead of refused: a numeric
    // id, missing arguments and a numeric content each become an empty string. The call that is
    // just "x" still yields an entry, with all three fields empty, so the number and order of the
    // calls are kept.
    auto bridge = plugins::ai::to_bridge(Json::parse(R"({"type":"client_tools","text":"Vou buscar",
        "calls":[{"id":7,"name":"busca"},{"id":"c2","name":"agenda","arguments":"{\"d\":1}","extra":1},"x"],
        "resolved":[{"toolCallId":"c0","content":"feito"},{"content":3}]})"));
    EXPECT_EQ(bridge.text, "Vou buscar");
    EXPECT_EQ(bridge.calls, (std::vector<Call>{{"", "busca", ""}, {"c2", "agenda", R"({"d":1})"}, {"", "", ""}}));
    EXPECT_EQ(bridge.resolved, (std::vector<Resolved>{{"c0", "feito"}, {"", ""}}));

    // Values of the wrong type at the top level count as absent: the text becomes empty, and an
    // object or null in place of a list gives no entries.
    auto bare = plugins::ai::to_bridge(Json::parse(R"({"text":5,"calls":{},"resolved":null})"));
    EXPECT_EQ(bare.text, "");
    EXPECT_TRUE(bare.calls.empty() && bare.resolved.empty());
}

} // namespace
} // namespace zel::test
