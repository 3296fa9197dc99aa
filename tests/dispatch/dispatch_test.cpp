// Name matching, argument decoding, answers and their encoding.
#include "support.hpp"

#include "app/command_table.hpp"
#include "app/dispatch.hpp"
#include "lib/command.hpp"
#include "storage/store.hpp"
#include "support/app.hpp"
#include "support/threads_started.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zel::app {
namespace {

using lib::AppHandle;
using lib::Call;
using lib::Json;
using lib::Reply;
using test::call;
using test::error_text;
using test::make_call;

// The test's application with its store registered, as after the setup step.
class Dispatch : public test::AppFixture {
protected:
    // The store goes in as managed state because rows such as `get_meeting` are refused with
    // "state not managed" without it. A fatal assertion in SetUp also keeps the test body from
    // running, so an empty `store` is never dereferenced.
    void SetUp() override {
        auto store = storage::Store::open_in_memory(clock);
        ASSERT_TRUE(store.has_value());
        app.manage(*store);
    }
};

TEST_F(Dispatch, MatchesNamesExactly) {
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
    // `dispatch` returning true says only that the name was found. `meeting_classification_hidden`
    // is called here with no arguments, and a refusal would count as its one answer just as well
    // as a result.
    for (const auto& c : cases) {
        test::Answers answers;
        Call one = make_call(c.name, "{}", "main", answers.collect());
        EXPECT_EQ(dispatch(app, one), c.handled) << '"' << c.name << '"';
        if (c.handled) {
            // The collector holds a plain pointer to `answers`, which ends with this round of the
            // loop, so the answer has to be awaited before the next name is tried.
            EXPECT_TRUE(answers.wait_for(1));
        } else {
            EXPECT_EQ(answers.size(), 0u) << "an unknown name is left to the shell";
        }
    }
}

// A call whose page went before it started never runs, immediate (`app_version`) or
// asynchronous (`list_meetings`, whose task finds the page gone when it begins): no answer is
// written for a page that is not there.
TEST_F(Dispatch, ACallWhosePageWentBeforeItStartedNeverRuns) {
    for (const char* name : {"app_version", "list_meetings"}) {
        test::Answers answers;
        Call one = make_call(name, "{}", "main", answers.collect());
        // The flag is already true when the call is handed over, so neither command can start
        // before the page is gone.
        one.page_gone = std::make_shared<std::atomic<bool>>(true);
        // A call that is dropped still counts as handled: the name is known, and false would send
        // it on to the shell as an unknown command.
        EXPECT_TRUE(dispatch(app, one)) << name;
        // Without this wait the zero below would prove nothing for `list_meetings`, whose task
        // might simply not have begun yet.
        settle();
        EXPECT_EQ(answers.size(), 0u) << name;
    }
}

TEST_F(Dispatch, UnknownNamesAreRefusedWithTheShellsText) {
    test::Answers answers;
    // `dispatch` leaves an unknown name unanswered and returns false; `invoke_handler` is the
    // layer that turns this into a refusal. It answers before it returns, which is why the size is
    // read next without waiting.
    invoke_handler(app, make_call("get_meetings", "{}", "main", answers.collect()));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers.at(0).ok);
    EXPECT_EQ(answers.at(0).value, Json("Command get_meetings not found"));
}

TEST_F(Dispatch, AppVersionAnswersTheBuildVersionFromAnyWindow) {
    for (const char* window : {"main", "buddy", "copilot-toasts", "invite"}) {
        // `app_version` declares no arguments, so the `meetingId` sent along must be ignored, not
        // refused. The expected version below is a literal and has to change together with the
        // build's version.
        auto out = call(app, "app_version", R"({"meetingId":"m1"})", window);
        ASSERT_TRUE(out.handled);
        EXPECT_TRUE(out.reply.ok);
        EXPECT_EQ(out.reply.value, Json("1.0.27"));
    }
}

// Refusals of badly formed calls: (command, arguments, full error text).
TEST_F(Dispatch, RefusesBadArgumentsWithTheWrappedReaderText) {
    struct Case {
        std::string command;
        std::string args;
        std::string error;
    };
    // A required key that is present but null is a type error, while an absent key is reported as
    // missing. An arguments value that is not an object, such as `[]`, holds no keys and therefore
    // reads as missing too.
    const Case cases[] = {
        {"get_meeting", "{}", "invalid args `id` for command `get_meeting`: command get_meeting missing required key id"},
        {"get_meeting", R"({"id":null})", "invalid args `id` for command `get_meeting`: invalid type: null, expected a string"},
        {"get_meeting", R"({"id":5})", "invalid args `id` for command `get_meeting`: invalid type: integer `5`, expected a string"},
        {"get_meeting", "[]", "invalid args `id` for command `get_meeting`: command get_meeting missing required key id"},
        {"buddy_set_enabled", R"({"enabled":"true"})",
         "invalid args `enabled` for command `buddy_set_enabled`: invalid type: string \"true\", expected a boolean"},
        // decoded in declared order: `aceita` is refused before `projectId` is looked at
        {"meeting_suggestion_feedback", R"({"meetingId":"m","projectId":5})",
         "invalid args `aceita` for command `meeting_suggestion_feedback`: command meeting_suggestion_feedback missing required key aceita"},
        {"meeting_suggestion_feedback", R"({"meetingId":"m","aceita":true,"projectId":5})",
         "invalid args `projectId` for command `meeting_suggestion_feedback`: invalid type: integer `5`, expected a string"},
        {"recording_question_answer", R"({"id":1.5,"keep":true})",
         "invalid args `id` for command `recording_question_answer`: invalid type: floating point `1.5`, expected u64"},
        {"search_meetings", R"({"query":"a","limit":-1})",
         "invalid args `limit` for command `search_meetings`: invalid value: integer `-1`, expected u32"},
        {"viewer_open", R"({"url":"https://x","area":[1,2,3]})",
         "invalid args `area` for command `viewer_open`: invalid length 3, expected struct Area with 4 elements"},
        {"viewer_open", R"({"url":"https://x","area":[1,2,3,4,5]})",
         "invalid args `area` for command `viewer_open`: invalid length 5, expected fewer elements in array"},
        {"viewer_move", R"({"area":{"x":1,"y":2,"width":3}})", "invalid args `area` for command `viewer_move`: missing field `height`"},
        {"notifications_show", R"({"aviso":["a","t"]})",
         "invalid args `aviso` for command `notifications_show`: invalid length 2, expected struct AppNotification with 7 elements"},
    };
    for (const auto& c : cases) {
        auto out = call(app, c.command, c.args);
        ASSERT_TRUE(out.handled) << c.command;
        EXPECT_FALSE(out.reply.ok) << c.command << " " << c.args;
        EXPECT_EQ(error_text(out.reply), c.error) << c.command << " " << c.args;
    }
}

TEST_F(Dispatch, RefusesAnUnknownVariantBeforeTheBodyRuns) {
    auto out = call(app, "append_transcript_segment", R"({"meetingId":"m","source":"us","atMs":1,"text":"x"})");
    EXPECT_FALSE(out.reply.ok);
    // `rfind(prefix, 0)` can match only at position 0, so a result of 0 means that the text starts
    // with the prefix. What follows "unknown variant" is not pinned here.
    EXPECT_EQ(error_text(out.reply).rfind("invalid args `source` for command `append_transcript_segment`: unknown variant", 0), 0u)
        << error_text(out.reply);
}

// Calls whose arguments decode: the command then runs (here: answers that it is not built yet).
TEST_F(Dispatch, AcceptsOptionalNullsRecordFormsAndUnknownKeys) {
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
    for (const auto& c : cases) {
        // the row without its body: decoding alone is under test, not the command's effects
        const Command* row = find_command(c.command);
        ASSERT_NE(row, nullptr) << c.command;
        // A row with a body goes through the dispatcher and may fail for reasons of its own, so
        // only the start of its error text is checked. A row without one has a single fixed
        // answer, which is compared in full further down.
        if (row->built()) {
            // a built body would run: its arguments read, so the answer is not an argument refusal
            auto out = call(app, c.command, c.args);
            EXPECT_EQ(error_text(out.reply).rfind("invalid args", 0), std::string::npos) << c.command << " " << c.args;
            continue;
        }
        test::Answers answers;
        Call one = make_call(c.command, c.args, "main", answers.collect());
        zel::lib::run(*row, app, one);
        ASSERT_TRUE(answers.wait_for(1));
        EXPECT_EQ(answers.at(0).value, Json("nao_implementado")) << c.command << " " << c.args;
    }
}

TEST_F(Dispatch, RefusesABytesPayloadForEveryArgument) {
    test::Answers answers;
    // The empty text becomes `{}`, so without the flag set below this call would be refused with
    // the ordinary "missing required key id". The different text shows that the payload kind is
    // looked at as well.
    Call c = make_call("get_meeting", "", "main", answers.collect());
    c.bytes_payload = true;
    ASSERT_TRUE(dispatch(app, c));
    ASSERT_TRUE(answers.wait_for(1));
    EXPECT_EQ(error_text(answers.at(0)),
              "invalid args `id` for command `get_meeting`: command get_meeting expected a value for key id but the IPC "
              "call used a bytes payload");
    // a command without arguments does not read the payload
    auto version = call(app, "app_version", "");
    EXPECT_TRUE(version.reply.ok);
}

TEST_F(Dispatch, AnswersWhenInjectedStateWasNeverRegistered) {
    test::TestApp bare; // nothing registered
    // The `id` is valid, so the refusal can come only from the absent store and not from the
    // arguments.
    auto out = call(bare.app, "get_meeting", R"({"id":"m"})");
    EXPECT_EQ(error_text(out.reply),
              "state not managed for field `store` on command `get_meeting`. You must call `.manage()` before using "
              "this command");
}

// ---- the glue around bodies, with rows of its own ----

struct Missing {
    // The text returned here becomes the whole error value of the reply: a body that fails with
    // `Missing` answers the JSON string "not_found".
    std::string_view code() const { return "not_found"; }
};

lib::Outcome<void> answer_null() { return {}; }
boost::system::result<int, Missing> answer_code() { return Missing{}; }
// `in_place_value` names the success side explicitly. The array carries a NaN, which JSON has no
// way to write; the encoding test expects null in its place.
lib::Outcome<Json> answer_nan() {
    return lib::Outcome<Json>(boost::system::in_place_value, Json::array({1, std::nan(""), "x"}));
}
lib::Outcome<void> throws() { throw std::runtime_error("boom"); }

// What a body with every kind of parameter receives.
struct Echo {
    std::string id;
    std::optional<std::uint32_t> limit;
    std::string window;
    bool same_app = false;
};
constexpr auto describe(json::Tag<Echo>) {
    return json::record<Echo>("Echo", json::required("id", &Echo::id), json::optional("limit", &Echo::limit),
                              json::required("window", &Echo::window), json::required("sameApp", &Echo::same_app));
}

// While this is null, `same_app` comes out false, so the test has to set it before running the row
// whose answer expects true.
const AppHandle* echo_app = nullptr; // the application of the test that runs the row
struct Counter {
    // This is the name that the refusal quotes when the state is absent: "state not managed for
    // field `counter`".
    static constexpr std::string_view state_field = "counter";
    int calls = 0;
};

// Window, handle and counter are supplied by type and use up no key, wherever they stand in the
// list. Only `id` and `limit` are read from the call, so the row's keys {"id", "limit"} must
// follow the order of those two parameters.
lib::Outcome<Echo> echo_args(lib::Window window, std::string id, AppHandle app, Counter& counter,
                             std::optional<std::uint32_t> limit) {
    ++counter.calls;
    return Echo{std::move(id), limit, window.label, echo_app != nullptr && app.same_app(*echo_app)};
}
// The coroutine keeps only a reference to `id`, so whoever runs it must keep the decoded string
// alive until the coroutine has finished.
boost::asio::awaitable<lib::Outcome<std::string>> async_echo(const std::string& id) { co_return id + "!"; }
boost::asio::awaitable<lib::Outcome<void>> async_throws() {
    throw std::runtime_error("boom");
    // Never reached, but its presence makes this function a coroutine. Without it the exception
    // would leave the plain call itself instead of surfacing when the awaitable is run.
    co_return lib::Outcome<void>{};
}

// Runs a row directly, without the name lookup, and blocks until its answer arrives. It returns a
// value, so it cannot use the ASSERT macros; a missing answer is recorded as a failure and a
// placeholder refusal is returned, so the caller's own checks can go on.
Reply run_row(const AppHandle& app, const lib::Command& command, std::string args = "{}",
              std::string window = "main") {
    test::Answers answers;
    Call c = make_call(std::string(command.name), args, std::move(window), answers.collect());
    run(command, app, c);
    if (answers.wait_for(1)) return answers.at(0);
    ADD_FAILURE() << "no answer to " << c.command;
    return Reply{.ok = false, .value = "no answer"};
}

using CommandGlue = test::AppFixture;

TEST_F(CommandGlue, PassesArgumentsByPositionAndInjectsTheRest) {
    using lib::command;
    static const auto echo_row = command<&echo_args>("row_echo", lib::immediate, lib::Area::Shell, {"id", "limit"});
    // The body has five parameters, but the row lists only the two that the shell sends.
    ASSERT_EQ(echo_row.params.size(), 2u);
    EXPECT_EQ(echo_row.params[0].key, "id");
    EXPECT_FALSE(echo_row.params[0].optional);
    EXPECT_TRUE(echo_row.params[1].optional);
    lib::TsTypes types;
    // Asking for the result type also records the declaration of `Echo` in `types`, so this call
    // must come before `decls()` is read.
    EXPECT_EQ(echo_row.result(types), "Echo");
    EXPECT_EQ(types.decls().at(0).definition, "{ id: string; limit: number | null; window: string; sameApp: boolean; }");

    // without its state the row is refused by name, and the body never runs
    test::TestApp other; // an application without the row's state
    EXPECT_EQ(error_text(run_row(other.app, echo_row, R"({"id":"a"})")),
              "state not managed for field `counter` on command `row_echo`. You must call `.manage()` before using "
              "this command");
    echo_app = &app;
    // The state is registered only now, after the refusal above needed an application without it.
    // The returned pointer lets the test read the count that the body changes.
    auto counter = app.states().emplace<Counter>();
    EXPECT_EQ(run_row(app, echo_row, R"({"limit":7,"id":"a"})", "invite").value,
              json::parse(R"({"id":"a","limit":7,"window":"invite","sameApp":true})").value());
    // Of two equal keys the last one wins, so `id` is "b". The absent `limit` comes back as an
    // explicit null, not as a missing key.
    EXPECT_EQ(run_row(app, echo_row, R"({"id":"a","id":"b"})", "main").value,
              json::parse(R"({"id":"b","limit":null,"window":"main","sameApp":true})").value());
    EXPECT_EQ(error_text(run_row(app, echo_row, R"({"limit":7})", "main")),
              "invalid args `id` for command `row_echo`: command row_echo missing required key id");
    // Three calls were made since the counter was registered, and the one without `id` was refused
    // before the body, which leaves two.
    EXPECT_EQ(counter->calls, 2);
}

// Two arguments of one type are bound by name: the body takes an arguments record whose keys sit
// next to the members they fill. Bound by position, swapping their keys would still build.
struct NoteArgs {
    std::string meeting_id;
    std::string state;
    std::optional<std::int64_t> at_ms;
};
constexpr auto describe(json::Tag<NoteArgs>) {
    // The order here is the order in which the row lists its parameters. Each key is paired with a
    // member pointer, so reordering the lines cannot send a value to the wrong member.
    return lib::arguments<NoteArgs>(json::required("meetingId", &NoteArgs::meeting_id),
                                    json::required("state", &NoteArgs::state),
                                    json::optional("atMs", &NoteArgs::at_ms));
}
// The window is injected beside the record and takes no key. From window "main" with meetingId "m"
// and state "s" the result is "main:m/s/-", and atMs 5 turns the dash into "5".
lib::Outcome<std::string> note_by_name(lib::Window window, NoteArgs args) {
    return window.label + ":" + args.meeting_id + "/" + args.state + "/" +
           (args.at_ms ? std::to_string(*args.at_ms) : std::string("-"));
}
lib::Outcome<std::string> note_by_position(std::string meeting_id, std::string state) { return meeting_id + state; }
lib::Outcome<std::string> text_and_maybe_text(std::string a, std::optional<std::string> b) { return a + b.value_or(""); }
// An unsigned integer and a double are different C++ types, but both are numbers in JSON: a call
// with 3 and 4 would decode just as well with the keys swapped.
lib::Outcome<std::string> two_numbers(std::uint32_t a, std::optional<double> b) { return std::to_string(a + b.value_or(0)); }
lib::Outcome<std::string> text_and_number(std::string a, std::optional<std::int64_t> b) { return a + std::to_string(b.value_or(0)); }

// The requires-expression turns a row that would not compile into false. This works only while
// `lib::command` rejects such bodies through its constraints; a static_assert inside its body
// would stop the build instead of answering the question.
template <auto F>
concept RowWithoutKeys = requires { lib::command<F>(std::string_view(), lib::immediate, lib::Area::Shell); };
// The keys are taken as a reference to an array so that their number, N, is part of the type and
// can be checked against the body's parameters.
template <auto F, std::size_t N>
concept RowWithKeys = requires(const char* const (&keys)[N]) {
    lib::command<F>(std::string_view(), lib::immediate, lib::Area::Shell, keys);
};

// Same-typed arguments (a value and its optional, any two numbers) cannot be bound by position…
static_assert(!RowWithKeys<&note_by_position, 2>);
static_assert(!RowWithKeys<&text_and_maybe_text, 2>);
static_assert(!RowWithKeys<&two_numbers, 2>);
static_assert(!RowWithoutKeys<&note_by_position>);
// … arguments of different types can …
static_assert(RowWithKeys<&text_and_number, 2>);
// One key for two arguments is refused while compiling, so a forgotten key cannot turn up first at
// run time.
static_assert(!RowWithKeys<&text_and_number, 1>);
// … and an arguments record names its keys itself: a row that names them again is refused.
static_assert(RowWithoutKeys<&note_by_name>);
static_assert(!RowWithKeys<&note_by_name, 1>);
// Three is exactly the number of keys in the record, so the refusal is about naming them again and
// not about a wrong count.
static_assert(!RowWithKeys<&note_by_name, 3>);

TEST_F(CommandGlue, AnArgumentsRecordReadsEachKeyIntoItsOwnMember) {
    static const auto row = lib::command<&note_by_name>("row_note", lib::immediate, lib::Area::Shell);
    ASSERT_EQ(row.params.size(), 3u);
    lib::TsTypes types;
    std::vector<std::string> described;
    for (const auto& p : row.params)
        described.push_back(std::string(p.key) + (p.optional ? "?: " : ": ") + p.ts(types));
    // An optional argument is marked twice: "?" lets the caller leave the key out, and "| null"
    // lets it send null. The cases below try both, and both give the dash.
    EXPECT_EQ(described, (std::vector<std::string>{"meetingId: string", "state: string", "atMs?: number | null"}));

    struct Case {
        const char* args;
        bool ok;
        const char* answer;
    };
    const Case cases[] = {
        {R"({"state":"s","meetingId":"m"})", true, "main:m/s/-"},
        {R"({"meetingId":"m","state":"s","atMs":5})", true, "main:m/s/5"},
        {R"({"meetingId":"m","state":"s","atMs":null})", true, "main:m/s/-"},
        {R"({"meetingId":"m"})", false,
         "invalid args `state` for command `row_note`: command row_note missing required key state"},
        {R"({"meetingId":"m","state":3})", false,
         "invalid args `state` for command `row_note`: invalid type: integer `3`, expected a string"},
        {R"({"meetingId":"m","state":"s","atMs":"5"})", false,
         "invalid args `atMs` for command `row_note`: invalid type: string \"5\", expected i64"},
    };
    for (const auto& c : cases) {
        auto reply = run_row(app, row, c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.args;
        EXPECT_EQ(reply.ok ? reply.value.get<std::string>() : error_text(reply), c.answer) << c.args;
    }
    // A row without a body judges the same keys the same way.
    Call unbuilt_call = make_call("row_note", R"({"meetingId":"m"})", "main", nullptr);
    // `check_args` returns the refusal text instead of sending it, so the call can do without a
    // `respond` function, which is null here.
    EXPECT_EQ(lib::check_args(row, unbuilt_call),
              "invalid args `state` for command `row_note`: command row_note missing required key state");
}

TEST_F(CommandGlue, EncodesResultsAndErrors) {
    using lib::command;
    static const auto null_row = command<&answer_null>("row_null", lib::immediate, lib::Area::Shell);
    static const auto code_row = command<&answer_code>("row_code", lib::immediate, lib::Area::Shell);
    static const auto nan_row = command<&answer_nan>("row_nan", lib::immediate, lib::Area::Shell);
    static const auto async_row = command<&async_echo>("row_async", lib::async, lib::Area::Shell, {"id"});

    EXPECT_TRUE(run_row(app, null_row).ok);
    EXPECT_TRUE(run_row(app, null_row).value.is_null());
    auto code = run_row(app, code_row);
    EXPECT_FALSE(code.ok);
    EXPECT_EQ(code.value, Json("not_found"));
    // The written text is compared because a NaN is not equal even to itself, so comparing the
    // values could not succeed.
    EXPECT_EQ(json::write(run_row(app, nan_row).value), "[1,null,\"x\"]");
    EXPECT_EQ(run_row(app, async_row, R"({"id":"z"})").value, Json("z!"));
    lib::TsTypes types;
    EXPECT_EQ(null_row.result(types), "null");
    EXPECT_EQ(async_row.result(types), "string");
}

TEST_F(CommandGlue, BodyFaultsAnswerInternalAndTheCallStaysAnswered) {
    static const auto throw_row = lib::command<&throws>("row_throw", lib::immediate, lib::Area::Shell);
    static const auto async_throw_row = lib::command<&async_throws>("row_async_throw", lib::async, lib::Area::Shell);
    for (const lib::Command* c : {&throw_row, &async_throw_row}) {
        auto reply = run_row(app, *c, R"({"id":"a"})");
        EXPECT_FALSE(reply.ok) << c->name;
        // The exception's own text, "boom", must not reach the page: both kinds of row answer with
        // the same fixed word.
        EXPECT_EQ(reply.value, Json("interno")) << c->name;
    }
}

// A command's slots are made before they are filled: the application handle among them must
// not be made as a new application (a runtime with its threads) only to be replaced.
static_assert(!std::is_default_constructible_v<AppHandle>);

lib::Outcome<bool> handle_immediate(AppHandle app) { return !app.stopping(); }
// Takes the handle by reference where the immediate body takes it by value, so both ways of
// receiving it are covered.
boost::asio::awaitable<lib::Outcome<bool>> handle_async(const AppHandle& app) { co_return !app.stopping(); }

TEST_F(CommandGlue, CallsOfBodiesThatTakeTheHandleStartNoThread) {
    static const auto immediate_row = lib::command<&handle_immediate>("row_handle", lib::immediate, lib::Area::Shell);
    static const auto async_row = lib::command<&handle_async>("row_handle_async", lib::async, lib::Area::Shell);
    // An asynchronous call comes first so that threads the runtime starts on first use are already
    // in the baseline count and are not blamed on the loop below.
    ASSERT_EQ(run_row(app, async_row).value, Json(true)); // the runtime's threads are up
    settle();
    const auto before = test::threads_started();
    if (!before) GTEST_SKIP() << "sanitizer builds count no threads";
    // One hundred calls in all, so even a single extra thread per call would show clearly in the
    // count.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(run_row(app, immediate_row).value, Json(true));
        EXPECT_EQ(run_row(app, async_row).value, Json(true));
    }
    settle();
    EXPECT_EQ(*test::threads_started(), *before);
}

TEST_F(Dispatch, AnswersEveryCallExactlyOnceUnderLoad) {
    constexpr int threads = 4, per_thread = 100;
    // `Answers` holds a mutex and cannot be moved, and each collector keeps its address, so the
    // objects are allocated one by one and stay where they are.
    std::vector<std::unique_ptr<test::Answers>> answers(threads * per_thread);
    for (auto& a : answers) a = std::make_unique<test::Answers>();
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value because the loop goes on changing it while the threads already
        // run.
        callers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                // Each call has a slot of its own, for example 2 * 100 + 5 = 205 for call 5 of
                // thread 2, so a second answer cannot hide among those of another call.
                auto& a = *answers[t * per_thread + i];
                // The remainders by 2 and by 3 mix both commands with good and bad arguments: call
                // 0 is a bad `meeting_classification_hidden`, call 1 a good `get_meeting`, call 3
                // a bad `get_meeting`. The good text carries the keys `id` and `meetingId`
                // together, so one text serves both commands.
                const bool bad = i % 3 == 0;
                Call c = make_call(i % 2 ? "get_meeting" : "meeting_classification_hidden",
                                   bad ? std::string("{}") : std::string(R"({"id":"m","meetingId":"m"})"), "main",
                                   a.collect());
                dispatch(app, c);
            }
        });
    }
    // The callers are joined first, so every call has been handed over before the answers are
    // awaited and the application is left to settle.
    for (auto& t : callers) t.join();
    for (auto& a : answers) ASSERT_TRUE(a->wait_for(1));
    settle(); // every task of the application has ended: a stray second answer would be here
    for (auto& a : answers) EXPECT_EQ(a->size(), 1u);
}

} // namespace
} // namespace zel::app
