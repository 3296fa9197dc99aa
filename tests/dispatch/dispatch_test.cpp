// Name matching, argument decoding, answers and their encoding.
#include "support.hpp"

#include "lib/command_args.hpp"
#include "storage/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zel::lib {
namespace {

using test::call;
using test::error_text;

// An application whose store is registered, as after the setup step.
AppHandle app_with_store() {
    AppHandle app;
    auto store = storage::Store::open_in_memory();
    EXPECT_TRUE(store.has_value());
    if (store) app.manage(*store);
    return app;
}

TEST(Dispatch, MatchesNamesExactly) {
    struct Case {
        std::string name;
        bool handled;
    };
    const Case cases[] = {
        {"logout", true},
        {"Logout", false},
        {"LOGOUT", false},
        {" logout", false},
        {"logout ", false},
        {"logou", false},                          // 5 characters
        {"", false},
        {"meeting_classification_hidden", true},   // 29 characters
        {"meeting_classification_hiddeN", false},  // 29 characters, no such name
        {"meeting_classification_hiddenx", false}, // 30 characters
        {"plugin:event|emit", false},
    };
    AppHandle app = app_with_store();
    for (const auto& c : cases) {
        test::Answers answers;
        Call one{c.name, "{}", "main", answers.responder()};
        EXPECT_EQ(dispatch(app, one), c.handled) << '"' << c.name << '"';
        if (c.handled) {
            EXPECT_TRUE(answers.wait_for(1));
        } else {
            EXPECT_EQ(answers.size(), 0u) << "an unknown name is left to the shell";
        }
    }
}

TEST(Dispatch, UnknownNamesAreRefusedWithTheShellsText) {
    test::Answers answers;
    invoke_handler(Call{"get_meetings", "{}", "main", answers.responder()});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers.at(0).ok);
    EXPECT_EQ(answers.at(0).json, "\"Command get_meetings not found\"");
}

TEST(Dispatch, AppVersionAnswersTheBuildVersionFromAnyWindow) {
    AppHandle app;
    for (const char* window : {"main", "buddy", "copilot-toasts", "invite"}) {
        auto out = call(app, "app_version", R"({"meetingId":"m1"})", window);
        ASSERT_TRUE(out.handled);
        EXPECT_TRUE(out.reply.ok);
        EXPECT_EQ(out.reply.json, "\"1.0.27\"");
    }
}

// Refusals of badly formed calls: (command, arguments, full error text).
TEST(Dispatch, RefusesBadArgumentsWithTheWrappedReaderText) {
    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    const Case cases[] = {
        {"get_meeting", "{}", "invalid args `id` for command `get_meeting`: command get_meeting missing required key id"},
        {"get_meeting", R"({"id":null})", "invalid args `id` for command `get_meeting`: invalid type: null, expected a string"},
        {"get_meeting", R"({"id":5})", "invalid args `id` for command `get_meeting`: invalid type: integer `5`, expected a string"},
        {"get_meeting", "[]", "invalid args `id` for command `get_meeting`: command get_meeting missing required key id"},
        {"buddy_set_enabled", R"({"enabled":"true"})",
         "invalid args `enabled` for command `buddy_set_enabled`: invalid type: string \\\"true\\\", expected a boolean"},
        // decoded in declared order: `aceita` is refused before `projectId` is looked at
        {"meeting_suggestion_feedback", R"({"meetingId":"m","projectId":5})",
         "invalid args `aceita` for command `meeting_suggestion_feedback`: command meeting_suggestion_feedback missing required key aceita"},
        {"meeting_suggestion_feedback", R"({"meetingId":"m","aceita":true,"projectId":5})",
         "invalid args `projectId` for command `meeting_suggestion_feedback`: invalid type: integer `5`, expected a string"},
        {"recording_question_answer", R"({"id":1.5,"keep":true})",
         "invalid args `id` for command `recording_question_answer`: invalid type: floating point `1.5`, expected i64"},
        {"search_meetings", R"({"query":"a","limit":-1})",
         "invalid args `limit` for command `search_meetings`: invalid value: integer `-1`, expected u32"},
        {"viewer_open", R"({"url":"https://x","area":[1,2,3]})",
         "invalid args `area` for command `viewer_open`: invalid length 3, expected struct Area with 4 elements"},
        {"viewer_open", R"({"url":"https://x","area":[1,2,3,4,5]})",
         "invalid args `area` for command `viewer_open`: invalid length 5, expected fewer elements in array"},
        {"viewer_move", R"({"area":{"x":1,"y":2,"width":3}})", "invalid args `area` for command `viewer_move`: missing field `height`"},
        {"notifications_show", R"({"aviso":["a","t"]})",
         "invalid args `aviso` for command `notifications_show`: invalid length 2, expected struct Aviso with 7 elements"},
    };
    AppHandle app = app_with_store();
    for (const auto& c : cases) {
        auto out = call(app, c.command, c.args);
        ASSERT_TRUE(out.handled) << c.command;
        EXPECT_FALSE(out.reply.ok) << c.command << " " << c.args;
        EXPECT_EQ(error_text(out.reply.json), c.error) << c.command << " " << c.args;
    }
}

TEST(Dispatch, RefusesAnUnknownVariantBeforeTheBodyRuns) {
    auto out = call(app_with_store(), "append_transcript_segment", R"({"meetingId":"m","source":"us","atMs":1,"text":"x"})");
    EXPECT_FALSE(out.reply.ok);
    EXPECT_EQ(error_text(out.reply.json).rfind("invalid args `source` for command `append_transcript_segment`: unknown variant", 0), 0u)
        << out.reply.json;
}

// Calls whose arguments decode: the command then runs (here: answers that it is not built yet).
TEST(Dispatch, AcceptsOptionalNullsRecordFormsAndUnknownKeys) {
    struct Case {
        std::string command;
        std::string args;
    };
    const Case cases[] = {
        {"list_meetings", "{}"},
        {"list_meetings", R"({"limit":null})"},
        {"list_meetings", R"({"cursor":null,"filter":null,"limit":null})"},
        {"list_meetings", R"({"cursor":[1700000000000,"m1"],"filter":{"orphan":true,"other":1},"limit":20})"},
        {"meeting_suggestion_feedback", R"({"meetingId":"m","aceita":false})"},
        {"meeting_suggestion_feedback", R"({"meetingId":"m","aceita":true,"projectId":null,"groupId":null,"meetingTypeId":null})"},
        {"viewer_open", R"({"url":"https://x","area":[1,2.5,300,400]})"},
        {"viewer_open", R"({"url":"https://x","area":{"height":4,"width":3,"y":2,"x":1,"z":0},"extra":true})"},
        {"viewer_close", "{}"},
        {"notifications_show", R"({"aviso":{"id":"a","titulo":"t"}})"},
        {"notifications_show", R"({"aviso":["a","t",null,null,null,null]})"},
        {"notifications_categories", R"({"categorias":[{"id":"c","acoes":[["ok","OK"]]}]})"},
        {"plugin_dados_gravar", R"({"id":"p","chave":"k","valor":null})"},
        {"board_api", R"({"method":"GET","path":"/boards"})"},
        {"append_transcript_segment", R"({"meetingId":"m","source":"them","atMs":-5,"text":""})"},
        {"fetch_meeting", R"({"id":"s1"})"},
        {"rename_ata_template", R"({"templateId":"t"})"},
    };
    AppHandle app = app_with_store();
    for (const auto& c : cases) {
        // the row without its body: decoding alone is under test, not the command's effects
        const Command* row = find_command(c.command);
        ASSERT_NE(row, nullptr) << c.command;
        Command bare = *row;
        bare.body = nullptr;
        test::Answers answers;
        Call one{c.command, c.args, "main", answers.responder()};
        run(bare, app, one);
        ASSERT_TRUE(answers.wait_for(1));
        EXPECT_EQ(answers.at(0).json, "\"nao_implementado\"") << c.command << " " << c.args;
    }
}

TEST(Dispatch, RefusesABytesPayloadForEveryArgument) {
    AppHandle app = app_with_store();
    test::Answers answers;
    Call c{"get_meeting", "", "main", answers.responder(), true};
    ASSERT_TRUE(dispatch(app, c));
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_EQ(error_text(answers.at(0).json),
              "invalid args `id` for command `get_meeting`: command get_meeting expected a value for key id but the IPC "
              "call used a bytes payload");
    // a command without arguments does not read the payload
    auto version = call(app, "app_version", "");
    EXPECT_TRUE(version.reply.ok);
}

TEST(Dispatch, AnswersWhenInjectedStateWasNeverRegistered) {
    auto out = call(AppHandle{}, "get_meeting", R"({"id":"m"})");
    EXPECT_EQ(error_text(out.reply.json),
              "state not managed for field `store` on command `get_meeting`. You must call `.manage()` before using "
              "this command");
}

// ---- the glue around bodies, with rows of its own ----

Answer answer_null(Args&) { return ok(); }
Answer answer_code(Args&) { return fail("not_found"); }
Answer answer_nan(Args&) { return ok(Json::array({1, std::nan(""), "x"})); }
Answer throws(Args&) { throw std::runtime_error("boom"); }
Answer echo_args(Args& a) {
    Json out = Json::object();
    out["id"] = a.get<std::string>("id");
    const auto& limit = a.get<std::optional<std::uint32_t>>("limit");
    out["limit"] = limit ? Json(*limit) : Json(nullptr);
    out["window"] = a.window_label();
    return ok(std::move(out));
}
Answer wrong_type(Args& a) { return ok(Json(a.get<bool>("id"))); }
boost::asio::awaitable<Answer> async_echo(Args a) {
    co_return ok(Json(a.take<std::string>("id")));
}
boost::asio::awaitable<Answer> async_throws(Args) {
    throw std::runtime_error("boom");
    co_return ok();
}

Command row(std::string_view name, Kind kind, Body body, std::vector<Param> params = {}) {
    return Command{name, kind, 1, std::move(params), "JsonValue", body};
}

Reply run_row(const Command& command, std::string args = "{}", std::string window = "main") {
    test::Answers answers;
    Call c{std::string(command.name), std::move(args), std::move(window), answers.responder()};
    run(command, AppHandle{}, c);
    EXPECT_TRUE(answers.wait_for(1));
    return answers.at(0);
}

TEST(CommandGlue, EncodesResultsAndErrors) {
    static const Command null_row = row("row_null", immediate, answer_null);
    static const Command code_row = row("row_code", immediate, answer_code);
    static const Command nan_row = row("row_nan", immediate, answer_nan);
    static const Command echo_row = row("row_echo", immediate, echo_args, {arg<std::string>("id"), arg<std::optional<std::uint32_t>>("limit")});
    static const Command async_row = row("row_async", async, async_echo, {arg<std::string>("id")});

    EXPECT_EQ(run_row(null_row).json, "null");
    EXPECT_TRUE(run_row(null_row).ok);
    auto code = run_row(code_row);
    EXPECT_FALSE(code.ok);
    EXPECT_EQ(code.json, "\"not_found\"");
    EXPECT_EQ(run_row(nan_row).json, "[1,null,\"x\"]");
    EXPECT_EQ(run_row(echo_row, R"({"limit":7,"id":"a"})", "invite").json, R"({"id":"a","limit":7,"window":"invite"})");
    EXPECT_EQ(run_row(echo_row, R"({"id":"a","id":"b"})").json, R"({"id":"b","limit":null,"window":"main"})");
    EXPECT_EQ(run_row(async_row, R"({"id":"z"})").json, "\"z\"");
}

TEST(CommandGlue, BodyFaultsAnswerInternoAndTheCallStaysAnswered) {
    static const Command throw_row = row("row_throw", immediate, throws);
    static const Command async_throw_row = row("row_async_throw", async, async_throws);
    static const Command misread_row = row("row_misread", immediate, wrong_type, {arg<std::string>("id")});
    for (const Command* c : {&throw_row, &async_throw_row, &misread_row}) {
        auto reply = run_row(*c, R"({"id":"a"})");
        EXPECT_FALSE(reply.ok) << c->name;
        EXPECT_EQ(reply.json, "\"interno\"") << c->name;
    }
}

TEST(CommandGlue, AnswersEveryCallExactlyOnceUnderLoad) {
    AppHandle app = app_with_store();
    constexpr int threads = 4, per_thread = 100;
    std::vector<std::unique_ptr<test::Answers>> answers(threads * per_thread);
    for (auto& a : answers) a = std::make_unique<test::Answers>();
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                auto& a = *answers[t * per_thread + i];
                const bool bad = i % 3 == 0;
                Call c{i % 2 ? "get_meeting" : "meeting_classification_hidden",
                       bad ? std::string("{}") : std::string(R"({"id":"m","meetingId":"m"})"), "main", a.responder()};
                dispatch(app, c);
            }
        });
    }
    for (auto& t : callers) t.join();
    for (auto& a : answers) ASSERT_TRUE(a->wait_for(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a stray second answer
    for (auto& a : answers) EXPECT_EQ(a->size(), 1u);
}

} // namespace
} // namespace zel::lib
