#include "ai_routes.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <sstream>

namespace zel::fake {

namespace {

using Json = nlohmann::ordered_json;

Json body_of(const Request& r) { return Json::parse(r.body, nullptr, false); }

std::string text_field(const Json& body, const char* key) {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
}

std::string trimmed(const std::string& line) {
    auto a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    auto b = line.find_last_not_of(" \t\r");
    return line.substr(a, b - a + 1);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (auto t = trimmed(line); !t.empty()) out.push_back(t);
    return out;
}

std::string ask_answer(const Json& body) {
    const auto question = trimmed(text_field(body, "question"));
    std::string out = "**Sobre a pergunta:**\n\n> " + question + "\n\n";
    const auto transcript = lines_of(text_field(body, "transcript"));
    if (transcript.empty()) {
        out += "A reunião ainda não tem transcrição, então respondo pelas notas e pelo contexto.\n";
    } else {
        out += "Pelo que foi dito na reunião:\n\n";
        for (std::size_t i = 0; i < transcript.size() && i < 3; ++i) out += "- " + transcript[i] + "\n";
    }
    // A question that asks for a diagram gets one.
    std::string lower = question;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("diagram") != std::string::npos)
        out += "\n```mermaid\ngraph TD\n  A[Pauta] --> B[Decisões]\n  B --> C[Próximos passos]\n```\n";
    return out;
}

std::string enhanced(const Json& body) {
    auto lines = lines_of(text_field(body, "notes"));
    const bool from_notes = !lines.empty();
    if (!from_notes) lines = lines_of(text_field(body, "transcript"));
    std::string out = "## Resumo\n\n";
    out += from_notes ? "Notas organizadas a partir da nota compartilhada.\n\n## Pontos\n\n"
                      : "Notas escritas a partir da transcrição.\n\n## Pontos\n\n";
    for (const auto& line : lines) out += "- " + (line.rfind("- ", 0) == 0 ? line.substr(2) : line) + "\n";
    return out;
}

// A summary naming the previous meeting, and one open item per line of its notes (at most
// five; "Name: task" names an owner), in a fenced block after a sentence, as a model writes it.
std::string recap_answer(const Json& body) {
    Json pending = Json::array();
    for (const auto& line : lines_of(text_field(body, "notes"))) {
        if (pending.size() == 5) break;
        auto text = line.rfind("- ", 0) == 0 ? line.substr(2) : line;
        if (text.rfind("#", 0) == 0) continue;
        Json item{{"text", text}, {"owner", nullptr}};
        if (auto colon = text.find(": "); colon != std::string::npos && colon < 30) {
            item["owner"] = text.substr(0, colon);
            item["text"] = text.substr(colon + 2);
        }
        pending.push_back(std::move(item));
    }
    Json recap{{"summary", "Na reunião \"" + text_field(body, "title") + "\" de " + text_field(body, "when") +
                               " o grupo alinhou os próximos passos."},
               {"pending", std::move(pending)}};
    return "Aqui está o resumo:\n\n```json\n" + recap.dump(2) + "\n```\n";
}

void answer_route(FakeBackend& fake, const std::string& path, std::chrono::milliseconds gap,
                  std::string (*text)(const Json&)) {
    fake.route("POST", path, [gap, text](const Request& r) {
        if (r.bearer().empty()) return Reply::json(401, R"({"error":"unauthorized"})");
        auto body = body_of(r);
        if (!body.is_object()) return Reply::json(400, R"({"error":"corpo_invalido"})");
        return Reply::events(answer_events(text(body)), gap);
    });
}

// The first new turn that asks something ("[MM:SS] WHO: text?") gets one tip citing its
// speaker by the voice mark ("@A"; "Participante" stays as it is); otherwise no tip.
std::string copilot_answer(const Json& body) {
    for (const auto& line : lines_of(text_field(body, "turns"))) {
        if (line.size() < 9 || line[0] != '[' || line.find('?') == std::string::npos) continue;
        const auto close = line.find("] ");
        const auto colon = line.find(": ", close);
        if (close == std::string::npos || colon == std::string::npos) continue;
        auto who = line.substr(close + 2, colon - close - 2);
        if (auto named = who.find(" ("); named != std::string::npos) who.resize(named);
        Json tip{{"text", who + " fez uma pergunta que ainda não teve resposta"},
                 {"kind", "unanswered"},
                 {"at", line.substr(1, close - 1)}};
        return Json{{"tips", Json::array({tip})}, {"events", Json::array()}}.dump();
    }
    return R"({"tips":[],"events":[]})";
}

} // namespace

std::vector<Json> answer_events(const std::string& text, std::size_t piece) {
    std::vector<Json> events;
    events.push_back({{"type", "status"}, {"phase", "thinking"}});
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = std::min(text.size(), at + std::max<std::size_t>(piece, 1));
        // Never inside a character: continuation bytes go with their lead.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        events.push_back({{"type", "delta"}, {"text", text.substr(at, end - at)}});
        at = end;
    }
    events.push_back({{"type", "done"}, {"text", ""}});
    return events;
}

void install_ai_routes(FakeBackend& fake, std::chrono::milliseconds gap) {
    answer_route(fake, "/api/v1/meetings/ask", gap, &ask_answer);
    answer_route(fake, "/api/v1/meetings/enhance", gap, &enhanced);
    answer_route(fake, "/api/v1/meetings/copilot", gap, &copilot_answer);
    answer_route(fake, "/api/v1/meetings/recap", gap, &recap_answer);
    answer_route(fake, "/api/v1/chat", gap, [](const Json& body) {
        return "Resposta de teste para: " + trimmed(text_field(body, "text")) + "\n";
    });
}

} // namespace zel::fake
