// "Where we left off": the source meeting, the request, reading the AI's object, the stored
// recap and when none is written.
#include "meetings/recap.hpp"

#include "enhance/support.hpp"
#include "support/recap_meetings.hpp"
#include "storage/store.hpp"

#include <gmock/gmock.h>

namespace zel::test {
namespace {

using fake::Reply;
using Json = nlohmann::ordered_json;

constexpr std::string_view recap_route = "/api/v1/meetings/recap";
constexpr std::int64_t day = recap_day_ms;

class Recap : public RecapMeetings<AiFixture> {
protected:
    agents::AgentResult<std::optional<storage::Recap>> recap(std::string id = "agora") {
        return run(meetings::recap_of(app, std::move(id)));
    }

    // A stored recap for another group, which no longer counts.
    void stale(std::string id = "agora") {
        ASSERT_TRUE(store->save_recap(storage::Recap{id, "fonte", "velho", {}, 5,
                                                     storage::RecapBasis{std::string("p1"), std::string("t1"),
                                                                         std::string("outro")}}));
    }

    // The AI answers `text` as one delta.
    void answers(std::string text) { fake->once("POST", std::string(recap_route), Reply::events({delta(std::move(text)), done()})); }
};

TEST_F(Recap, WritesStoresAndKeepsTheRecapOfThePreviousMeeting) {
    auto source = of_kind("fonte", 3, "- <span style=\"color:red\">prazo</span>\n```lousa\nb\n```\n", "ignorada");
    ASSERT_TRUE(store->append_segment("fonte", domain::SpeakerSource::Me, 0, "vamos lá", std::nullopt));
    auto m = of_kind("agora", 0.5);
    ASSERT_TRUE(store->set_live_room("agora", "sala-9"));
    answers("Aqui está:\n```json\n{\"summary\":\"Fechamos o prazo\",\"pending\":[{\"text\":\"  mandar ata \","
            "\"owner\":\"Bia\"},{\"text\":\"revisar\",\"owner\":null},{\"text\":\"orçar\"}],\"extra\":1}\n```\nFim.");
    auto made = recap();
    ASSERT_TRUE(made) << made.error().code();
    ASSERT_TRUE(*made);
    EXPECT_EQ(json::to_text(**made),
              R"({"meetingId":"agora","sourceId":"fonte","summary":"Fechamos o prazo","items":[)"
              R"({"text":"  mandar ata ","owner":"Bia","done":false},{"text":"revisar","owner":"","done":false},)"
              R"({"text":"orçar","owner":"","done":false}],"createdAtMs":)" +
                  std::to_string(clock->now_ms()) + R"(,"basis":{"projectId":"p1","meetingTypeId":"t1","groupId":null}})");
    EXPECT_EQ(store->get_recap("agora").value(), *made);
    // The source's cleaned shared note, its transcript and context, for the meeting being recapped.
    EXPECT_EQ(last_body(recap_route).dump(),
              Json({{"context", "Reunião: " + source.title + "\n"},
                    {"liveMeetingId", "sala-9"},
                    {"meetingId", "agora"},
                    {"notes", "- prazo\n"},
                    {"title", source.title},
                    {"transcript", "Eu: vamos lá"},
                    {"when", meetings::recap_date(source.started_at_ms)}})
                  .dump());
    // A stored recap that fits is answered without asking again, also through the command.
    fake->clear_log();
    auto [ok, again] = invoke("meeting_recap", R"({"meetingId":"agora"})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::write(again), json::to_text(**made));
    EXPECT_EQ(fake->count("POST", std::string(recap_route)), 0u);
    (void)m;
}

TEST_F(Recap, NoRecapWithoutAKindASourceOrWithinTheWeek) {
    // No such meeting, no type, no project.
    EXPECT_EQ(recap("nenhuma").value(), std::nullopt);
    of_kind("fonte", 10, "notas");
    for (auto [id, project, type] : {std::tuple{"sem-tipo", "p1", ""}, std::tuple{"sem-projeto", "", "t1"}}) {
        auto m = meeting(id);
        m.started_at_ms = clock->now_ms();
        if (*project) m.project_id = project;
        if (*type) m.meeting_type_id = type;
        ASSERT_TRUE(store->insert_meeting(m));
        auto [ok, answer] = invoke("meeting_recap", std::string(R"({"meetingId":")") + id + R"("})");
        EXPECT_TRUE(ok && answer.is_null()) << id;
    }
    // Seven days and a millisecond: nothing new; a stored recap that fits is still answered.
    auto old = meeting("antiga");
    old.project_id = "p1";
    old.meeting_type_id = "t1";
    old.started_at_ms = clock->now_ms() - 7 * day - 1;
    ASSERT_TRUE(store->insert_meeting(old));
    EXPECT_EQ(recap("antiga").value(), std::nullopt);
    storage::Recap kept{"antiga", "fonte", "guardado", {}, 5, storage::RecapBasis::of(old)};
    ASSERT_TRUE(store->save_recap(kept));
    EXPECT_EQ(recap("antiga").value(), kept);
    // One that no longer fits the meeting's group is written again while within the week.
    clock->set_wall_ms(old.started_at_ms + 1);
    ASSERT_TRUE(store->save_recap(storage::Recap{"antiga", "fonte", "velho", {}, 5,
                                                 storage::RecapBasis{std::string("p1"), std::string("t1"), std::string("g2")}}));
    answers(R"({"summary":"novo"})");
    EXPECT_EQ(recap("antiga").value()->summary, "novo");
    EXPECT_EQ(fake->count("POST", std::string(recap_route)), 1u);
}

TEST_F(Recap, ChoosesTheLatestEarlierMeetingWithMaterial) {
    // Two earlier meetings start together: the greater id is the source; a later one never is.
    auto a = of_kind("a", 2, "nota a");
    auto b = of_kind("b", 2, "");
    of_kind("depois", 0.1, "nota depois");
    auto m = of_kind("agora", 1);
    // b has a blank shared note: its enhanced notes go as they are, uncleaned.
    ASSERT_TRUE(store->set_enhanced_notes("b", "## Feito\n<span style=\"color:red\">x</span>", 1));
    answers(R"({"summary":"s"})");
    ASSERT_EQ(recap().value()->source_id, "b");
    EXPECT_EQ(last_body(recap_route)["notes"], "## Feito\n<span style=\"color:red\">x</span>");
    // A source whose shared note holds only a board block and nothing else has no material.
    auto only_board = of_kind("quadro", 0.9, "```lousa\n{}\n```\n");
    auto later = of_kind("seguinte", 0.8);
    EXPECT_EQ(recap("seguinte").value(), std::nullopt);
    (void)a, (void)m, (void)only_board, (void)later;
}

TEST_F(Recap, ReadsTheAnswerOrFailsWithAShortLog) {
    of_kind("fonte", 2, "notas");
    of_kind("agora", 1);
    // Deltas, then a done with empty text: the deltas count.
    fake->once("POST", std::string(recap_route),
               Reply::events({status("thinking"), delta(R"({"summary":)"), delta(R"("em partes"})"), done()}));
    EXPECT_EQ(recap().value()->summary, "em partes");
    // A done with text replaces the pieces.
    stale();
    fake->once("POST", std::string(recap_route), Reply::events({delta("lixo"), done(R"({"summary":"final"})")}));
    EXPECT_EQ(recap().value()->summary, "final");
    // An error event fails with its code.
    stale();
    fake->once("POST", std::string(recap_route), Reply::events({delta("{"), error("ai_quota")}));
    EXPECT_EQ(recap().error().code(), "ai_quota");
    // An unreadable answer: its start and length are logged, never the whole of it.
    LogLines lines;
    const std::string tail(1000, 'x');
    stale();
    answers("} antes { " + tail);
    EXPECT_EQ(code_of("meeting_recap", R"({"meetingId":"agora"})"), "ai_bad_stream");
    EXPECT_EQ(lines.count({"recap veio num formato ilegível", "reuniao=agora", "tamanho=1010"}), 1u);
    EXPECT_EQ(lines.count(std::string(401, 'x')), 0u);
    EXPECT_EQ(lines.count("não deu para montar o recap"), 1u);
    EXPECT_EQ(store->get_recap("agora").value()->summary, "velho");
}

TEST(RecapReading, TheObjectBetweenTheFirstOpeningAndTheLastClosingBrace) {
    struct Case {
        std::string answer;
        std::optional<std::string> summary; // none: unreadable
        std::size_t pending = 0;
    };
    const std::vector<Case> cases = {
        {"Claro!\n```json\n{\"summary\":\"s\",\"pending\":[{\"text\":\"a\"}]}\n```", "s", 1},
        {R"({"pending":[{"text":"a","owner":null},{}]})", "", 2},
        {"{}", "", 0},
        {"} antes {\"summary\":\"s\"", std::nullopt},
        {"sem objeto", std::nullopt},
        {R"({"summary":"a","summary":"b"})", std::nullopt},
        {R"({"extra":1,"extra":2})", std::nullopt},
        {R"({"pending":["a string"]})", std::nullopt},
        {R"({"pending":[["a","b"]]})", std::nullopt},
        {R"({"summary":3})", std::nullopt},
        {R"({"summary":"a"} {"summary":"b"})", std::nullopt},
        {R"({"pending":[{"text":"a","text":"b"}]})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto read = meetings::read_recap(c.answer);
        ASSERT_EQ(read.has_value(), c.summary.has_value()) << c.answer;
        if (!read) continue;
        EXPECT_EQ(read->summary, *c.summary) << c.answer;
        EXPECT_EQ(read->pending.size(), c.pending) << c.answer;
    }
}

TEST_F(Recap, KeepsTheFirstEightNonBlankItems) {
    of_kind("fonte", 2, "notas");
    of_kind("agora", 1);
    Json pending = Json::array();
    for (int i = 1; i <= 10; ++i) pending.push_back({{"text", i == 2 ? " \t" : "item " + std::to_string(i)}});
    answers(Json{{"summary", "s"}, {"pending", pending}}.dump());
    std::vector<std::string> texts;
    auto made = recap().value();
    for (const auto& item : made->items) texts.push_back(item.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"item 1", "item 3", "item 4", "item 5", "item 6", "item 7", "item 8",
                                               "item 9"}));
}

TEST(RecapDate, TheUtcCalendarDay) {
    // 23:30 on 31 December 2025 three hours behind UTC is already 1 January 2026 in UTC.
    const std::int64_t new_year_eve_local = 1'767'225'600'000 - 30 * 60'000 + 3 * 3'600'000;
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "1970-01-01"},
        {-1, "1969-12-31"},
        {new_year_eve_local, "2026-01-01"},
        {951'782'400'000, "2000-02-29"},
        {253'402'300'800'000, "10000-01-01"},
        {-62'135'596'800'000, "0001-01-01"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(meetings::recap_date(ms), text) << ms;
}

} // namespace
} // namespace zel::test
