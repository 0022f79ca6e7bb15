// Damaged or foreign databases: a mutated sessions.db or topology.db, opened by the statistics
// readers, the read-write open with its table steps, and the start-up migrations.
//
// Input: one byte choosing the file (even: sessions.db, odd: topology.db) and, in its other
// bits, the reader or the start-up step, then the file's bytes. Every failure must be an
// answer with a text; nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/migrations.hpp"
#include "data/sessions_db.hpp"
#include "fuzz_support.hpp"
#include "stats/queries.hpp"
#include "support/fixtures/old_layouts.hpp"
#include "sessions_gen/generate.hpp"

namespace {

namespace stdfs = std::filesystem;

template <class T>
void answered(const pm::Result<T>& r) {
  if (!r) pm::fuzz::require(!r.error().empty(), "a failure has a text");
}

// Each reader opens the file again, and every open parses its whole schema: an input runs one
// reader (chosen by `pick`), so each input stays a few milliseconds and the fuzzer gets through
// many more of them.
void read_statistics(const stdfs::path& db, unsigned pick) {
  const pm::stats::StatsCall call{db, std::string("u1"), {}};
  switch (pick % 10) {
    case 0: answered(pm::stats::session_history(call, {})); break;
    case 1: answered(pm::stats::session_summary(call, std::nullopt)); break;
    case 2: answered(pm::stats::aggregated_stats(call, {})); break;
    case 3: answered(pm::stats::entity_figures(call)); break;
    case 4: answered(pm::stats::kamas_balances(call)); break;
    case 5: answered(pm::stats::sequence_usage_counts(call)); break;
    case 6: answered(pm::stats::listing_counts(call)); break;
    case 7: answered(pm::stats::harvest_totals_by_resource(call, std::nullopt)); break;
    case 8: answered(pm::stats::sessions_combats(call, {"s1", "s2"})); break;
    case 9: answered(pm::stats::combat_replay(call, 1)); break;
  }
}

// A reader on the file as it is, or (one input in four: it is the slow one) after the
// read-write open has added its tables.
void sessions(const stdfs::path& root, unsigned pick) {
  const auto db = root / "sessions" / "sessions.db";
  if ((pick & 3) == 3) answered(pm::data::open_sessions_db_rw(db));
  read_statistics(db, pick >> 2);
}

// One start-up step chosen by `pick`, or (one input in eight) every step in their order, each
// on what the one before left.
void topology(const stdfs::path& root, unsigned pick) {
  const auto db = root / "topology" / "topology.db";
  const auto step = [&](unsigned n) {
    switch (n) {
      case 0: answered(pm::data::migrate_circuit_items_fk(db)); break;
      case 1: answered(pm::data::migrate_sequences_user_id(db)); break;
      case 2: answered(pm::data::migrate_cloud_pending(db)); break;
      case 3: answered(pm::data::ensure_game_map_references(db)); break;
      case 4: answered(pm::data::realign_schedule_owners(db)); break;
      case 5: answered(pm::data::ensure_route_indexes(db)); break;
      case 6: answered(pm::data::drop_obsolete_tables(root)); break;
    }
  };
  if (pick % 8 == 7) {
    for (unsigned n = 0; n < 7; ++n) step(n);
  } else {
    step(pick % 8);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked([](const pm::fuzz::SeedSink& put) {
    namespace fx = pm::test::fixtures;
    const auto dir = pm::fuzz::scratch() / "seeds";
    int n = 0;
    auto seed = [&](char tag, const std::function<void(const stdfs::path&)>& build) {
      stdfs::remove_all(dir);
      stdfs::create_directories(dir);
      build(dir / "file.db");
      // The same schema with a few rows per table, at the smallest page size: many times fewer
      // bytes for the fuzzer to carry and mutate, and for SQLite to read, per input, so that a
      // short run gets well past its seeds. The readers still meet every table and kind of row.
      try {
        auto db = pm::sql::Database::open(dir / "file.db");
        std::vector<std::string> tables;
        for (auto st = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"); st.step();)
          tables.push_back(st.get_text(0));
        db.exec("PRAGMA foreign_keys = OFF");
        for (auto t : tables) {
          for (std::size_t at = 0; (at = t.find('"', at)) != std::string::npos; at += 2) t.insert(at, 1, '"');
          try {
            db.exec("DELETE FROM \"" + t + "\" WHERE rowid NOT IN (SELECT rowid FROM \"" + t + "\" LIMIT 3)");
          } catch (const std::exception&) {
            // a table without rowid keeps its rows
          }
        }
        db.exec("PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM;");
      } catch (const std::exception&) {
      }
      // Each seed starts on another reader or step (the other bits of its first byte).
      const char first = static_cast<char>(tag + 2 * (n % 64));
      put("db-" + std::to_string(n++), std::string(1, first) + pm::fuzz::file_bytes(dir / "file.db"));
    };
    seed(0, [](const stdfs::path& p) { fx::sessions_without_app_tables(p); });
    seed(0, fx::sessions_with_old_loot);
    seed(0, fx::sessions_journal_without_user_id);
    seed(0, fx::sessions_with_duplicate_journal_rows);
    for (const char* profile : {"oldest", "mid", "hostile"})
      seed(0, [profile](const stdfs::path& p) { pm::gen::write_database(pm::gen::make_model(profile, 7), p); });
    seed(1, [](const stdfs::path& p) { fx::topology_current(p); });
    seed(1, [](const stdfs::path& p) { fx::topology_with_sequences_fk(p); });
    seed(1, fx::topology_without_sequences_user_id);
    seed(1, fx::topology_without_cloud_pending);
    seed(1, fx::topology_with_mismatched_schedule_owners);
    seed(1, fx::topology_without_game_map_references);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool is_sessions = data[0] % 2 == 0;
  const auto root = pm::fuzz::scratch() / "root";
  stdfs::remove_all(root);
  const auto file = is_sessions ? root / "sessions" / "sessions.db" : root / "topology" / "topology.db";
  stdfs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data) + 1, static_cast<std::streamsize>(size - 1));
  }
  const unsigned pick = data[0] >> 1;
  if (is_sessions)
    sessions(root, pick);
  else
    topology(root, pick);
  return 0;
}
