// The meeting list and the meeting search over a generated store (100k meetings, 1M
// transcript segments), each beside the bare SQL it runs, so the cost of the store's own
// layer (binding, row mapping, JSON columns, merging hits) shows apart from SQLite's; and the
// same through the command path (arguments read, the body on the blocking pool, the answer
// written as JSON), as the interface calls them.
//
// The generated store is kept in the build tree (bench-cache/meetings) and reused by later runs.
#include "dispatch/support.hpp"
#include "lib/app_handle.hpp"
#include "storage/store.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using zel::storage::Conn;
using zel::storage::MeetingCursor;
using zel::storage::MeetingFilter;
using zel::storage::Store;

constexpr int MEETINGS = 100'000;
constexpr int SEGMENTS_PER_MEETING = 10;

bool complete(Store& s) {
    auto meetings = s.with_conn([](Conn& c) { return c.query_int("SELECT COUNT(*) FROM meetings").value_or(0); });
    auto segments =
        s.with_conn([](Conn& c) { return c.query_int("SELECT COUNT(*) FROM transcript_segments").value_or(0); });
    return meetings && segments && *meetings == MEETINGS && *segments == MEETINGS * SEGMENTS_PER_MEETING;
}

// Built once and kept: generation with every trigger in place takes a while.
std::shared_ptr<Store> generated_store() {
    static std::shared_ptr<Store> store = [] {
        const std::filesystem::path dir = std::filesystem::path(ZEL_BENCH_CACHE_DIR) / "meetings";
        {
            auto kept = Store::open(dir);
            if (kept && complete(**kept)) return *kept;
        }
        std::filesystem::remove_all(dir);
        auto opened = Store::open(dir);
        if (!opened) std::abort();
        auto s = *opened;
        auto filled = s->transaction([](Conn& c) {
            c.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)"
                   " INSERT INTO meetings (id, title, started_at_ms, notes, shared_notes, project_id)"
                   " SELECT printf('m%06d', i),"
                   "   'Reunião ' || (i % 977) || ' ' || CASE i % 5 WHEN 0 THEN 'planejamento' WHEN 1 THEN 'revisão'"
                   "     WHEN 2 THEN 'cliente' WHEN 3 THEN 'orçamento' ELSE 'status' END,"
                   "   1700000000000 + (i / 3) * 60000,"
                   "   'notas da reunião ' || i || ' sobre o projeto e o orçamento do trimestre',"
                   "   CASE WHEN i % 7 = 0 THEN 'combinado com o cliente' ELSE '' END,"
                   "   'p' || (i % 50)"
                   " FROM n;");
            c.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999999)"
                   " INSERT INTO transcript_segments (meeting_id, source, at_ms, text)"
                   " SELECT printf('m%06d', i / 10), 'them', (i % 10) * 5000,"
                   "   'falamos sobre o item ' || i || ' do cronograma de entregas'"
                   " FROM n;");
            c.exec("DELETE FROM sync_queue;");
        });
        if (!filled || !complete(*s)) std::abort();
        static_assert(MEETINGS * SEGMENTS_PER_MEETING == 1'000'000);
        return s;
    }();
    return store;
}

Store& generated() { return *generated_store(); }

// An application that manages the generated store, for calls through the dispatcher.
const zel::lib::AppHandle& app() {
    static const zel::lib::AppHandle handle = [] {
        zel::lib::AppHandle a;
        a.manage(generated_store());
        return a;
    }();
    return handle;
}

// One call through the dispatcher, waited for; its answer must be a success.
void call(benchmark::State& state, const char* name, const std::string& args, zel::lib::Json& answer) {
    auto out = zel::test::call(app(), name, args);
    if (!out.handled || !out.reply.ok) state.SkipWithError(name);
    answer = std::move(out.reply.value);
}

// ---- the meeting list ---------------------------------------------------------------------------

// Pages of 50 from the newest meeting on, following the returned cursor; `range(0)` pages
// are read per iteration, so a deep page costs what the first one does.
void BM_ListMeetings(benchmark::State& state) {
    auto& store = generated();
    MeetingFilter filter;
    if (state.range(1)) filter.query = "planejamento";
    for (auto _ : state) {
        std::optional<MeetingCursor> cursor;
        for (int page = 0; page < state.range(0); ++page) {
            auto result = store.list_meetings(cursor, filter, 50);
            if (!result) state.SkipWithError("list_meetings failed");
            benchmark::DoNotOptimize(result->items.data());
            cursor = result->next_cursor;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 50);
}
BENCHMARK(BM_ListMeetings)->Args({1, 0})->Args({100, 0})->Args({1, 1})->Args({100, 1})->Unit(benchmark::kMicrosecond);

// The same pages through the command `list_meetings`, the cursor read back from each answer.
void BM_ListMeetings_Command(benchmark::State& state) {
    const std::string filter = state.range(1) ? R"({"query":"planejamento"})" : "null";
    zel::lib::Json answer;
    for (auto _ : state) {
        std::string cursor = "null";
        for (int page = 0; page < state.range(0); ++page) {
            call(state, "list_meetings", R"({"limit":50,"filter":)" + filter + R"(,"cursor":)" + cursor + "}", answer);
            cursor = zel::json::write(answer["nextCursor"]);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 50);
}
BENCHMARK(BM_ListMeetings_Command)
    ->Args({1, 0})
    ->Args({100, 0})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime(); // the caller only waits: its own CPU time says nothing

// The same statement run by hand, reading only the cursor columns.
void BM_ListMeetings_BareSql(benchmark::State& state) {
    auto& store = generated();
    for (auto _ : state) {
        auto r = store.with_conn([&](Conn& c) {
            std::int64_t at = INT64_MAX;
            std::string id = "\xff";
            for (int page = 0; page < state.range(0); ++page) {
                auto st = c.prepare(std::string("SELECT id, title, started_at_ms, notes, enhanced_notes, enhanced_at_ms,"
                                                " attendees, calendar_event_id, project_id, meeting_type_id,"
                                                " present_people, shared_notes, group_id FROM meetings"
                                                " WHERE (started_at_ms, id) < (?, ?)") +
                                    (state.range(1) ? " AND title LIKE ? ESCAPE '\\'" : "") +
                                    " ORDER BY started_at_ms DESC, id DESC LIMIT ?");
                int i = 0;
                st.bind(++i, at).bind(++i, id);
                if (state.range(1)) st.bind(++i, "%planejamento%");
                st.bind(++i, 51);
                int n = 0;
                while (st.step() && n++ < 50) {
                    at = st.int64(2);
                    id = st.text(0);
                }
            }
            return id;
        });
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * 50);
}
BENCHMARK(BM_ListMeetings_BareSql)->Args({1, 0})->Args({100, 0})->Args({1, 1})->Args({100, 1})->Unit(benchmark::kMicrosecond);

// ---- the meeting search -------------------------------------------------------------------------

const char* const QUERIES[] = {"planejamento", "orcamento cliente", "cronograma 4242", "nada-disso"};

void BM_SearchMeetings(benchmark::State& state) {
    auto& store = generated();
    const std::string query = QUERIES[state.range(0)];
    state.SetLabel(query);
    for (auto _ : state) {
        auto hits = store.search_meetings(query, 20);
        if (!hits) state.SkipWithError("search_meetings failed");
        benchmark::DoNotOptimize(hits->data());
    }
}
BENCHMARK(BM_SearchMeetings)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// The command `search_meetings` through the dispatcher, as the palette asks it.
void BM_SearchMeetings_Command(benchmark::State& state) {
    const std::string query = QUERIES[state.range(0)];
    state.SetLabel(query);
    zel::lib::Json answer;
    for (auto _ : state) call(state, "search_meetings", R"({"limit":20,"query":")" + query + R"("})", answer);
}
BENCHMARK(BM_SearchMeetings_Command)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The four statements of the search, stepped without building hits, merging or snippets.
void BM_SearchMeetings_BareSql(benchmark::State& state) {
    auto& store = generated();
    static const std::vector<std::vector<std::string>> PATTERNS = {
        {"%planejamento%"}, {"%orcamento%", "%cliente%"}, {"%cronograma%", "%4242%"}, {"%nada-disso%"}};
    const auto& patterns = PATTERNS[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(QUERIES[state.range(0)]);
    auto conditions = [&](const std::string& column) {
        std::string out;
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            out += (i ? " AND sem_acento(" : "sem_acento(") + column + ") LIKE ? ESCAPE '\\'";
        }
        return out;
    };
    std::vector<std::string> sql;
    for (const char* column : {"title", "notes", "shared_notes"}) {
        sql.push_back(std::string("SELECT id, title, started_at_ms, project_id, ") + column + " FROM meetings WHERE " +
                      conditions(column) + " ORDER BY started_at_ms DESC LIMIT ?");
    }
    sql.push_back("SELECT m.id, m.title, m.started_at_ms, m.project_id, s.text FROM transcript_segments s"
                  " JOIN meetings m ON m.id = s.meeting_id WHERE " + conditions("s.text") +
                  " GROUP BY m.id ORDER BY m.started_at_ms DESC LIMIT ?");
    for (auto _ : state) {
        std::int64_t rows = 0;
        for (const auto& text : sql) {
            auto r = store.with_conn([&](Conn& c) {
                auto st = c.prepare(text);
                int i = 0;
                for (const auto& p : patterns) st.bind(++i, p);
                st.bind(++i, 20);
                std::int64_t n = 0;
                while (st.step()) ++n;
                return n;
            });
            rows += r ? *r : 0;
        }
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_SearchMeetings_BareSql)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
