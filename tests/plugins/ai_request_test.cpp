// A plug-in's AI turn as the page sends it: reading (with refusals that name the record), the
// limits, the body sent to the backend, and the agent's tool-call event in the page's form.
#include "domain/json/strict.hpp"
#include "plugins/ia.hpp"
#include "plugins/ia_request.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace zel::test {
namespace {

using Json = nlohmann::ordered_json;
using plugins::ia::Agente;
using plugins::ia::Bloco;
using plugins::ia::Chamada;
using plugins::ia::Ferramenta;
using plugins::ia::Mensagem;
using plugins::ia::Pedido;
using plugins::ia::Pessoa;
using plugins::ia::RequestArgument;
using plugins::ia::Resolvida;
using plugins::ia::Resultado;

Pedido read_request(const char* text) {
    auto read = json::from_value<RequestArgument>(Json::parse(text));
    EXPECT_TRUE(read) << text << ": " << (read ? "" : read.error().message);
    return read ? read->pedido : Pedido{};
}

std::string refusal(const char* text) {
    auto read = json::from_value<RequestArgument>(Json::parse(text));
    EXPECT_FALSE(read) << text;
    return read ? std::string() : read.error().message;
}

TEST(AiRequest, ReadsObjectsAndArraysWithTheirDefaults) {
    auto full = read_request(R"({"agente":"vendas","mensagem":"Oi","blocos":[{"rotulo":"r","texto":"t"}],
        "contexto":[["c","d"]],"historico":[{"papel":"pessoa","texto":"a","imagens":["x"]},
        {"papel":"agente","texto":"b","chamadas":[{"id":"1","nome":"busca","argumentos":"{}"}]},
        {"papel":"resultado","chamada":"1","texto":"ok","extra":true}],
        "ferramentas":[["busca","procura",{"type":"object"}]],"outra":1})");
    EXPECT_EQ(full.agente, "vendas");
    EXPECT_EQ(full.blocos, (std::vector<Bloco>{{"r", "t"}}));
    EXPECT_EQ(full.contexto, (std::vector<Bloco>{{"c", "d"}}));
    ASSERT_EQ(full.historico.size(), 3u);
    EXPECT_EQ(std::get<Pessoa>(full.historico[0].value).imagens, std::vector<std::string>{"x"});
    EXPECT_EQ(std::get<Agente>(full.historico[1].value).chamadas, (std::vector<Chamada>{{"1", "busca", "{}"}}));
    EXPECT_EQ(std::get<Resultado>(full.historico[2].value).chamada, "1");
    EXPECT_EQ(full.ferramentas.at(0).parametros, Json::parse(R"({"type":"object"})"));

    auto shortest = read_request(R"(["vendas"])");
    EXPECT_EQ(shortest.agente, "vendas");
    EXPECT_TRUE(shortest.mensagem.empty() && shortest.blocos.empty() && shortest.historico.empty());
    EXPECT_EQ(read_request(R"(["vendas","Oi",[["r","t"]]])").blocos, (std::vector<Bloco>{{"r", "t"}}));
}

TEST(AiRequest, RefusalsNameTheRecordOrThePapel) {
    struct Case {
        const char* request;
        const char* names; // a part of the refusal
    };
    const Case cases[] = {
        {R"({"mensagem":"Oi"})", "Pedido: missing field `agente`"},
        {R"([])", "Pedido"},
        {R"(["a","m",[],[],[],[],1])", "Pedido"},
        {R"({"agente":"a","mensagem":5})", "Pedido"},
        {R"({"agente":"a","historico":{}})", "Pedido"},
        {R"({"agente":"a","blocos":[{"rotulo":"r"}]})", "Bloco: missing field `texto`"},
        {R"({"agente":"a","contexto":[["r"]]})", "Bloco"},
        {R"({"agente":"a","ferramentas":[["n","d"]]})", "Ferramenta"},
        {R"({"agente":"a","historico":[{"papel":"robo","texto":"x"}]})", "`robo`"},
        {R"({"agente":"a","historico":[{"texto":"x"}]})", "Mensagem: missing field `papel`"},
        {R"({"agente":"a","historico":[{"papel":"pessoa"}]})", "Mensagem pessoa: missing field `texto`"},
        {R"({"agente":"a","historico":[{"papel":"pessoa","texto":"x","imagens":null}]})", "Mensagem pessoa"},
        {R"({"agente":"a","historico":[{"papel":"resultado","texto":"x"}]})", "Mensagem resultado"},
        {R"({"agente":"a","historico":[{"papel":"agente","texto":"x","chamadas":[{"id":"1","nome":"n"}]}]})",
         "Chamada: missing field `argumentos`"},
        // The first fault the reader meets is the one named.
        {R"({"agente":"a","ferramentas":[1],"blocos":[1]})", "Ferramenta"},
    };
    for (const auto& c : cases) EXPECT_NE(refusal(c.request).find(c.names), std::string::npos) << c.request << " → " << refusal(c.request);
}

// ---- the limits ----

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}
Mensagem pessoa(std::string texto, std::vector<std::string> imagens = {}) {
    return {Pessoa{std::move(texto), std::move(imagens)}};
}
Mensagem agente(std::string texto, std::vector<Chamada> chamadas = {}) {
    return {Agente{std::move(texto), std::move(chamadas)}};
}
Mensagem resultado(std::string chamada) { return {Resultado{std::move(chamada), "ok"}}; }
std::vector<Bloco> blocks(std::size_t n, std::string texto = "t") { return std::vector<Bloco>(n, Bloco{"rótulo", texto}); }
std::vector<Chamada> calls(std::size_t n) {
    std::vector<Chamada> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back({"c" + std::to_string(i), "busca", "{}"});
    return out;
}
Ferramenta tool(std::string nome, Json parametros = Json::object()) { return {std::move(nome), "faz algo", std::move(parametros)}; }
const std::string png = "data:image/png;base64,";

TEST(AiRequest, LimitsInclusiveAndTheirBreaches) {
    struct Case {
        const char* what;
        std::function<void(Pedido&)> change;
        bool passes;
    };
    const Case cases[] = {
        {"three spaces on a first turn", [](Pedido& p) { p.mensagem = "   "; }, false},
        {"a blank after a result", [](Pedido& p) { p.mensagem = "   "; p.historico = {resultado("c1")}; }, true},
        {"empty after the person", [](Pedido& p) { p.mensagem = ""; p.historico = {pessoa("oi")}; }, true},
        {"empty after the agent", [](Pedido& p) { p.mensagem = ""; p.historico = {pessoa("oi"), agente("olá")}; }, false},
        {"200,000 four-byte characters", [](Pedido& p) { p.mensagem = repeated("\U0001F600", 200'000); }, true},
        {"200,001 characters", [](Pedido& p) { p.mensagem = repeated("a", 200'001); }, false},
        {"one-letter agent", [](Pedido& p) { p.agente = "a"; }, true},
        {"60-character agent", [](Pedido& p) { p.agente = "0" + repeated("a-", 29) + "b"; }, true},
        {"61-character agent", [](Pedido& p) { p.agente = repeated("a", 61); }, false},
        {"agent with a hyphen first", [](Pedido& p) { p.agente = "-a"; }, false},
        {"agent in upper case", [](Pedido& p) { p.agente = "Vendas"; }, false},
        {"agent with an underscore", [](Pedido& p) { p.agente = "a_b"; }, false},
        {"20 blocks", [](Pedido& p) { p.blocos = blocks(20); }, true},
        {"21 blocks", [](Pedido& p) { p.blocos = blocks(21); }, false},
        {"10 context blocks", [](Pedido& p) { p.contexto = blocks(10); }, true},
        {"11 context blocks", [](Pedido& p) { p.contexto = blocks(11); }, false},
        {"a label of spaces", [](Pedido& p) { p.blocos = {{" \u00A0 ", "t"}}; }, false},
        {"a label of 300 characters", [](Pedido& p) { p.contexto = {{repeated("é", 300), "t"}}; }, true},
        {"a label of 301 characters", [](Pedido& p) { p.blocos = {{repeated("é", 301), "t"}}; }, false},
        {"block texts of 400,000", [](Pedido& p) { p.blocos = blocks(2, repeated("é", 200'000)); }, true},
        {"block texts of 400,001", [](Pedido& p) { p.blocos = blocks(2, repeated("é", 200'000)); p.blocos[1].texto += "x"; }, false},
        {"context texts of 100,000", [](Pedido& p) { p.contexto = blocks(4, repeated("a", 25'000)); }, true},
        {"context texts of 100,001", [](Pedido& p) { p.contexto = blocks(4, repeated("a", 25'000)); p.contexto[3].texto += "a"; }, false},
        {"a GIF", [](Pedido& p) { p.historico = {pessoa("a", {"data:image/gif;base64,R0lG"})}; }, false},
        {"a PNG prefix in upper case", [](Pedido& p) { p.historico = {pessoa("a", {"DATA:IMAGE/PNG;BASE64,AAAA"})}; }, false},
        {"the bare PNG prefix (22 bytes)", [](Pedido& p) { p.historico = {pessoa("a", {png})}; }, true},
        {"the bare JPEG prefix (23 bytes)", [](Pedido& p) { p.historico = {pessoa("a", {"data:image/jpeg;base64,"})}; }, true},
        {"a WebP", [](Pedido& p) { p.historico = {pessoa("a", {"data:image/webp;base64,UklG"})}; }, true},
        {"an image of 2,000,001 bytes", [](Pedido& p) { p.historico = {pessoa("a", {png + repeated("A", 2'000'001 - 22)})}; }, false},
        {"five images in one message", [](Pedido& p) { p.historico = {pessoa("a", std::vector<std::string>(5, png))}; }, false},
        {"four images of 1,500,000 bytes",
         [](Pedido& p) { p.historico = {pessoa("a", std::vector<std::string>(4, png + repeated("A", 1'500'000 - 22)))}; }, true},
        {"and one more in another message",
         [](Pedido& p) {
             p.historico = {pessoa("a", std::vector<std::string>(4, png + repeated("A", 1'500'000 - 22))), agente("b"),
                            pessoa("c", {png})};
         },
         false},
        {"64 calls", [](Pedido& p) { p.historico = {agente("a", calls(64))}; }, true},
        {"65 calls", [](Pedido& p) { p.historico = {agente("a", calls(65))}; }, false},
        {"a dot in a call's name", [](Pedido& p) { p.historico = {agente("a", {{"c1", "busca.x", "{}"}})}; }, false},
        {"an empty call id", [](Pedido& p) { p.historico = {agente("a", {{"", "busca", "{}"}})}; }, false},
        {"a call id of 201 characters", [](Pedido& p) { p.historico = {agente("a", {{repeated("i", 201), "busca", "{}"}})}; }, false},
        {"an empty result call", [](Pedido& p) { p.historico = {resultado("")}; }, false},
        {"400 short messages", [](Pedido& p) { p.historico = std::vector<Mensagem>(400, pessoa("a")); }, true},
        {"401 short messages", [](Pedido& p) { p.historico = std::vector<Mensagem>(401, pessoa("a")); }, false},
        {"history of 1,500,000 characters with call arguments",
         [](Pedido& p) { p.historico = {pessoa(repeated("é", 1'000'000)), agente("", {{"c", "n", repeated("a", 500'000)}})}; }, true},
        {"history of 1,500,001 characters",
         [](Pedido& p) { p.historico = {pessoa(repeated("é", 1'000'000)), agente("x", {{"c", "n", repeated("a", 500'000)}})}; }, false},
        {"tool names differing in case", [](Pedido& p) { p.ferramentas = {tool("busca"), tool("Busca")}; }, true},
        {"two tools of one name", [](Pedido& p) { p.ferramentas = {tool("busca"), tool("busca")}; }, false},
        {"parameters null", [](Pedido& p) { p.ferramentas = {tool("busca", nullptr)}; }, false},
        {"parameters a list", [](Pedido& p) { p.ferramentas = {tool("busca", Json::array())}; }, false},
        {"a tool name with a space", [](Pedido& p) { p.ferramentas = {tool("bus ca")}; }, false},
        {"64 tools", [](Pedido& p) { for (int i = 0; i < 64; ++i) p.ferramentas.push_back(tool("t" + std::to_string(i))); }, true},
        {"65 tools", [](Pedido& p) { for (int i = 0; i < 65; ++i) p.ferramentas.push_back(tool("t" + std::to_string(i))); }, false},
        {"tools over 200,000 bytes of JSON",
         [](Pedido& p) { p.ferramentas = {tool("a"), tool("b")}; p.ferramentas[0].descricao = repeated("é", 100'000); }, false},
    };
    for (const auto& c : cases) {
        Pedido pedido;
        pedido.agente = "vendas";
        pedido.mensagem = "Qual o status?";
        c.change(pedido);
        EXPECT_EQ(plugins::ia::conferir(pedido), c.passes) << c.what;
    }
}

// ---- the body ----

TEST(AiRequest, TheBodyHasEverySectionAndLeavesEmptyListsOfTurnsOut) {
    auto body = plugins::ia::corpo(read_request(R"({"agente":"vendas","mensagem":"Oi","dono":"x","canal":"y"})"));
    ASSERT_TRUE(body);
    EXPECT_EQ(json::write(*body),
              R"({"agente":"vendas","mensagem":"Oi","blocos":[],"contexto":[],"historico":[],"ferramentas":[]})");

    body = plugins::ia::corpo(read_request(R"(["vendas","",[["r","t"]],[],[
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
    auto ponte = plugins::ia::para_a_ponte(Json::parse(R"({"type":"client_tools","text":"Vou buscar",
        "calls":[{"id":7,"name":"busca"},{"id":"c2","name":"agenda","arguments":"{\"d\":1}","extra":1},"x"],
        "resolved":[{"toolCallId":"c0","content":"feito"},{"content":3}]})"));
    EXPECT_EQ(ponte.texto, "Vou buscar");
    EXPECT_EQ(ponte.chamadas, (std::vector<Chamada>{{"", "busca", ""}, {"c2", "agenda", R"({"d":1})"}, {"", "", ""}}));
    EXPECT_EQ(ponte.resolvidas, (std::vector<Resolvida>{{"c0", "feito"}, {"", ""}}));

    auto bare = plugins::ia::para_a_ponte(Json::parse(R"({"text":5,"calls":{},"resolved":null})"));
    EXPECT_EQ(bare.texto, "");
    EXPECT_TRUE(bare.chamadas.empty() && bare.resolvidas.empty());
}

} // namespace
} // namespace zel::test
