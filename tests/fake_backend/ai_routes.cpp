#include "ai_routes.hpp"

#include <nlohmann/json.hpp>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// The block the test picked for the next chat answers, until it picks none again; and the
// answers held until the test lets them go: the paths whose next answer is held, and the held
// bodies with the events still to send.
struct Picked {
    std::mutex mutex;
    std::optional<std::string> block;
    std::set<std::string> hold;
    std::vector<std::pair<std::shared_ptr<LiveBody>, std::vector<Json>>> held;
};

// The next answer of `path` if the test asked to hold it: its first `sent` events go at once and
// the rest wait for the release. Called with the lock held.
std::optional<Reply> held_answer(Picked& picked, const std::string& path, std::vector<Json> events, std::size_t sent) {
    if (picked.hold.erase(path) == 0) return std::nullopt;
    auto live = std::make_shared<LiveBody>();
    sent = std::min(sent, events.size());
    for (std::size_t i = 0; i < sent; ++i) live->send(sse(events[i]));
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(sent));
    picked.held.emplace_back(live, std::move(events));
    return Reply::live_body(live);
}

void answer_route(FakeBackend& fake, const std::string& path, std::chrono::milliseconds gap,
                  std::string (*text)(const Json&), std::shared_ptr<Picked> picked) {
    fake.route("POST", path, [gap, text, path, picked](const Request& r) {
        if (r.bearer().empty()) return Reply::json(401, R"({"error":"unauthorized"})");
        auto body = body_of(r);
        if (!body.is_object()) return Reply::json(400, R"({"error":"corpo_invalido"})");
        auto events = answer_events(text(body));
        std::lock_guard lock(picked->mutex);
        // A held question shows its phase: the status event goes before the wait.
        if (auto held = held_answer(*picked, path, events, 1)) return std::move(*held);
        return Reply::events(std::move(events), gap);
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

// A note-proposal block as an answer writes it.
std::string proposal_block(const std::string& action, const std::string& id, const std::string& title,
                           const std::string& folder, const std::string& content) {
    std::string out = "`````zel-anotacao\nacao: " + action + "\n";
    if (!id.empty()) out += "id: " + id + "\n";
    out += "titulo: " + title + "\npasta: " + folder + "\n---\n" + content;
    if (out.back() != '\n') out += '\n';
    return out + "`````\n";
}

// The answer of "/chat": the message quoted, one line per search source citing its number,
// one per document read, and (when the message asks for a note, or the test picked a block)
// a note proposal.
std::string chat_answer(const Json& body, const std::optional<std::string>& picked) {
    const auto message = trimmed(text_field(body, "message"));
    std::string out = "Resposta de teste para: " + message + "\n";
    if (body.contains("search") && body["search"].is_object() && body["search"].contains("sources") &&
        body["search"]["sources"].is_array() && !body["search"]["sources"].empty()) {
        out += "\nPelo que encontrei nas suas reuniões e notas:\n\n";
        for (const auto& source : body["search"]["sources"]) {
            if (!source.is_object() || !source.contains("n") || !source["n"].is_number_unsigned()) continue;
            const auto n = std::to_string(source["n"].get<std::uint64_t>());
            const auto text = lines_of(text_field(source, "text"));
            out += "- " + text_field(source, "label") + ": " + (text.empty() ? "" : text.front()) + " [" + n + "]\n";
        }
    }
    if (body.contains("files") && body["files"].is_array())
        for (const auto& file : body["files"])
            if (file.is_object() && file.contains("text") && file["text"].is_string()) {
                const auto lines = lines_of(text_field(file, "text"));
                out += "\nLi o arquivo «" + text_field(file, "name") + "»" +
                       (lines.empty() ? "." : ", que começa com: " + lines.front()) + "\n";
            }
    if (picked) {
        out += "\n" + *picked;
    } else if (message.find("anotação") != std::string::npos || message.find("anotacao") != std::string::npos) {
        out += "\nProponho esta anotação:\n\n" +
               proposal_block("criar", "", "Resumo da conversa", "Projetos / Portal",
                              "# Resumo da conversa\n\n- " + message + "\n");
    }
    return out;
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
    auto picked = std::make_shared<Picked>();
    answer_route(fake, "/api/v1/meetings/ask", gap, &ask_answer, picked);
    answer_route(fake, "/api/v1/meetings/enhance", gap, &enhanced, picked);
    answer_route(fake, "/api/v1/meetings/copilot", gap, &copilot_answer, picked);
    answer_route(fake, "/api/v1/meetings/recap", gap, &recap_answer, picked);
    fake.route("POST", "/api/v1/chat", [gap, picked](const Request& r) {
        if (r.bearer().empty()) return Reply::json(401, R"({"error":"unauthorized"})");
        auto body = body_of(r);
        if (!body.is_object()) return Reply::json(400, R"({"error":"corpo_invalido"})");
        std::lock_guard lock(picked->mutex);
        auto events = answer_events(chat_answer(body, picked->block));
        if (auto held = held_answer(*picked, "/api/v1/chat", events, 0)) return std::move(*held);
        return Reply::events(std::move(events), gap);
    });
    // {"path": …} holds the next answer of that AI route; without a body, the chat's.
    fake.route("POST", "/__fake/chat/hold", [picked](const Request& r) {
        auto body = body_of(r);
        auto path = body.is_object() && body.contains("path") && body["path"].is_string() ? body["path"].get<std::string>()
                                                                                           : std::string("/api/v1/chat");
        std::lock_guard lock(picked->mutex);
        picked->hold.insert(std::move(path));
        return Reply::empty(204);
    });
    // Lets the held answers go: all of their events, which ends them; with {"events": n}, only
    // their next n events, and they stay held for the rest (a test sees an answer mid-way).
    fake.route("POST", "/__fake/chat/release", [picked](const Request& r) {
        const auto body = body_of(r);
        const bool some = body.is_object() && body.contains("events") && body["events"].is_number_unsigned();
        std::vector<std::pair<std::shared_ptr<LiveBody>, std::vector<Json>>> going;
        {
            std::lock_guard lock(picked->mutex);
            if (!some) {
                going.swap(picked->held);
            } else {
                const auto n = body["events"].get<std::size_t>();
                for (auto& [live, events] : picked->held) {
                    const auto k = static_cast<std::ptrdiff_t>(std::min(n, events.size()));
                    going.emplace_back(live, std::vector<Json>(events.begin(), events.begin() + k));
                    events.erase(events.begin(), events.begin() + k);
                }
            }
        }
        for (auto& [live, events] : going) {
            for (const auto& event : events) live->send(sse(event));
            if (!some) live->end();
        }
        return Reply::json(200, nlohmann::ordered_json{{"released", going.size()}}.dump());
    });
    fake.route("POST", "/__fake/chat/proposal", [picked](const Request& r) {
        auto body = body_of(r);
        if (!body.is_object()) return Reply::empty(400);
        std::lock_guard lock(picked->mutex);
        if (body.contains("block") && body["block"].is_string()) {
            picked->block = body["block"].get<std::string>();
        } else if (body.contains("titulo")) {
            picked->block = proposal_block(text_field(body, "acao").empty() ? "criar" : text_field(body, "acao"),
                                           text_field(body, "id"), text_field(body, "titulo"),
                                           text_field(body, "pasta"), text_field(body, "content"));
        } else {
            picked->block.reset();
        }
        return Reply::empty(204);
    });
}

} // namespace zel::fake
