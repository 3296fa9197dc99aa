// The interface's generated command module stays in step with the command table.
#include "app/command_table.hpp"
#include "lib/sent.hpp"
#include "lib/ts_types.hpp"
#include "support/build_paths.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zel::app {
namespace {

TEST(CommandModule, CommittedFileIsCurrent) {
    std::ifstream file(test::source_path("web/src/generated/commands.ts"), std::ios::binary);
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
        "export type AppNotification = { id: string; titulo: string; subtitulo?: string | null; corpo?: string | null; grupo?: string | null; categoria?: string | null; som?: boolean; };",
        "  \"transcription:state\": TranscriptionState;",
        // a server's value as it came
        "export type Sent<T> = T | null | boolean | number | string | JsonValue[];",
        "export function boardApi(args: { method: string; path: string; body?: JsonValue | null; }): Promise<Sent<BoardReply>> {",
        "export function whoami(): Promise<Sent<Whoami>> {",
    };
    for (const char* piece : expected) EXPECT_NE(module.find(piece), std::string::npos) << piece;
}

struct Sample {
    std::string id;
    std::optional<std::string> note;
    std::optional<std::string> hint;
    int count = 0;
    std::optional<std::string> derived;
};
constexpr auto describe(json::Tag<Sample>) {
    return json::record<Sample>("Sample", json::required("id", &Sample::id), json::optional("note", &Sample::note),
                                json::optional("hint", &Sample::hint).omitted_when_empty(),
                                json::defaulted("count", &Sample::count), json::write_only("derived", &Sample::derived));
}

struct Holder {
    std::optional<Sample> sample;
    std::vector<Sample> samples;
};
constexpr auto describe(json::Tag<Holder>) {
    return json::record<Holder>("Holder", json::lenient("sample", &Holder::sample),
                                json::required("samples", &Holder::samples));
}

// A record the page only receives is typed as the core writes it: every key there (an empty
// optional value as null) but one left out while empty. One the core reads keeps the keys it can
// go without optional, and leaves out those it never reads.
TEST(CommandModule, TypesRecordsAsTheyTravel) {
    lib::TsTypes written;
    EXPECT_EQ(lib::ts_type<Sample>(written), "Sample");
    EXPECT_EQ(written.decls().at(0).definition,
              "{ id: string; note: string | null; hint?: string | null; count: number; derived: string | null; }");

    lib::TsTypes read;
    read.set_read({"Sample"});
    lib::ts_type<Sample>(read);
    EXPECT_EQ(read.decls().at(0).definition, "{ id: string; note?: string | null; hint?: string | null; count?: number; }");

    // A server's value handed over as it came: its record's keys all optional, every other key
    // kept; the records inside it typed as read. A record cannot travel in two forms.
    lib::TsTypes sent;
    EXPECT_EQ(lib::ts_type<lib::Sent<Holder>>(sent), "Sent<Holder>");
    ASSERT_EQ(sent.decls().size(), 2u);
    EXPECT_EQ(sent.decls().at(0).definition,
              "{ sample?: Sample | null; samples?: Sample[]; [key: string]: JsonValue | undefined; }");
    EXPECT_EQ(sent.decls().at(1).definition, "{ id: string; note?: string | null; hint?: string | null; count?: number; }");
    EXPECT_THROW(lib::ts_type<Sample>(sent), std::logic_error);

    const std::string module = commands_typescript();
    const char* expected[] = {
        // only sent: the store's client of a project included, every empty value null
        "export type Project = { id: string; clientId: string; title: string; context: string | null; startDate: string | "
        "null; endDate: string | null; done: boolean; role: string | null; people: Person[]; client: Client | null; };",
        "\"transcription:segment\": LiveSegment;",
        "export type LiveSegment = { id: number | null; speakerLabel: string | null; speaker?: string | null; meetingId: "
        "string; turn: string; source: \"me\" | \"them\"; atMs: number; text: string; isFinal: boolean; };",
        // sent and read back: stays readable
        "export type AudioSettings = { input?: string | null; output?: string | null; };",
    };
    for (const char* piece : expected) EXPECT_NE(module.find(piece), std::string::npos) << piece;
}

// Every type a result or an event names is declared once in the module.
TEST(CommandModule, DeclaresEveryNamedTypeOnce) {
    const std::string module = commands_typescript();
    std::set<std::string> declared;
    for (std::size_t at = module.find("export type "); at != std::string::npos; at = module.find("export type ", at + 1)) {
        auto start = at + 12;
        auto name = module.substr(start, module.find_first_of(" =<", start) - start);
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
    for (const auto& d : text_result_types()) check(d.definition, d.name);
    for (const auto& d : types.decls()) check(d.definition, d.name);
}

} // namespace
} // namespace zel::app
