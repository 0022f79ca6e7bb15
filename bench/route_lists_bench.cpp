// The circuit list, the sequence list and the footprints on the generated 30,000-map world with
// 1,000 sequences of 40 steps and 200 circuits, as the start-up migrations leave it (route
// indexes, statistics). Ours runs next to a bare baseline that produces the same summaries the
// simplest way, with bare sqlite3 calls: the list query, then the lookups of each sequence
// (start, first map, its level, step levels, zone, categories, its maps) and the monster
// statement of each distinct map, the summary statements over all rows. Each row prints both
// times and their ratio. The breadth-first door search is ours only (the baseline skips it).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/migrations.hpp"
#include "route_store/route_lists.hpp"
#include "route_store/sequence_views.hpp"
#include "support/fixtures/generated_routes.hpp"
#include "support/fixtures/generated_topology.hpp"
#include "world/fauna.hpp"
#include "world/placement.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = pm::test::fixtures;
using Clock = std::chrono::steady_clock;

// The first call builds the generated world and its routes in a folder named after the process id,
// and later calls return the same path. The figures share one database, so whatever uses it must
// leave its rows as they were.
const fs::path& route_db() {
  static const fs::path path = [] {
    const fs::path dir = fs::temp_directory_path() / ("pellmora-route-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path p = dir / "topology.db";
    fx::generated_topology(p);
    fx::generated_routes(p);
    return p;
  }();
  // Registered once the path exists, so it runs before the path goes away.
  static const bool cleaned_at_exit = std::atexit([] {
    // The error_code overload reports failure without throwing; an exception leaving an exit
    // handler would end the process through std::terminate.
    std::error_code ignored;
    fs::remove_all(route_db().parent_path(), ignored);
  }) == 0;
  (void)cleaned_at_exit;
  return path;
}

// One statement of the baseline, prepared once and run with ?1 bound as asked; every column of
// every row is read by its storage class into the sink.
class Bare {
 public:
  // When the prepare fails, st_ stays null and the destructor does not run, so nothing is left to
  // finalize. The exception carries SQLite's message and the full SQL, since most texts here are
  // assembled from pieces.
  Bare(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(db)) + ": " + sql);
  }
  ~Bare() { sqlite3_finalize(st_); }
  // The object owns its prepared statement; a copy would finalize the same handle a second time.
  Bare(const Bare&) = delete;
  Bare& operator=(const Bare&) = delete;

  // each(statement) sees every row after it is read.
  template <class Each>
  void run(std::int64_t& sink, std::optional<std::int64_t> id, Each&& each) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes first. It also lets one prepared statement serve a whole loop of ids.
    sqlite3_reset(st_);
    // Here ?1 has two meanings: a row or map id when the caller passes one, otherwise the user "A"
    // of the visibility conditions. A statement without parameters gets no binding.
    if (id) sqlite3_bind_int64(st_, 1, *id);
    else if (sqlite3_bind_parameter_count(st_) > 0) sqlite3_bind_text(st_, 1, "A", -1, SQLITE_STATIC);
    while (sqlite3_step(st_) == SQLITE_ROW) {
      for (int i = 0, n = sqlite3_column_count(st_); i < n; ++i) {
        // The type is asked before the value is read, because a converting read may change it. An
        // integer adds its value and a text its byte length, so 'Mineur' adds 6; NULL adds
        // nothing.
        if (sqlite3_column_type(st_, i) == SQLITE_INTEGER) sink += sqlite3_column_int64(st_, i);
        else if (sqlite3_column_type(st_, i) == SQLITE_TEXT) sink += sqlite3_column_bytes(st_, i);
      }
      // The row is still current here, so the callback can read its columns again, but must copy
      // any text it keeps beyond the next step. It may run another Bare, but not this one, whose
      // reset would restart the loop.
      each(st_);
    }
  }
  void run(std::int64_t& sink, std::optional<std::int64_t> id = std::nullopt) {
    run(sink, id, [](sqlite3_stmt*) {});
  }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// Runs both sides in turn on one connection, opened before the loop and so outside both clocks.
// The library's own time per iteration covers the two together; ours_ms and bare_ms are the
// figures that separate them.
template <class Ours, class Baseline>
void compare(benchmark::State& state, Ours ours, Baseline baseline) {
  auto db = pm::sql::Database::open(route_db(), {pm::sql::OpenMode::ReadWrite});
  double ours_s = 0, bare_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto result = ours(db);
    if (!result) state.SkipWithError(result.error().c_str());
    auto t1 = Clock::now();
    // Consuming the returned sum keeps the compiler from dropping the column reads that feed it.
    benchmark::DoNotOptimize(baseline(db.handle()));
    // `result` lives until the end of the loop body, so freeing our answer falls in neither time.
    auto t2 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    bare_s += std::chrono::duration<double>(t2 - t1).count();
  }
  // The totals are in seconds: 0.06 s over 3 iterations gives 20 ms. The ratio needs no n, as both
  // totals cover the same iterations; above 1 means ours took longer.
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1000 * ours_s / n;
  state.counters["bare_ms"] = 1000 * bare_s / n;
  state.counters["ratio"] = ours_s / bare_s;
}

// Expects sequences under the alias s and the user in ?1. For "A" it keeps default sequences, A's
// own and those with no owner; a non-default one of user "B" is left out. With a null ?1 only the
// defaults remain. The constants below are built from this one, so it must stay above them.
const std::string kVisible = "(s.is_default = 1 OR (?1 IS NOT NULL AND (s.user_id = ?1 OR s.user_id IS NULL)))";
// Lower-casing folds spellings that differ only in ASCII case, so "Iron" and "iron" count as one
// resource under DISTINCT and GROUP BY.
const std::string kView =
    "(SELECT map_id, cell_id, LOWER(resource_type) AS resource_type, profession FROM harvest_resources)";
// Items whose sequence the user cannot see drop out in the join. circuit_items refers to
// sequences.sequence_id.
const std::string kMembers = "FROM circuit_items ci JOIN sequences s ON s.sequence_id = ci.sequence_id AND " + kVisible;
// sequence_steps.sequence_id holds sequences.id, not the sequence_id column that circuit_items
// uses; mixing the two keys would join the wrong rows or none.
const std::string kMemberSteps = kMembers + " JOIN sequence_steps ss ON ss.sequence_id = s.id";

// The texts the baselines take from the program: the shown-position view, the reference map
// expression and the fauna condition depend on the file's tables.
struct WorldTexts {
  // `shown` is joined like a table and given an alias by its user; `reference` is an expression
  // over ss.map_id, so a query using it must name sequence_steps ss; `fauna` is a condition added
  // with AND.
  std::string shown, reference, fauna;
};
// Built once and kept for the whole run. The benchmarks take its address while building the
// arguments of compare, so neither generating the world nor making these texts is timed.
const WorldTexts& world_texts() {
  static const WorldTexts texts = [] {
    auto db = pm::sql::Database::open(route_db(), {pm::sql::OpenMode::ReadOnly});
    return WorldTexts{*pm::world::shown_position_view(db), *pm::world::reference_map_expr(db, "ss.map_id"),
                      *pm::world::fauna_filter_sql(db, true, false)};
  }();
  return texts;
}

// Start position of one sequence (?1): its first step's shown position.
std::string start_sql(const WorldTexts& t) {
  // LIMIT 1 applies before the join, so only the first step is considered: if its map has no shown
  // position the query gives no row, and does not move on to the second step.
  return "SELECT cm.shown_world, cm.shown_x, cm.shown_y FROM (SELECT map_id FROM sequence_steps WHERE sequence_id = "
         "?1 ORDER BY step_order ASC LIMIT 1) f JOIN " +
         t.shown + " cm ON cm.map_id = f.map_id WHERE cm.shown_world IS NOT NULL";
}

// The monster statement of each distinct map of the given sequences, after each sequence's maps.
void monsters_map_by_map(sqlite3* h, const WorldTexts& t, const std::vector<std::int64_t>& row_ids,
                         std::int64_t& sink) {
  // row_ids are sequences.id values, which is what sequence_steps.sequence_id refers to.
  Bare maps(h, "SELECT map_id FROM sequence_steps WHERE sequence_id = ?1 ORDER BY step_order");
  // Goes from the map to its subarea and from there to the subarea's monsters, so a map without a
  // subarea yields none.
  Bare monsters(h, "WITH map_subarea AS (SELECT gm.subarea_id AS subarea_id FROM game_maps gm WHERE gm.map_id = ?1) "
                   "SELECT DISTINCT cms.monster_id FROM map_subarea sz JOIN combat_monster_subareas cms ON "
                   "cms.subarea_id = sz.subarea_id WHERE sz.subarea_id IS NOT NULL AND " +
                       t.fauna + " ORDER BY cms.monster_id");
  // Shared by all the sequences, so a map that several of them cross has its monsters asked once.
  std::set<std::int64_t> asked;
  for (auto id : row_ids)
    maps.run(sink, id, [&](sqlite3_stmt* st) {
      const auto map = sqlite3_column_int64(st, 0);
      // insert().second is true only the first time: steps on maps 5, 7, 5 run the monster
      // statement for 5 and 7. It is a separate statement, so the cursor over the steps keeps its
      // place.
      if (asked.insert(map).second) monsters.run(sink, map);
    });
}

void BM_RouteListCircuits(benchmark::State& state) {
  compare(
      state, [](pm::sql::Database& db) { return pm::route_store::list_circuits(db, "A"); },
      [texts = &world_texts()](sqlite3* h) {
        std::int64_t sink = 0;
        // One transaction gives all the statements the same view of the file and spares each of
        // them taking and releasing its own read lock.
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        // These five cover all circuits at once. In the first, the LEFT JOIN with COUNT(ci.id)
        // keeps a circuit without items, with a count of 0.
        for (const std::string& sql : std::vector<std::string>{
                 "SELECT c.circuit_id, c.name, COUNT(ci.id), CAST(strftime('%s', c.created_at) AS INTEGER), c.blocks FROM "
              "circuits c LEFT JOIN circuit_items ci ON ci.circuit_id = c.circuit_id WHERE (c.is_default = 1 OR (?1 IS "
              "NOT NULL AND (c.user_id = ?1 OR c.user_id IS NULL))) GROUP BY c.circuit_id ORDER BY c.circuit_id DESC",
              "SELECT DISTINCT ci.circuit_id " + kMemberSteps + " JOIN " + kView +
                  " v ON v.map_id = ss.map_id WHERE v.profession = 'Mineur'",
              "SELECT DISTINCT ci.circuit_id, hr.profession " + kMemberSteps +
                  " JOIN harvest_resources hr ON hr.map_id = ss.map_id WHERE hr.profession IS NOT NULL",
              "SELECT DISTINCT ci.circuit_id, s.description " + kMembers + " WHERE s.description IS NOT NULL",
              "SELECT DISTINCT ci.circuit_id, v.resource_type " + kMemberSteps + " JOIN " + kView +
                  " v ON v.map_id = ss.map_id ORDER BY ci.circuit_id, v.resource_type"}) {
          // Prepared anew in each iteration, so the baseline's time includes compiling its SQL.
          Bare st(h, sql);
          st.run(sink);
        }
        // The members, the monsters of their maps, and each circuit's start from its first member.
        std::vector<std::int64_t> members;
        // DISTINCT is over the pair, so a sequence used by two circuits appears twice in members;
        // its maps are read twice, but their monsters are still asked once.
        Bare(h, "SELECT DISTINCT ci.circuit_id, s.id " + kMembers).run(sink, std::nullopt, [&](sqlite3_stmt* st) {
          members.push_back(sqlite3_column_int64(st, 1));
        });
        monsters_map_by_map(h, *texts, members, sink);
        // Per circuit, the lowest item_order seen so far and the sequences.id that goes with it.
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> first;
        Bare(h, "SELECT ci.circuit_id, s.id, ci.item_order " + kMembers).run(sink, std::nullopt, [&](sqlite3_stmt* st) {
          // SQLite's text pointer lasts only until the next step, hence the copy.
          const std::string id(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
          const auto row = sqlite3_column_int64(st, 1), order = sqlite3_column_int64(st, 2);
          auto [it, added] = first.try_emplace(id, order, row);
          // The query has no ORDER BY, so the minimum is kept by hand: orders 2, 0, 1 store 2,
          // replace it by 0 and ignore 1. On a tie the row met first stays.
          if (!added && order < it->second.first) it->second = {order, row};
        });
        Bare start(h, start_sql(*texts));
        // A circuit with no visible member has no entry in `first` and costs no lookup.
        for (const auto& [id, member] : first) start.run(sink, member.second);
        // Nothing was written; this only ends the transaction, so that the next iteration's BEGIN
        // on the same connection can succeed.
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return sink;
      });
}
BENCHMARK(BM_RouteListCircuits)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RouteListSequences(benchmark::State& state) {
  compare(
      state, [](pm::sql::Database& db) { return pm::route_store::list_sequences(db, "A"); },
      [texts = &world_texts()](sqlite3* h) {
        std::int64_t sink = 0;
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        std::vector<std::int64_t> rows;
        // Column 0 is sequences.id, kept in rows for the lookups below. Sequences without steps
        // stay in the list with a count of 0.
        Bare(h, "SELECT s.id, s.sequence_id, s.name, COUNT(ss.step_order), s.is_default, s.description, "
                "CAST(strftime('%s', s.created_at) AS INTEGER), 0 FROM sequences s LEFT JOIN sequence_steps ss ON "
                "ss.sequence_id = s.id WHERE " +
                    kVisible + " GROUP BY s.id ORDER BY s.is_default, s.sequence_id DESC, s.name")
            .run(sink, std::nullopt, [&](sqlite3_stmt* st) { rows.push_back(sqlite3_column_int64(st, 0)); });
        // Each sequence's start, first map, the first map's level, its step levels and its zone.
        Bare start(h, start_sql(*texts));
        Bare first(h, "SELECT map_id FROM sequence_steps WHERE sequence_id = ?1 ORDER BY step_order ASC LIMIT 1");
        Bare level(h, "SELECT level FROM game_map_levels WHERE map_id = ?1");
        // Both LEFT JOINs keep every step: a map without a known level gives -1, and one absent
        // from game_maps gives null positions.
        Bare steps(h, "SELECT COALESCE(l.level, -1), g.pos_x, g.pos_y FROM sequence_steps ss LEFT JOIN game_map_levels "
                      "l ON l.map_id = ss.map_id LEFT JOIN game_maps g ON g.map_id = ss.map_id WHERE ss.sequence_id = "
                      "?1 ORDER BY ss.step_order");
        // Unlike the start position, this takes the first step whose map has a subarea, since the
        // joins drop the others before LIMIT 1. The reference map is used where there is one, else
        // the step's own map. Here s names subareas, not sequences.
        Bare zone(h, "SELECT s.name_id FROM sequence_steps ss JOIN game_maps gm ON gm.map_id = COALESCE(" +
                         texts->reference +
                         ", ss.map_id) JOIN subareas s ON s.subarea_id = gm.subarea_id WHERE ss.sequence_id = ?1 "
                         "ORDER BY ss.step_order ASC LIMIT 1");
        for (auto id : rows) {
          start.run(sink, id);
          // The level lookup is nested in the first-map row, so a sequence without steps asks for
          // no level.
          first.run(sink, id, [&](sqlite3_stmt* st) { level.run(sink, sqlite3_column_int64(st, 0)); });
          steps.run(sink, id);
          zone.run(sink, id);
        }
        // The inner DISTINCT makes a map count once per sequence: with one matching row on each of
        // maps 5 and 7, steps on 5, 7, 5 give 2, not 3. There is no ?1, so it covers every
        // sequence, visible or not.
        Bare(h, "SELECT dm.sequence_id, v.resource_type, COUNT(*) as count FROM (SELECT DISTINCT ss.sequence_id, "
                "ss.map_id FROM sequence_steps ss) dm JOIN " +
                    kView +
                    " v ON v.map_id = dm.map_id WHERE v.profession = 'Mineur' GROUP BY dm.sequence_id, "
                    "v.resource_type ORDER BY dm.sequence_id, count DESC")
            .run(sink);
        Bare categories(h, "SELECT DISTINCT hr.profession FROM sequence_steps ss JOIN harvest_resources hr ON "
                           "hr.map_id = ss.map_id WHERE ss.sequence_id = ?1 AND hr.profession IS NOT NULL");
        for (auto id : rows) categories.run(sink, id);
        Bare(h, "SELECT DISTINCT dm.sequence_id, v.resource_type FROM (SELECT DISTINCT ss.sequence_id, ss.map_id FROM "
                "sequence_steps ss) dm JOIN " +
                    kView + " v ON v.map_id = dm.map_id ORDER BY dm.sequence_id, v.resource_type")
            .run(sink);
        monsters_map_by_map(h, *texts, rows, sink);
        Bare(h, "SELECT DISTINCT ss.sequence_id FROM sequence_steps ss WHERE ss.map_id IN (SELECT map_id FROM "
                "seasonal_closed_maps)")
            .run(sink);
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return sink;
      });
}
BENCHMARK(BM_RouteListSequences)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RouteFootprints(benchmark::State& state) {
  compare(
      state, [](pm::sql::Database& db) { return pm::route_store::get_sequences_footprints(db, "A"); },
      [texts = &world_texts()](sqlite3* h) {
        std::int64_t sink = 0;
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        std::vector<std::int64_t> rows;
        // The tenth column is 0 only for a map at (0, 0) with no border edge to a map one step
        // from the origin. At (0, 0) an edge to (0, 1) gives 1, while a sole edge to (5, 3) gives
        // 0. COALESCE turns an unknown position into 1.
        Bare(h, "SELECT s.sequence_id, s.id, ss.step_order, ss.direction, ss.actions, stp.pos_x, stp.pos_y, EXISTS "
                "(SELECT 1 FROM game_map_references gmr WHERE gmr.map_id = ss.map_id), ss.map_id, (COALESCE(stp.pos_x "
                "<> 0 OR stp.pos_y <> 0, 1) OR EXISTS (SELECT 1 FROM game_edges oce JOIN game_maps ocn ON ocn.map_id "
                "= oce.to_map_id WHERE oce.from_map_id = ss.map_id AND oce.kind IN ('border', 'scripted_border') AND "
                "abs(ocn.pos_x) + abs(ocn.pos_y) = 1)), (SELECT gml.level FROM game_map_levels gml WHERE gml.map_id = "
                "ss.map_id) FROM sequences s JOIN sequence_steps ss ON ss.sequence_id = s.id LEFT JOIN game_maps stp "
                "ON stp.map_id = ss.map_id WHERE " +
                    kVisible + " ORDER BY s.sequence_id, ss.step_order")
            .run(sink, std::nullopt, [&](sqlite3_stmt* st) {
              const auto id = sqlite3_column_int64(st, 1);
              // Comparing with the last id alone is enough while a sequence's rows arrive
              // together, which relies on the ORDER BY. Sequences without steps produce no row
              // here and so get no start lookup.
              if (rows.empty() || rows.back() != id) rows.push_back(id);
            });
        Bare(h, "SELECT DISTINCT map_id FROM harvest_resources").run(sink);
        Bare start(h, start_sql(*texts));
        for (auto id : rows) start.run(sink, id);
        sqlite3_exec(h, "ROLLBACK", nullptr, nullptr, nullptr);
        return sink;
      });
}
BENCHMARK(BM_RouteFootprints)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
