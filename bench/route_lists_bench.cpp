// The circuit list, the sequence list and the footprints on a generated database with 500
// sequences of 40 steps and 100 circuits, as the start-up migrations leave it (route indexes,
// statistics): our bodies next to bare sqlite3 calls running the list's statements on the same
// file. Each row prints both times and their ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/migrations.hpp"
#include "route_store/route_lists.hpp"
#include "route_store/sequence_views.hpp"
#include "support/fixtures/generated_topology.hpp"
#include "support/fixtures/route_tables.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = pm::test::fixtures;
using Clock = std::chrono::steady_clock;

const fs::path& route_db() {
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("pellmora-route-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path p = dir / "topology.db";
    fx::generated_topology(p);
    auto db = pm::sql::Database::open(p, {pm::sql::OpenMode::ReadWrite});
    for (const auto& t : {fx::kRouteCircuits, fx::kRouteCircuitItems, fx::kRouteSequences, fx::kRouteSequenceSteps})
      db.exec(t);
    db.exec("UPDATE harvest_resources SET profession = CASE resource_type WHEN 'fer' THEN 'Mineur' WHEN 'cuivre' THEN "
            "'Mineur' WHEN 'ble' THEN 'Paysan' WHEN 'orge' THEN 'Paysan' WHEN 'frene' THEN 'Bucheron' WHEN 'chene' "
            "THEN 'Bucheron' WHEN 'ortie' THEN 'Alchimiste' ELSE 'Pecheur' END");
    pm::sql::Transaction tx(db);
    fx::Lcg rng(7);
    const char* directions[] = {"top", "bottom", "left", "right"};
    auto seq = db.prepare("INSERT INTO sequences (id, sequence_id, name, is_default, user_id, created_at) VALUES (?1, "
                          "?2, ?3, ?4, ?5, '2024-05-01T10:00:00')");
    auto step = db.prepare("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction) VALUES (?1, ?2, "
                           "?3, ?4)");
    for (int s = 1; s <= 500; ++s) {
      const std::string id = "seq" + std::to_string(s);
      seq.reset();
      seq.bind(1, std::int64_t{s}).bind(2, id).bind(3, "Séquence " + id).bind(4, s % 5 == 0 ? 1 : 0);
      seq.bind(5, s % 5 == 0 ? std::optional<std::string>() : std::optional<std::string>("A"));
      seq.run();
      int map = 1 + rng.below(29'000);
      for (int k = 1; k <= 40; ++k) {
        step.reset();
        step.bind(1, std::int64_t{s}).bind(2, std::int64_t{map}).bind(3, k).bind(4, directions[rng.below(4)]);
        step.run();
        map = std::min(30'000, map + 1 + rng.below(3));
      }
    }
    auto circuit = db.prepare("INSERT INTO circuits (circuit_id, name, is_default, user_id) VALUES (?1, ?2, 0, 'A')");
    auto item = db.prepare("INSERT INTO circuit_items (circuit_id, sequence_id, item_order) VALUES (?1, ?2, ?3)");
    for (int c = 1; c <= 100; ++c) {
      const std::string id = "circuit" + std::to_string(c);
      circuit.reset();
      circuit.bind(1, id).bind(2, "Circuit " + id).run();
      for (int k = 1; k <= 5; ++k) {
        item.reset();
        item.bind(1, id).bind(2, "seq" + std::to_string(1 + rng.below(500))).bind(3, k).run();
      }
    }
    tx.commit();
    // As the application's start-up leaves the file: the route indexes and the statistics.
    if (auto r = pm::data::ensure_route_indexes(p); !r) throw std::runtime_error(r.error());
    return p;
  }();
  // Registered once the path exists, so it runs before the path goes away.
  static const bool cleaned_at_exit = std::atexit([] {
    std::error_code ignored;
    fs::remove_all(route_db().parent_path(), ignored);
  }) == 0;
  (void)cleaned_at_exit;
  return path;
}

std::int64_t bare_run(sqlite3* db, const std::vector<std::string>& statements) {
  std::int64_t sink = 0;
  for (const auto& sql : statements) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    if (sqlite3_bind_parameter_count(st) > 0) sqlite3_bind_text(st, 1, "A", -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0, n = sqlite3_column_count(st); i < n; ++i) {
        if (sqlite3_column_type(st, i) == SQLITE_INTEGER) sink += sqlite3_column_int64(st, i);
        else if (sqlite3_column_type(st, i) == SQLITE_TEXT) sink += sqlite3_column_bytes(st, i);
      }
    }
    sqlite3_finalize(st);
  }
  return sink;
}

template <class Ours>
void compare(benchmark::State& state, Ours ours, const std::vector<std::string>& statements) {
  auto db = pm::sql::Database::open(route_db(), {pm::sql::OpenMode::ReadWrite});
  double ours_s = 0, bare_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto result = ours(db);
    if (!result) state.SkipWithError(result.error().c_str());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(bare_run(db.handle(), statements));
    auto t2 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * ours_s / n;
  state.counters["bare_ms"] = 1000 * bare_s / n;
  state.counters["ratio"] = ours_s / bare_s;
}

const std::string kVisible = "(s.is_default = 1 OR (?1 IS NOT NULL AND (s.user_id = ?1 OR s.user_id IS NULL)))";
const std::string kView =
    "(SELECT map_id, cell_id, LOWER(resource_type) AS resource_type, profession FROM harvest_resources)";
const std::string kMembers = "FROM circuit_items ci JOIN sequences s ON s.sequence_id = ci.sequence_id AND " + kVisible;
const std::string kMemberSteps = kMembers + " JOIN sequence_steps ss ON ss.sequence_id = s.id";

void BM_RouteListCircuits(benchmark::State& state) {
  compare(state, [](pm::sql::Database& db) { return pm::route_store::list_circuits(db, "A"); },
          {"SELECT c.circuit_id, c.name, COUNT(ci.id), CAST(strftime('%s', c.created_at) AS INTEGER), c.blocks FROM "
           "circuits c LEFT JOIN circuit_items ci ON ci.circuit_id = c.circuit_id WHERE (c.is_default = 1 OR (?1 IS "
           "NOT NULL AND (c.user_id = ?1 OR c.user_id IS NULL))) GROUP BY c.circuit_id ORDER BY c.circuit_id DESC",
           "SELECT DISTINCT ci.circuit_id " + kMemberSteps + " JOIN " + kView +
               " v ON v.map_id = ss.map_id WHERE v.profession = 'Mineur'",
           "SELECT DISTINCT ci.circuit_id, hr.profession " + kMemberSteps +
               " JOIN harvest_resources hr ON hr.map_id = ss.map_id WHERE hr.profession IS NOT NULL",
           "SELECT DISTINCT ci.circuit_id, s.description " + kMembers + " WHERE s.description IS NOT NULL",
           "SELECT DISTINCT ci.circuit_id, v.resource_type " + kMemberSteps + " JOIN " + kView +
               " v ON v.map_id = ss.map_id ORDER BY ci.circuit_id, v.resource_type",
           "SELECT DISTINCT ci.circuit_id, s.id " + kMembers, "SELECT ci.circuit_id, s.id, ci.item_order " + kMembers});
}
BENCHMARK(BM_RouteListCircuits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RouteListSequences(benchmark::State& state) {
  compare(state, [](pm::sql::Database& db) { return pm::route_store::list_sequences(db, "A"); },
          {"SELECT s.id, s.sequence_id, s.name, COUNT(ss.step_order), s.is_default, s.description, "
           "CAST(strftime('%s', s.created_at) AS INTEGER), 0 FROM sequences s LEFT JOIN sequence_steps ss ON "
           "ss.sequence_id = s.id WHERE " +
               kVisible + " GROUP BY s.id ORDER BY s.is_default, s.sequence_id DESC, s.name",
           "SELECT dm.sequence_id, v.resource_type, COUNT(*) as count FROM (SELECT DISTINCT ss.sequence_id, ss.map_id "
           "FROM sequence_steps ss) dm JOIN " +
               kView + " v ON v.map_id = dm.map_id WHERE v.profession = 'Mineur' GROUP BY dm.sequence_id, "
                       "v.resource_type ORDER BY dm.sequence_id, count DESC",
           "SELECT DISTINCT dm.sequence_id, v.resource_type FROM (SELECT DISTINCT ss.sequence_id, ss.map_id FROM "
           "sequence_steps ss) dm JOIN " +
               kView + " v ON v.map_id = dm.map_id ORDER BY dm.sequence_id, v.resource_type",
           "SELECT DISTINCT ss.sequence_id FROM sequence_steps ss WHERE ss.map_id IN (SELECT map_id FROM "
           "seasonal_closed_maps)"});
}
BENCHMARK(BM_RouteListSequences)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RouteFootprints(benchmark::State& state) {
  compare(state, [](pm::sql::Database& db) { return pm::route_store::get_sequences_footprints(db, "A"); },
          {"SELECT s.sequence_id, s.id, ss.step_order, ss.direction, ss.actions, stp.pos_x, stp.pos_y, EXISTS (SELECT "
           "1 FROM game_map_references gmr WHERE gmr.map_id = ss.map_id), ss.map_id, (COALESCE(stp.pos_x <> 0 OR "
           "stp.pos_y <> 0, 1) OR EXISTS (SELECT 1 FROM game_edges oce JOIN game_maps ocn ON ocn.map_id = "
           "oce.to_map_id WHERE oce.from_map_id = ss.map_id AND oce.kind IN ('border', 'scripted_border') AND "
           "abs(ocn.pos_x) + abs(ocn.pos_y) = 1)), (SELECT gml.level FROM game_map_levels gml WHERE gml.map_id = "
           "ss.map_id) FROM sequences s JOIN sequence_steps ss ON ss.sequence_id = s.id LEFT JOIN game_maps stp ON "
           "stp.map_id = ss.map_id WHERE " +
               kVisible + " ORDER BY s.sequence_id, ss.step_order",
           "SELECT DISTINCT map_id FROM harvest_resources"});
}
BENCHMARK(BM_RouteFootprints)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
