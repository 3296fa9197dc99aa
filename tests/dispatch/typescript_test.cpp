// The interface's generated command module stays in step with the command table.
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace zel::app {
namespace {

TEST(CommandModule, CommittedFileIsCurrent) {
    std::ifstream file(std::string(ZEL_SOURCE_DIR) + "/web/src/generated/commands.ts", std::ios::binary);
    ASSERT_TRUE(file) << "web/src/generated/commands.ts is missing";
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_TRUE(committed.str() == commands_typescript())
        << "web/src/generated/commands.ts is stale: run gen_commands_ts web/src/generated/commands.ts";
}

TEST(CommandModule, TypesArgumentsAndResults) {
    const std::string module = commands_typescript();
    const char* expected[] = {
        "export function appVersion(): Promise<string> {\n  return invoke(\"app_version\", {}) as Promise<string>;",
        "export function getMeeting(args: { id: string; }): Promise<Meeting | null> {",
        "export function listMeetings(args: { cursor?: MeetingCursor | null; filter?: MeetingFilter | null; limit?: number | null; } = {}): Promise<MeetingPage> {",
        "export function appendTranscriptSegment(args: { meetingId: string; source: \"me\" | \"them\"; atMs: number; text: string; }): Promise<number> {",
        "export type Area = { x: number; y: number; width: number; height: number; };",
        "export type Aviso = { id: string; titulo: string; subtitulo?: string | null; corpo?: string | null; grupo?: string | null; categoria?: string | null; som?: boolean; };",
        "  \"transcription:state\": TranscriptionState;",
    };
    for (const char* piece : expected) EXPECT_NE(module.find(piece), std::string::npos) << piece;
}

// Every type a result or an event names is declared once in the module.
TEST(CommandModule, DeclaresEveryNamedTypeOnce) {
    const std::string module = commands_typescript();
    std::set<std::string> declared;
    for (std::size_t at = module.find("export type "); at != std::string::npos; at = module.find("export type ", at + 1)) {
        auto start = at + 12;
        auto name = module.substr(start, module.find_first_of(" =", start) - start);
        EXPECT_TRUE(declared.insert(name).second) << name << " declared twice";
    }
    auto check = [&](std::string_view type, std::string_view where) {
        static const std::regex identifier("\\b[A-Z][A-Za-z]*\\b");
        static const std::regex literal("\"[^\"]*\"");
        // Text in quotes is a literal type ("Started"), not a name.
        std::string text = std::regex_replace(std::string(type), literal, "\"\"");
        for (std::sregex_iterator it(text.begin(), text.end(), identifier), end; it != end; ++it) {
            const std::string name = it->str();
            if (name == "Record") continue;
            EXPECT_TRUE(declared.contains(name)) << name << " in " << where;
        }
    };
    lib::TsTypes types;
    for (const auto& c : command_table()) check(c.result ? c.result(types) : std::string(c.result_text), c.name);
    for (const auto& e : event_table()) check(e.payload ? e.payload(types) : std::string(e.payload_text), e.name);
    for (const auto& d : unbuilt_result_types()) check(d.definition, d.name);
    for (const auto& d : types.decls()) check(d.definition, d.name);
}

} // namespace
} // namespace zel::app
