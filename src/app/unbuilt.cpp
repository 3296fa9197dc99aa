// The rows whose bodies are not built yet. Each still reads and checks its arguments, then
// answers "nao_implementado". Building a command moves its row into its feature's own table
// file, with the body's signature as the contract.
#include "app/command_table.hpp"
#include "app/unbuilt_records.hpp"
#include "lib/command.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zel::storage {
class Store;
}

namespace zel::app {

namespace {

using namespace records;
using lib::async;
using lib::immediate;
using Json = lib::Json;
using Text = std::string;
using OptText = std::optional<std::string>;
using Texts = std::vector<std::string>;
using OptTexts = std::optional<Texts>;
using OptTextMap = std::optional<std::map<std::string, std::string>>;

// One entry of a row's parameter list: an argument, or a state the body will need.
struct Spec {
    std::optional<lib::Param> param;
    std::optional<lib::StateNeed> state;
};

template <class T>
Spec arg(std::string_view key) {
    return Spec{lib::param_of<T>(key), std::nullopt};
}
template <class S>
Spec state(std::string_view field) {
    return Spec{std::nullopt, lib::StateNeed{field, lib::state_key<S>()}};
}
Spec app() { return Spec{}; }
Spec text(std::string_view key) { return arg<Text>(key); }
Spec opt_text(std::string_view key) { return arg<OptText>(key); }

struct Row {
    std::string_view name;
    lib::Kind kind;
    int area; // the number of its `lib::Area`
    std::vector<Spec> specs;
    std::string_view result;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // ---- 1: application shell ----
        // ---- 3: accounts and workspace ----
        // ---- 4: recording and transcription ----
        // ---- 6: minutes ----
        // ---- 7: AI services ----
        // ---- 8: notebook and chat ----
        {"chat_send", async, 8,
         {app(), text("chatId"), text("text"), arg<std::optional<std::vector<ImagemNova>>>("images"),
          arg<std::optional<std::vector<DocumentoNovo>>>("documents"), arg<OptTexts>("search")},
         "StoredChatMessage"},
        // ---- 10: boards and document viewer ----
        // ---- 11: plug-ins ----
        {"plugin_motor_abrir", async, 11,
         {app(), text("id"), text("url"), text("dono"), opt_text("sessao"), arg<OptTexts>("args"), arg<OptTextMap>("env")},
         "string"},
        {"plugin_motor_enviar", async, 11, {text("dono"), text("canal"), text("linha")}, "null"},
        {"plugin_motor_fechar", async, 11, {text("dono"), text("canal")}, "null"},
        {"plugin_motor_fechar_todos", async, 11, {text("dono")}, "null"},
    };
    return table;
}

} // namespace

void add_unbuilt(lib::CommandRows& out) {
    for (const auto& r : rows()) {
        Command c;
        c.name = r.name;
        c.kind = r.kind;
        c.area = static_cast<lib::Area>(r.area);
        c.result_text = r.result;
        for (const auto& s : r.specs) {
            if (s.param) c.params.push_back(*s.param);
            if (s.state) c.states.push_back(*s.state);
        }
        out.add(std::move(c));
    }
}

const std::vector<lib::TsDecl>& unbuilt_result_types() {
    // Shapes the interface reads; records still owned by their feature modules stay open
    // objects until those modules describe them.
    static const std::vector<lib::TsDecl> types = {
        {"Session", "{ name: string; email: string }"},
        {"ChatMessage", "{ id: number; meetingId: string; role: string; text: string; atMs: number }"},
        {"Person",
         "{ id: string; side: string; name: string; email: string | null; image: string | null; jobTitle: string | null; "
         "role: string | null; active: boolean }"},
        {"CalendarEvent",
         "{ id: string; subject: string; start: string; end: string; organizer: string; joinUrl: string | null; "
         "isOnline: boolean; meetingKey?: string | null; attendees: { name: string; email: string }[] }"},
        {"Meeting", "JsonObject"},
        {"MeetingType", "JsonObject"},
        {"AudioDevices", "JsonObject"},
        {"Project", "JsonObject"},
        {"Presence", "JsonObject"},
        {"CopilotState", "JsonObject"},
        {"Tip", "JsonObject"},
        {"StoredChatMessage", "JsonObject"},
    };
    return types;
}

} // namespace zel::app
