// Statistics readers on the generated scale root (10,000 runs, 1,000,000 events, ~100,000
// combats) as u1, next to bare sqlite3_prepare_v2/step/column_* running the very statements our
// readers ran (captured from the connection) and reading every column. Ours keeps its warm
// connections between calls as the application does; the bare one keeps its one connection. The JSON text of the
// answer is part of ours (the list readers stream it from the rows; the others write their value). Beside each figure, the peak memory of one
// call (the largest page for the history and the id lists) next to the size of its answer. Also the run history with and without the session_id indexes that the
// read-write open adds to the bot's tables.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/write.hpp"
#include "data/sessions_db.hpp"
#include "sessions_gen/generate.hpp"
#include "stats/queries.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace pm;

// The scale root, built once per cache folder (seed 1) and reused by later runs.
const stdfs::path& scale_root() {
  static const stdfs::path root = [] {
    const char* tmp = std::getenv("TMPDIR");
    return gen::cached_root("scale", 1, stdfs::path(tmp && *tmp ? tmp : "/tmp") / "pellmora-bench-sessions");
  }();
  return root;
}

// A copy of the scale database, with the read-write open's indexes or without them.
stdfs::path scale_db(bool indexed) {
  const stdfs::path source = scale_root() / "sessions" / "sessions.db";
  const stdfs::path copy = scale_root() / (indexed ? "indexed" : "bare") / "sessions" / "sessions.db";
  if (!stdfs::exists(copy)) {
    stdfs::create_directories(copy.parent_path());
    stdfs::copy_file(source, copy);
  }
  // Idempotent: a copy made before an index was added gains it.
  if (indexed) (void)data::open_sessions_db_rw(copy);
  return copy;
}

// n runs spread over the 10,000 of the root.
std::vector<std::string> runs(int n) {
  std::vector<std::string> ids;
  for (int i = 0; i < n; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "r%05d", i * (9973 / n));
    ids.push_back(id);
  }
  return ids;
}

stats::PeriodQuery by(const char* group) {
  stats::PeriodQuery q;
  if (*group) q.group_by = group;
  return q;
}

// Captures the expanded text of every statement that steps on the connection.
struct Capture {
  std::vector<std::string> statements;
  stats::StatsEnv env() {
    stats::StatsEnv e;
    e.on_connection = [this](sql::Database& db) {
      sqlite3_trace_v2(
          db.handle(), SQLITE_TRACE_STMT,
          [](unsigned, void* self, void* stmt, void*) {
            char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
            if (text) static_cast<Capture*>(self)->statements.emplace_back(text);
            sqlite3_free(text);
            return 0;
          },
          this);
    };
    return e;
  }
};

// A reader's answer as the page gets it: the streamed text, or the value written compact.
Result<std::string> answer_text(Result<json::Text> r) {
  if (!r) return fail(r.error());
  return std::move(r->json);
}
Result<std::string> answer_text(const Result<json::Value>& r) {
  if (!r) return fail(r.error());
  return json::to_compact(*r);
}

using Body = std::function<Result<std::string>(const stats::StatsCall&)>;

struct Workload {
  const char* name;
  Body body;
};

const Workload kWorkloads[] = {
    {"history", [](const stats::StatsCall& c) { return answer_text(stats::session_history(c, {})); }},
    {"history_largest_page",
     [](const stats::StatsCall& c) { return answer_text(stats::session_history(c, {.limit = stats::kMaxRunsPerCall})); }},
    {"summary", [](const stats::StatsCall& c) { return answer_text(stats::session_summary(c, std::nullopt)); }},
    {"activity_100", [](const stats::StatsCall& c) { return answer_text(stats::sessions_activity(c, runs(100))); }},
    {"activity_1000", [](const stats::StatsCall& c) { return answer_text(stats::sessions_activity(c, runs(1000))); }},
    {"combats_100", [](const stats::StatsCall& c) { return answer_text(stats::sessions_combats(c, runs(100))); }},
    // The largest page of combats, for its peak memory.
    {"combats_1000", [](const stats::StatsCall& c) { return answer_text(stats::sessions_combats(c, runs(1000))); }},
    {"periods_day", [](const stats::StatsCall& c) { return answer_text(stats::aggregated_stats(c, by(""))); }},
    {"periods_week", [](const stats::StatsCall& c) { return answer_text(stats::aggregated_stats(c, by("week"))); }},
    {"periods_month", [](const stats::StatsCall& c) { return answer_text(stats::aggregated_stats(c, by("month"))); }},
    {"entity_figures", [](const stats::StatsCall& c) { return answer_text(stats::entity_figures(c)); }},
    {"harvest_totals", [](const stats::StatsCall& c) { return answer_text(stats::harvest_totals_by_resource(c, std::nullopt)); }},
};

// Runs the statements with the bare library: prepare, step, read every column by its type.
std::int64_t run_bare(sqlite3* db, const std::vector<std::string>& statements) {
  std::int64_t sink = 0;
  for (const auto& sql : statements) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: sink += sqlite3_column_int64(st, i); break;
          case SQLITE_FLOAT: sink += static_cast<std::int64_t>(sqlite3_column_double(st, i)); break;
          case SQLITE_TEXT: sink += sqlite3_column_bytes(st, i) + (sqlite3_column_text(st, i) != nullptr); break;
          default: break;
        }
      }
    }
    sqlite3_finalize(st);
  }
  return sink;
}

// One field of /proc/self/status in KiB (VmHWM, VmRSS); 0 when it cannot be read.
double status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtod(line.c_str() + field.size() + 1, nullptr);
  return 0;
}

// The growth of the resident set over one call and its JSON text, next to the text's size:
// freed heap is handed back first and the high-water mark reset ("5" in clear_refs). The call
// is a warm one, as the application's are: the connection it reuses and that connection's page
// cache stay between calls, so they are not the answer's.
void peak_memory(benchmark::State& state, const Workload& w, const stats::StatsCall& call) {
  (void)w.body(call);
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status_kib("VmRSS");
  std::size_t bytes = 0;
  {
    auto r = w.body(call);
    bytes = r ? r->size() : 0;
  }
  const double peak = status_kib("VmHWM") - before;
  state.counters["answer_mib"] = static_cast<double>(bytes) / 1048576.0;
  state.counters["peak_mib"] = std::max(0.0, peak) / 1024.0;
  state.counters["peak_per_answer"] = bytes ? std::max(0.0, peak) * 1024.0 / static_cast<double>(bytes) : 0;
}

void ours(benchmark::State& state, const Workload& w) {
  // Warm connections kept between calls, as the application's sessions.db state keeps them.
  const stats::StatsCall call{scale_db(true), "u1", {}, sql::ReaderPool::make()};
  peak_memory(state, w, call);
  std::size_t size = 0;
  for (auto _ : state) {
    auto r = w.body(call);
    if (!r) state.SkipWithError(r.error().c_str());
    size = r ? r->size() : 0;
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(size);
  // Ours next to bare on the same statements, in one run: the ratio of the best of five each.
  Capture capture;
  const stats::StatsCall traced{call.sessions_db, "u1", capture.env()};
  (void)w.body(traced);
  sqlite3* db = nullptr;
  sqlite3_open_v2(call.sessions_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  auto best = [](auto f) {
    double best_ms = 1e300;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      f();
      best_ms = std::min(best_ms, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best_ms;
  };
  const double ours_ms = best([&] {
    auto r = w.body(call);
    benchmark::DoNotOptimize(r);
  });
  const double bare_ms = best([&] { benchmark::DoNotOptimize(run_bare(db, capture.statements)); });
  sqlite3_close(db);
  state.counters["ours_ms"] = ours_ms;
  state.counters["bare_ms"] = bare_ms;
  state.counters["ratio"] = bare_ms > 0 ? ours_ms / bare_ms : 0;
}

// With PELLMORA_BENCH_STATEMENTS set to a folder, the statements of a figure go there as
// <figure>.json ({"db": …, "statements": […]}), for the peers of bench/peers.py to run.
void keep_statements(const Workload& w, const stdfs::path& db, const std::vector<std::string>& statements) {
  const char* folder = std::getenv("PELLMORA_BENCH_STATEMENTS");
  if (!folder || !*folder) return;
  stdfs::create_directories(folder);
  json::Value out(json::Value::value_t::object);
  out["db"] = db.string();
  out["statements"] = statements;
  std::ofstream(stdfs::path(folder) / (std::string("Stats_") + w.name + ".json")) << json::to_compact(out);
}

// The same statements with the bare library.
void bare(benchmark::State& state, const Workload& w) {
  Capture capture;
  const stats::StatsCall call{scale_db(true), "u1", capture.env()};
  (void)w.body(call);
  keep_statements(w, call.sessions_db, capture.statements);
  sqlite3* db = nullptr;
  sqlite3_open_v2(call.sessions_db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::int64_t sink = 0;
  for (auto _ : state) {
    sink += run_bare(db, capture.statements);
  }
  benchmark::DoNotOptimize(sink);
  sqlite3_close(db);
  state.counters["statements"] = static_cast<double>(capture.statements.size());
}

// History of one route source file (about 165 runs of u1) on the copy without and the copy
// with the indexes: without them each run's sums over session_events scan the whole table.
// (SQLite evaluates the select list of every matching run before it sorts and limits, so the
// scan count follows the runs that match, not the limit.)
void history_index(benchmark::State& state, bool indexed) {
  const stats::StatsCall call{scale_db(indexed), "u1", {}};
  for (auto _ : state) benchmark::DoNotOptimize(stats::session_history(call, {.source_file = "route_7.json"}).ok());
}

int register_all = [] {
  for (const auto& w : kWorkloads) {
    benchmark::RegisterBenchmark((std::string("Stats/") + w.name + "/ours").c_str(), ours, w)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Stats/") + w.name + "/baseline").c_str(), bare, w)->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Stats/history_one_source_file/without_indexes", history_index, false)
      ->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("Stats/history_one_source_file/with_indexes", history_index, true)->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
