// The worlds catalogue, the level doors, the dungeon catalogue and the transport network on a generated reference database: our bodies next
// to bare sqlite3_prepare_v2 / sqlite3_step / sqlite3_column_* running the same statements (for the
// worlds catalogue, its plain per-world statement); ours includes the JSON text of the answer, whose
// cost is also shown apart (json_ms). Each row prints both times and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/answer.hpp"
#include "support/fixtures/generated_topology.hpp"
#include "world/dungeons.hpp"
#include "world/game_texts.hpp"
#include "world/items.hpp"
#include "world/level_doors.hpp"
#include "world/transport.hpp"
#include "world/worlds.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path& generated_db() {
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("pellmora-world-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path p = dir / "topology.db";
    pm::test::fixtures::generated_topology(p);
    return p;
  }();
  // Registered once the path exists, so it runs before the path goes away.
  static const bool cleaned_at_exit = std::atexit([] {
    std::error_code ignored;
    fs::remove_all(generated_db().parent_path(), ignored);
  }) == 0;
  (void)cleaned_at_exit;
  return path;
}

// Every row of every statement read with the bare API, all columns by their storage class.
std::int64_t bare_run(sqlite3* db, const std::vector<std::string>& statements, std::int64_t param) {
  std::int64_t sink = 0;
  for (const auto& sql : statements) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_int64(st, 1, param);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER: sink += sqlite3_column_int64(st, i); break;
          case SQLITE_TEXT: sink += sqlite3_column_bytes(st, i); (void)sqlite3_column_text(st, i); break;
          default: break;
        }
      }
    }
    sqlite3_finalize(st);
  }
  return sink;
}

template <class Ours, class Bare, class Json>
void compare(benchmark::State& state, Ours ours, Bare bare, Json json) {
  double ours_s = 0, bare_s = 0, json_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto result = ours();
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(bare());
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(json(result));
    auto t3 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t2 - t1).count();
    json_s += std::chrono::duration<double>(t3 - t2).count();
  }
  // The answer's JSON text is part of ours: the page gets text, not values.
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * (ours_s + json_s) / n;
  state.counters["bare_ms"] = 1000 * bare_s / n;
  state.counters["ratio"] = (ours_s + json_s) / bare_s;
  state.counters["json_ms"] = 1000 * json_s / n;
}

// The statements a body runs on `db` (schema probes left out), as SQLite saw them: their own
// text, or with every parameter written in (`expanded`).
template <class Body>
std::vector<std::string> statements_of(pm::sql::Database& db, Body body, bool expanded = false) {
  struct Seen {
    bool expanded;
    std::vector<std::string> texts;
  } seen{expanded, {}};
  sqlite3_trace_v2(
      db.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* stmt, void*) {
        auto* seen = static_cast<Seen*>(out);
        auto* st = static_cast<sqlite3_stmt*>(stmt);
        char* full = seen->expanded ? sqlite3_expanded_sql(st) : nullptr;
        const std::string text = full ? full : sqlite3_sql(st);
        sqlite3_free(full);
        if (text.find("sqlite_master") == std::string::npos && text.find("pragma_") == std::string::npos &&
            text.find("LIMIT 0") == std::string::npos)
          seen->texts.push_back(text);
        return 0;
      },
      &seen);
  (void)body();
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  return seen.texts;
}

void BM_WorldsRefdata(benchmark::State& state) {
  auto db = pm::sql::Database::open(generated_db(), {pm::sql::OpenMode::ReadWrite});
  // The yardstick: the plain statement, whose sub-queries read the shown-position view and the
  // harvest rows again for every world, run bare.
  const std::string per_world = *pm::world::worlds_refdata_sql(db, pm::world::WorldsPass::PerWorld);
  compare(
      state, [&] { return pm::world::list_worlds_refdata(db); }, [&] { return bare_run(db.handle(), {per_world}, 0); },
      [](auto& r) { return pm::app::to_answer(std::move(r)).json.size(); });
  // Part of "ours": the probes and the fauna condition's seasonal query that build the statement.
  const auto t0 = Clock::now();
  benchmark::DoNotOptimize(pm::world::worlds_refdata_sql(db));
  state.counters["statement_build_ms"] = 1000 * std::chrono::duration<double>(Clock::now() - t0).count();
}
BENCHMARK(BM_WorldsRefdata)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LevelDoors(benchmark::State& state) {
  auto db = pm::sql::Database::open(generated_db(), {pm::sql::OpenMode::ReadWrite});
  // The statements the body runs, the monster lookup of the listed maps included, as SQLite
  // expanded them.
  const auto statements = statements_of(db, [&] { return pm::world::list_level_doors(db, 1); }, true);
  compare(
      state, [&] { return pm::world::list_level_doors(db, 1); }, [&] { return bare_run(db.handle(), statements, 1); },
      [](auto& r) { return pm::app::to_answer(std::move(r)).json.size(); });
  state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_LevelDoors)->Unit(benchmark::kMillisecond)->Iterations(5);


void BM_Dungeons(benchmark::State& state) {
  auto db = pm::sql::Database::open(generated_db(), {pm::sql::OpenMode::ReadWrite});
  const auto statements = statements_of(db, [&] { return pm::world::list_dungeons(db); });
  compare(
      state, [&] { return pm::world::list_dungeons(db); }, [&] { return bare_run(db.handle(), statements, 0); },
      [](auto& r) { return pm::app::to_answer(std::move(r)).json.size(); });
  state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_Dungeons)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TransportNetwork(benchmark::State& state) {
  auto db = pm::sql::Database::open(generated_db(), {pm::sql::OpenMode::ReadWrite});
  const auto statements = statements_of(db, [&] { return pm::world::get_transport_network(db, 1); });
  compare(
      state, [&] { return pm::world::get_transport_network(db, 1); },
      [&] { return bare_run(db.handle(), statements, 1); },
      [](auto& r) { return pm::app::to_answer(std::move(r)).json.size(); });
}
BENCHMARK(BM_TransportNetwork)->Unit(benchmark::kMillisecond)->Iterations(20);

// The game's texts of 20,000 ids in five languages, against the same batched statements (as
// SQLite expanded them) read bare.
void BM_GameTexts(benchmark::State& state) {
  const fs::path file = generated_db().parent_path() / "texts.db";
  if (!fs::exists(file)) {
    auto w = pm::sql::Database::open(file, {pm::sql::OpenMode::ReadWriteCreate});
    w.exec("CREATE TABLE game_texts (text_id INTEGER PRIMARY KEY, fr TEXT, en TEXT, es TEXT, de TEXT, pt TEXT)");
    w.exec("BEGIN");
    auto ins = w.prepare("INSERT INTO game_texts VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int id = 1; id <= 40'000; ++id) {
      ins.reset();
      ins.bind(1, static_cast<std::int64_t>(id));
      for (int lang = 0; lang < 5; ++lang) ins.bind(2 + lang, "Texte n°" + std::to_string(id) + " « é » " + std::to_string(lang));
      ins.step();
    }
    w.exec("COMMIT");
  }
  auto db = pm::sql::Database::open(file, {pm::sql::OpenMode::ReadOnly});
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 20'000; ++i) ids.push_back(1 + 2 * i);
  std::vector<std::string> statements;
  sqlite3_trace_v2(
      db.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* stmt, void*) {
        char* text = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
        if (text) static_cast<std::vector<std::string>*>(out)->emplace_back(text);
        sqlite3_free(text);
        return 0;
      },
      &statements);
  (void)pm::world::list_game_texts(db, ids);
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  compare(
      state, [&] { return pm::world::list_game_texts(db, ids); }, [&] { return bare_run(db.handle(), statements, 0); },
      [](auto& r) { return pm::app::to_answer(std::move(r)).json.size(); });
  state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_GameTexts)->Unit(benchmark::kMillisecond)->Iterations(10);

// The reference records of 10,000 items (60 types, icons with characters to escape), against the
// same batched statements (as SQLite expanded them) read bare.
void BM_ItemsRefdata(benchmark::State& state) {
  const fs::path file = generated_db().parent_path() / "items.db";
  if (!fs::exists(file)) {
    auto w = pm::sql::Database::open(file, {pm::sql::OpenMode::ReadWriteCreate});
    w.exec("CREATE TABLE item_types (type_id INTEGER PRIMARY KEY, category_id INTEGER NOT NULL, name_id INTEGER);"
           "CREATE TABLE items (item_id INTEGER PRIMARY KEY, type_id INTEGER NOT NULL, level INTEGER NOT NULL, "
           "job_id INTEGER, icon TEXT, name_id INTEGER)");
    w.exec("BEGIN");
    auto type = w.prepare("INSERT INTO item_types VALUES (?1, ?2, ?3)");
    for (int t = 1; t <= 60; ++t) {
      type.reset();
      type.bind(1, static_cast<std::int64_t>(t)).bind(2, static_cast<std::int64_t>(t % 7));
      if (t % 5) type.bind(3, static_cast<std::int64_t>(900 + t));
      else type.bind(3, nullptr);
      type.step();
    }
    auto item = w.prepare("INSERT INTO items VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (int i = 1; i <= 20'000; ++i) {
      item.reset();
      item.bind(1, static_cast<std::int64_t>(i)).bind(2, static_cast<std::int64_t>(1 + i % 60));
      item.bind(3, static_cast<std::int64_t>(1 + i % 200));
      if (i % 3 == 0) item.bind(4, static_cast<std::int64_t>(i % 20));
      else item.bind(4, nullptr);
      if (i % 4) item.bind(5, "icône_" + std::to_string(i) + "\"q\".png");
      else item.bind(5, nullptr);
      if (i % 6) item.bind(6, static_cast<std::int64_t>(5000 + i));
      else item.bind(6, nullptr);
      item.step();
    }
    w.exec("COMMIT");
  }
  auto db = pm::sql::Database::open(file, {pm::sql::OpenMode::ReadOnly});
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 10'000; ++i) ids.push_back(1 + 2 * i);
  const auto statements = statements_of(db, [&] { return pm::world::list_items_refdata(db, ids); }, true);
  compare(
      state, [&] { return pm::world::list_items_refdata(db, ids); }, [&] { return bare_run(db.handle(), statements, 0); },
      [](auto& r) { return pm::app::to_answer(std::move(r)).json.size(); });
  state.counters["statements"] = static_cast<double>(statements.size());
}
BENCHMARK(BM_ItemsRefdata)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
