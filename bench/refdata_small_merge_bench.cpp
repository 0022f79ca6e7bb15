// The merge of a small snapshot (the map tables and default sequences, a few rows each) into a
// topology.db that an earlier merge already brought up to date, as a user has it after the first
// download: what the merge's checks and schema upkeep cost when there is little to copy. The
// baseline is bare SQLite doing the same data work on the same files: the snapshot's quick
// check, an ATTACH, and in one transaction one DELETE and one INSERT … SELECT * per table the
// snapshot holds and the default sequences replaced. Each iteration starts from a fresh copy of
// the local file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>

#include "pairs.hpp"
#include "refdata/snapshot_merge.hpp"
#include "support/fixtures/reference_snapshot.hpp"

namespace pm::bench {
namespace {

namespace fs = std::filesystem;
namespace fx = pm::test::fixtures;

struct Files {
  fs::path dir, snapshot, local, work;
};

// The snapshot, and the user's topology.db (a circuit, an own sequence) after a first merge.
const Files& files() {
  static const Files f = [] {
    Files out;
    out.dir = fs::temp_directory_path() / ("pellmora-small-merge-bench-" + std::to_string(::getpid()));
    fs::create_directories(out.dir);
    out.snapshot = out.dir / "snapshot.db";
    out.local = out.dir / "local.db";
    out.work = out.dir / "topology.db";
    fx::snapshot_database(out.snapshot, {.layout = fx::only_tables(fx::map_snapshot_tables())});
    fx::user_topology(out.local, false);
    const fs::path first = out.dir / "first.db";
    fs::copy_file(out.snapshot, first);
    if (!pm::refdata::merge_reference_snapshot(first, out.local)) throw std::runtime_error("the first merge failed");
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(files().dir, ignored);
    });
    return out;
  }();
  return f;
}

// A fresh local file and snapshot (the merge strips the snapshot it is given).
void fresh_copy(const Files& f) {
  for (const char* side : {"", "-wal", "-shm", "-journal"}) fs::remove(f.work.string() + side);
  fs::copy_file(f.local, f.work);
  fs::copy_file(f.snapshot, f.dir / "in.db", fs::copy_options::overwrite_existing);
}

void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error(message);
  }
}

void bare_merge(const Files& f) {
  sqlite3* snapshot = nullptr;
  sqlite3_open((f.dir / "in.db").c_str(), &snapshot);
  exec(snapshot, "PRAGMA quick_check(4)");
  sqlite3_close(snapshot);
  sqlite3* db = nullptr;
  sqlite3_open(f.work.c_str(), &db);
  exec(db, "PRAGMA foreign_keys = OFF; ATTACH DATABASE '" + (f.dir / "in.db").string() + "' AS src; BEGIN IMMEDIATE");
  for (const char* t : {"game_maps", "map_nodes", "map_edges"})
    exec(db, std::string("DELETE FROM main.") + t + "; INSERT INTO main." + t + " SELECT * FROM src." + t);
  exec(db,
       "DELETE FROM sequences WHERE is_default = 1; INSERT INTO sequences (sequence_id, name, description, is_default, "
       "created_at, updated_at) SELECT sequence_id, name, description, is_default, created_at, updated_at FROM "
       "src.sequences WHERE is_default = 1; INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction, "
       "actions) SELECT local.id, ss.map_id, ss.step_order, ss.direction, ss.actions FROM src.sequence_steps ss JOIN "
       "src.sequences s ON ss.sequence_id = s.id JOIN sequences local ON local.sequence_id = s.sequence_id WHERE "
       "s.is_default = 1");
  exec(db, "COMMIT; DETACH DATABASE src");
  sqlite3_close(db);
}

// Each iteration times `merge` alone, from fresh copies; a failed one ends the figure.
template <class Merge>
void from_fresh_copies(benchmark::State& state, Merge merge) {
  const Files& f = files();
  for (auto _ : state) {
    state.PauseTiming();
    fresh_copy(f);
    state.ResumeTiming();
    if (!merge(state, f)) break;
  }
}

[[maybe_unused]] const bool registered = [] {
  register_pair(
      "reference_merge:small_snapshot_upkept",
      [](benchmark::State& state) {
        from_fresh_copies(state, [](benchmark::State& s, const Files& f) {
          auto merged = pm::refdata::merge_reference_snapshot(f.dir / "in.db", f.work);
          if (!merged) s.SkipWithError(merged.error().c_str());
          return bool(merged);
        });
      },
      [](benchmark::State& state) {
        from_fresh_copies(state, [](benchmark::State&, const Files& f) {
          bare_merge(f);
          return true;
        });
      });
  return true;
}();

}  // namespace
}  // namespace pm::bench
