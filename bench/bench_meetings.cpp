// The meeting operations of the store as the catalogue grows (10k, 100k and, with
// ZEL_BENCH_LARGE=1, 1M meetings with 10 transcript segments each), each beside the bare
// SQL it runs on a plain connection, the two taking turns within one benchmark
// (alternate.hpp), so the cost of the store's own layer (binding, row mapping, merging hits,
// snippets) shows apart from SQLite's; the list and the search also through the command path
// (arguments read, the body on the blocking pool, the answer written as JSON), as the
// interface calls them.
#include "alternate.hpp"
#include "generated_store.hpp"
#include "latencies.hpp"

#include "dispatch/support.hpp"
#include "meetings/commands.hpp"
#include "lib/app_handle.hpp"

#include "storage/meeting_index.hpp"
#include "storage/meeting_rows.hpp"
#include "storage/text.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

// The rows this benchmark calls: those of the modules it links.
namespace zel::test {
const lib::CommandIndex& command_rows() { return gathered_once({&meetings::add_commands}); }
} // namespace zel::test

namespace {

using namespace zel;
using namespace zel::bench;
using storage::Conn;
using storage::MeetingCursor;
using storage::MeetingFilter;
using storage::Store;

storage::Store& store_of(const benchmark::State& state) {
    return opened("meetings", static_cast<int>(state.range(0)));
}

RawConnection& raw_of(const benchmark::State& state) {
    static std::map<std::int64_t, std::unique_ptr<RawConnection>> raws;
    static std::mutex m;
    const auto dir = generated("meetings", static_cast<int>(state.range(0)));
    std::lock_guard lock(m);
    auto& r = raws[state.range(0)];
    if (!r) r = std::make_unique<RawConnection>(dir / "zel.db");
    return *r;
}

// An application holding the generated store of that size, for calls through the dispatcher.
const lib::AppHandle& app_of(const benchmark::State& state) {
    static std::map<std::int64_t, lib::AppHandle> apps;
    static std::mutex m;
    auto store = shared_store("meetings", static_cast<int>(state.range(0)));
    std::lock_guard lock(m);
    auto it = apps.find(state.range(0));
    if (it == apps.end()) {
        it = apps.emplace(state.range(0), lib::AppHandle::create()).first;
        it->second.manage(std::move(store));
    }
    return it->second;
}

// One call through the dispatcher, waited for; its answer must be a success.
lib::Json call(benchmark::State& state, const lib::AppHandle& app, const char* name, const std::string& args) {
    auto out = test::call(app, name, args);
    if (!out.handled || !out.reply.ok) state.SkipWithError(name);
    return std::move(out.reply.value);
}

// ---- the meeting search -------------------------------------------------------------------------

struct SearchCase {
    const char* label;
    const char* query;
};
// A very common word, two common words, a rare word (five meetings have it), a word no
// meeting has, and short words, which the index finds through its trigram list (one common,
// one found nowhere, one rare, and one character).
constexpr SearchCase SEARCHES[] = {
    {"common", "orcamento"}, {"two words", "reunião CLIENTE"}, {"rare", RARE_WORD},
    {"no hit", "xyzzy"},     {"short", "de"},                  {"short no hit", "zq"},
    {"short rare", "99"},    {"one character", "z"},
};

// The command `search_meetings` through the dispatcher, as the palette asks it.
void BM_SearchMeetings_Command(benchmark::State& state) {
    const auto& app = app_of(state);
    const auto& c = SEARCHES[state.range(1)];
    state.SetLabel(c.label);
    const std::string args = R"({"limit":12,"query":)" + json::write(lib::Json(c.query)) + "}";
    std::size_t hits = 0;
    for (auto _ : state) hits = call(state, app, "search_meetings", args).size();
    state.counters["hits"] = static_cast<double>(hits);
}

// The four statements of the search as the text of the Part writes them (LIKE over every
// row), stepped without building hits, merging or snippets.
void BM_SearchMeetings_LikeSql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const auto& c = SEARCHES[state.range(1)];
    state.SetLabel(c.label);
    const auto words = storage::search_terms(c.query);
    const auto patterns = storage::like_patterns(words);
    auto conditions = [&](const std::string& column) {
        auto list = storage::like_conditions(column, words.size());
        std::string out;
        for (std::size_t i = 0; i < list.size(); ++i) out += (i ? " AND " : "") + list[i];
        return out;
    };
    std::vector<std::string> sql;
    for (const char* column : {"title", "notes", "shared_notes"}) {
        sql.push_back(std::string("SELECT id, title, started_at_ms, project_id, ") + column + " FROM meetings WHERE " +
                      conditions(column) + " ORDER BY started_at_ms DESC LIMIT ?");
    }
    sql.push_back("SELECT m.id, m.title, m.started_at_ms, m.project_id, s.text FROM transcript_segments s"
                  " JOIN meetings m ON m.id = s.meeting_id WHERE " +
                  conditions("s.text") + " GROUP BY m.id ORDER BY m.started_at_ms DESC LIMIT ?");
    for (auto _ : state) {
        std::int64_t rows = 0;
        for (const auto& text : sql) {
            auto st = raw.conn().prepare(text);
            int i = 0;
            for (const auto& p : patterns) st.bind(++i, p);
            st.bind(++i, 12);
            while (st.step()) ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}

// The search beside the statements the store runs for it (the look-up of short words in the
// trigram list, the walks of the index, or the plain statement when the index cannot
// narrow), stepped with the same early stop, without building hits, merging or snippets.
void BM_SearchMeetings(benchmark::State& state) {
    auto& store = store_of(state);
    auto& raw = raw_of(state);
    const auto& c = SEARCHES[state.range(1)];
    state.SetLabel(c.label);
    const auto words = storage::search_terms(c.query);
    const auto patterns = storage::like_patterns(words);
    std::vector<std::string> literals;
    for (const auto& w : storage::query_words(c.query)) literals.push_back(storage::lower_unaccented(w));
    struct Key {
        std::int64_t started_at_ms;
        std::string id;
    };
    auto walk = [&](storage::Statement& st, const std::string& match, bool per_meeting) {
        st.bind(1, match);
        for (std::size_t i = 0; i < patterns.size(); ++i) st.bind(static_cast<int>(i) + 2, patterns[i]);
        storage::meeting_index::NewestFirst<Key> top(12);
        std::set<std::string> seen;
        while (st.step()) {
            if (top.done_before(st.int64(0))) break;
            if (st.int64(6) == 0) continue;
            Key k{st.int64(3), st.text(1)};
            if (!per_meeting || seen.insert(k.id).second) top.add(std::move(k));
        }
        return top.take().size();
    };
    auto scan = [&](const std::string& sql) {
        auto st = raw.conn().prepare(sql);
        int i = 0;
        for (const auto& p : patterns) st.bind(++i, p);
        st.bind(++i, 12);
        std::size_t n = 0;
        while (st.step()) ++n;
        return n;
    };
    auto conditions = [&](const std::string& column) {
        auto list = storage::like_conditions(column, words.size());
        std::string out;
        for (std::size_t i = 0; i < list.size(); ++i) out += (i ? " AND " : "") + list[i];
        return out;
    };
    auto bare = [&]() -> std::size_t {
        std::size_t rows = 0;
        const auto short_words = storage::meeting_index::short_words(raw.conn(), literals);
        if (short_words.absent) return rows;
        for (auto [column, folded] : {std::pair{"title", "title_folded"}, std::pair{"notes", "notes_folded"},
                                      std::pair{"shared_notes", "shared_folded"}}) {
            if (auto match = storage::meeting_index::trigram_match(literals, folded, short_words)) {
                auto st = raw.conn().prepare(storage::meeting_index::meeting_walk_sql(column, words.size()));
                rows += walk(st, *match, false);
            } else {
                rows += scan(std::string("SELECT id, title, started_at_ms, project_id, ") + column +
                             " FROM meetings WHERE " + conditions(column) + " ORDER BY started_at_ms DESC, id DESC LIMIT ?");
            }
        }
        if (auto match = storage::meeting_index::trigram_match(literals, "", short_words)) {
            auto st = raw.conn().prepare(storage::meeting_index::segment_walk_sql(words.size()));
            rows += walk(st, *match, true);
        } else {
            rows += scan("SELECT id, title, started_at_ms, project_id, t FROM (SELECT m.id, m.title, m.started_at_ms,"
                         " m.project_id, (SELECT s.text FROM transcript_segments s WHERE s.meeting_id = m.id AND " +
                         conditions("s.text") + " LIMIT 1) AS t FROM meetings m ORDER BY m.started_at_ms DESC, m.id DESC)"
                         " WHERE t IS NOT NULL LIMIT ?");
        }
        return rows;
    };
    alternate(
        state,
        [&]() -> std::size_t {
            auto r = store.search_meetings(c.query, 12);
            if (!r) state.SkipWithError("search_meetings failed");
            return r ? r->size() : 0;
        },
        bare);
}

void search_args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) {
        for (int q = 0; q < static_cast<int>(std::size(SEARCHES)); ++q) b->Args({n, q});
    }
}

BENCHMARK(BM_SearchMeetings)->Apply(search_args)->Unit(benchmark::kMillisecond)->MinTime(0.5);
// The caller only waits for the blocking pool: its own CPU time says nothing.
BENCHMARK(BM_SearchMeetings_Command)->Apply(search_args)->Unit(benchmark::kMillisecond)->MinTime(0.2)->UseRealTime();
BENCHMARK(BM_SearchMeetings_LikeSql)->Apply(search_args)->Unit(benchmark::kMillisecond)->MinTime(0.2);

// ---- the meeting list -----------------------------------------------------------------------------

struct ListCase {
    const char* label;
    MeetingFilter filter;
};

const std::vector<ListCase>& list_cases() {
    static const std::vector<ListCase> cases = [] {
        std::vector<ListCase> out;
        MeetingFilter f;
        out.push_back({"no filter", f});
        f = {};
        f.project_id = "p-few";
        out.push_back({"project, few hits", f});
        f = {};
        f.group_id = "g-none";
        out.push_back({"group, no hit", f});
        f = {};
        f.meeting_type_id = "t-few";
        out.push_back({"type, few hits", f});
        f = {};
        f.query = "xyzzy";
        out.push_back({"title, no hit", f});
        f = {};
        f.query = "Reunião termo12";
        out.push_back({"title, two words", f});
        f = {};
        f.query = RARE_WORD;
        out.push_back({"title, rare word", f});
        f = {};
        f.project_id = "p7";
        f.ungrouped = true;
        out.push_back({"project ungrouped (tree)", f});
        f = {};
        f.orphan = true;
        out.push_back({"orphan (tree)", f});
        return out;
    }();
    return cases;
}

// The same first page through the command `list_meetings`.
void BM_ListMeetings_Command(benchmark::State& state) {
    const auto& app = app_of(state);
    const auto& c = list_cases()[static_cast<std::size_t>(state.range(1))];
    state.SetLabel(c.label);
    const std::string args = R"({"limit":25,"filter":)" + json::write(json::to_value(c.filter)) + "}";
    std::size_t items = 0;
    for (auto _ : state) items = call(state, app, "list_meetings", args)["items"].size();
    state.counters["items"] = static_cast<double>(items);
}

// The first page of 25, as the meetings tree asks for it, beside the statements the list runs
// on a plain connection, reading the keyset columns only: the plain statement, or for title
// words the look-ups that choose their trigrams and the walk of the title index with the same
// early stop.
void BM_ListMeetings(benchmark::State& state) {
    auto& store = store_of(state);
    auto& raw = raw_of(state);
    const auto& c = list_cases()[static_cast<std::size_t>(state.range(1))];
    state.SetLabel(c.label);
    std::vector<std::string> conditions;
    std::vector<storage::Value> params;
    const auto& f = c.filter;
    const auto words = f.query ? storage::query_words(*f.query) : std::vector<std::string>{};
    // The store looks its title words up in the title index (the trigrams that narrow the
    // newest titles most), unless a project, type or group narrows the list already.
    const bool by_title = !words.empty() && !f.project_id && !f.meeting_type_id && !f.group_id;
    auto title_match = [&]() -> std::optional<std::string> {
        if (!by_title) return std::nullopt;
        const auto short_words = storage::meeting_index::short_words(raw.conn(), words);
        return storage::meeting_index::narrow_title_match(raw.conn(), words, short_words);
    };
    const auto match = title_match();
    if (f.project_id) conditions.push_back("project_id = ?"), params.emplace_back(*f.project_id);
    if (f.orphan) conditions.emplace_back(storage::ORPHAN_CONDITION);
    if (f.meeting_type_id) conditions.push_back("meeting_type_id = ?"), params.emplace_back(*f.meeting_type_id);
    if (f.group_id) conditions.push_back("group_id = ?"), params.emplace_back(*f.group_id);
    if (f.ungrouped) conditions.emplace_back(storage::UNGROUPED_CONDITION);
    for (const auto& word : words) {
        conditions.emplace_back(match ? "m.title LIKE ? ESCAPE '\\'" : "title LIKE ? ESCAPE '\\'");
        params.emplace_back("%" + storage::escape_like(word) + "%");
    }
    std::string sql;
    if (match) {
        std::string passed = "1";
        for (const auto& cond : conditions) passed += " AND " + cond;
        sql = "SELECT f.rowid, m.started_at_ms, m.id, (" + passed +
              ") FROM search_meeting_text f CROSS JOIN search_meeting_keys k CROSS JOIN meetings m"
              " WHERE search_meeting_text MATCH :match AND k.sort_key = f.rowid AND m.id = k.meeting_id"
              " ORDER BY f.rowid DESC";
    } else {
        sql = "SELECT " + std::string(storage::MEETING_COLUMNS) + " FROM meetings";
        for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : " WHERE ") + conditions[i];
        sql += " ORDER BY started_at_ms DESC, id DESC LIMIT 26";
    }
    struct Key {
        std::int64_t started_at_ms;
        std::string id;
    };
    auto bare = [&]() -> std::size_t {
        auto st = raw.conn().prepare(sql);
        int i = 0;
        for (const auto& p : params) st.bind(++i, p);
        std::size_t rows = 0;
        if (match) {
            st.bind(":match", *title_match());
            storage::meeting_index::NewestFirst<Key> top(26);
            while (st.step()) {
                if (top.done_before(st.int64(0))) break;
                if (st.int64(3) != 0) top.add({st.int64(1), st.text(2)});
            }
            rows = top.take().size();
        } else {
            while (st.step()) ++rows;
        }
        return rows;
    };
    alternate(
        state,
        [&]() -> std::size_t {
            auto r = store.list_meetings(std::nullopt, c.filter, 25);
            if (!r) state.SkipWithError("list_meetings failed");
            return r ? r->items.size() : 0;
        },
        bare);
}

void list_args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) {
        for (int q = 0; q < static_cast<int>(list_cases().size()); ++q) b->Args({n, q});
    }
}

BENCHMARK(BM_ListMeetings)->Apply(list_args)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_ListMeetings_Command)->Apply(list_args)->Unit(benchmark::kMicrosecond)->MinTime(0.2)->UseRealTime();

// ---- the folder counts ----------------------------------------------------------------------------

void BM_MeetingCounts(benchmark::State& state) {
    auto& store = store_of(state);
    for (auto _ : state) {
        auto r = store.meeting_counts();
        if (!r) state.SkipWithError("meeting_counts failed");
        benchmark::DoNotOptimize(r->orphan);
    }
}

// The three counting statements of the Part, over every meeting.
void BM_MeetingCounts_CountingSql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const std::string statements[] = {
        "SELECT m.project_id, COUNT(*) FROM meetings m JOIN projects p ON p.id = m.project_id GROUP BY m.project_id",
        "SELECT m.group_id, COUNT(*) FROM meetings m JOIN meeting_groups g ON g.id = m.group_id GROUP BY m.group_id",
        "SELECT COUNT(*) FROM meetings WHERE " + std::string(storage::ORPHAN_CONDITION),
    };
    for (auto _ : state) {
        std::int64_t rows = 0;
        for (const auto& text : statements) {
            auto st = raw.conn().prepare(text);
            while (st.step()) ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}

void size_args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) b->Args({n});
}

// The statements the store runs: the tallies per (project, group) pair.
void BM_MeetingCounts_TallySql(benchmark::State& state) {
    auto& raw = raw_of(state);
    const std::string statements[] = {
        "SELECT t.project_id, SUM(t.meetings) FROM meeting_tallies t JOIN projects p ON p.id = t.project_id"
        " GROUP BY t.project_id",
        "SELECT t.group_id, SUM(t.meetings) FROM meeting_tallies t JOIN meeting_groups g ON g.id = t.group_id"
        " GROUP BY t.group_id",
        "SELECT COALESCE(SUM(meetings), 0) FROM meeting_tallies WHERE " + std::string(storage::ORPHAN_CONDITION),
    };
    for (auto _ : state) {
        std::int64_t rows = 0;
        for (const auto& text : statements) {
            auto st = raw.conn().prepare(text);
            while (st.step()) ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}

BENCHMARK(BM_MeetingCounts)->Apply(size_args)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_MeetingCounts_TallySql)->Apply(size_args)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_MeetingCounts_CountingSql)->Apply(size_args)->Unit(benchmark::kMicrosecond)->MinTime(0.2);

// ---- a recording's segment inserts while the palette searches -----------------------------------

// Appends segments to one meeting as a recording does, one every 2 ms, and reports the
// latency of each append (p50, p99, max). Meanwhile, by `range(1)`: nothing (0); another
// thread runs the palette's meeting searches back to back (1); another thread holds long
// reads, each a walk over every transcript segment in one read transaction, as a search
// the index cannot serve does (2). The appended segments are removed afterwards.
//
// `range(2)` 1 is the baseline: a store of its own on the same file whose writer
// checkpoints the write-ahead log inside the commit that crosses 1000 pages, as SQLite does
// by default, instead of leaving it to the store's checkpointing thread.
void BM_AppendSegmentLatency(benchmark::State& state) {
    const auto mode = state.range(1);
    const bool in_commit = state.range(2) == 1;
    std::shared_ptr<Store> own;
    if (in_commit) {
        auto opened_here = Store::open(generated("meetings", static_cast<int>(state.range(0))));
        if (!opened_here) return state.SkipWithError("open failed");
        own = *opened_here;
        (void)own->with_conn([](Conn& c) { sqlite3_wal_autocheckpoint(c.handle(), 1000); });
    }
    auto& store = in_commit ? *own : store_of(state);
    state.SetLabel(std::string(mode == 0 ? "idle" : mode == 1 ? "searches in parallel" : "long reads in parallel") +
                   (in_commit ? ", checkpoints in the commit" : ""));
    const std::string meeting = "m0000001";
    std::atomic<bool> stop{false};
    std::atomic<std::int64_t> searches{0};
    std::thread searcher;
    if (mode == 1) {
        searcher = std::thread([&] {
            const char* queries[] = {"orcamento cliente", "termo42", "xyzzy", "reunião"};
            for (int i = 0; !stop.load(); ++i) {
                auto r = store.search_meetings(queries[i % 4], 12);
                benchmark::DoNotOptimize(r);
                searches.fetch_add(1);
            }
        });
    } else if (mode == 2) {
        searcher = std::thread([&] {
            while (!stop.load()) {
                auto r = store.read([&](Conn& c) {
                    auto st = c.query("SELECT sem_acento(text) LIKE '%zq%' FROM transcript_segments");
                    std::int64_t rows = 0;
                    while (st.step() && (++rows % 4096 != 0 || !stop.load())) {
                    }
                    return rows;
                });
                benchmark::DoNotOptimize(r);
                searches.fetch_add(1);
            }
        });
    }
    if (searcher.joinable()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Latencies latencies;
    std::int64_t at = 1'000'000;
    for (auto _ : state) {
        {
            auto timed = latencies.start();
            auto r = store.append_segment(meeting, domain::SpeakerSource::Them, at++, "um segmento novo da gravação",
                                          std::nullopt);
            if (!r) state.SkipWithError("append_segment failed");
        }
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
    }
    stop = true;
    if (searcher.joinable()) searcher.join();
    (void)store.with_conn([&](Conn& c) {
        c.run("DELETE FROM transcript_segments WHERE meeting_id = ?1 AND at_ms >= 1000000", meeting);
    });
    latencies.report(state);
    state.counters["searches"] = static_cast<double>(searches.load());
}

void latency_args(benchmark::internal::Benchmark* b) {
    for (int n : sizes()) {
        if (n < 100'000) continue;
        for (int in_commit = 0; in_commit < 2; ++in_commit) {
            for (int mode = 0; mode < 3; ++mode) b->Args({n, mode, in_commit});
        }
    }
}

BENCHMARK(BM_AppendSegmentLatency)->Apply(latency_args)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace
