// Every writer of the application's own files, killed at hundreds of instants: what is on disk
// afterwards is the state before or after the change, never a torn or missing file. The
// harness proves itself on a writer that rewrites its file in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bot/bot_process_file.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "data/sessions_db.hpp"
#include "data/user_settings.hpp"
#include "dofus/paths.hpp"
#include "dofus/profile_store.hpp"
#include "dofus/writer_state.hpp"
#include "refdata/probe.hpp"
#include "support/kill_harness.hpp"
#include "support/sqlite_fixture.hpp"

namespace pm::test {
namespace {

namespace stdfs = std::filesystem;

// A JSON file read back strictly, in one canonical form; a torn one throws.
std::string json_file(const stdfs::path& file) {
  const std::string bytes = file_bytes(file);
  if (bytes == "<missing>") return bytes;
  return json::to_compact(json::parse(bytes));
}

// A database as the next start finds it: the journal rolled back, the pages intact.
std::string database(const stdfs::path& file) {
  if (!stdfs::exists(file)) return "<missing>";
  auto db = sql::Database::open(file);
  auto check = db.prepare("PRAGMA integrity_check");
  check.step();
  if (check.get_text(0) != "ok") return "<damaged: " + check.get_text(0) + ">";
  return schema_and_rows(db);
}

struct WriterCase {
  std::string writer;
  Snapshot snapshot;
  KillPlan plan = {};
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.writer; }

class CrashSafety : public testing::TestWithParam<WriterCase> {};

TEST_P(CrashSafety, AKillAtAnyInstantLeavesTheOldOrTheNewState) {
  const auto& c = GetParam();
  const KillReport report = kill_writer(c.writer, c.snapshot, c.plan);
  EXPECT_GE(report.counted_points, 3u) << "every write, fsync and rename is a kill point";
  EXPECT_GE(report.kills, report.counted_points);
  EXPECT_GE(report.runs, report.counted_points + c.plan.random_kills) << "a few hundred kill points";
  std::string shown;
  for (std::size_t i = 0; i < report.faults.size() && i < 5; ++i) shown += "\n  " + report.faults[i];
  EXPECT_TRUE(report.faults.empty()) << report.faults.size() << " torn states:" << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Writers, CrashSafety,
    testing::Values(
        WriterCase{"atomic_file", [](const stdfs::path& d) { return file_bytes(d / "doc.json"); }},
        WriterCase{"settings_store",
                   [](const stdfs::path& d) {
                     const std::string text = file_bytes(d / "settings" / "user-1" / "user_settings.json");
                     return data::user_settings_text(data::parse_user_settings(text)) +
                            json_file(d / "settings" / "user-1" / "user_settings.deletions.json");
                   }},
        WriterCase{"settings_blob",
                   [](const stdfs::path& d) { return json_file(d / "settings" / "user-1" / "user_settings.json"); }},
        WriterCase{"pending_deletions",
                   [](const stdfs::path& d) {
                     return json_file(d / "settings" / "user-1" / "user_settings.deletions.json");
                   }},
        WriterCase{"characters_store", [](const stdfs::path& d) { return json_file(d / "characters.json"); }},
        WriterCase{"bot_process_file",
                   [](const stdfs::path& d) {
                     return bot::serialize_bot_process_file(
                         bot::parse_bot_process_file(file_bytes(d / "bot-process.json")));
                   }},
        WriterCase{"topology_migrations",
                   [](const stdfs::path& d) { return database(d / "topology" / "topology.db"); }},
        // The game file is the old one or the new one, and the new one only once the player's
        // value is recorded; what a kill leaves behind is swept at the next start.
        WriterCase{"game_bindings",
                   [](const stdfs::path& d) {
                     const auto paths = dofus::dofus_paths_from_root(d / "game");
                     dofus::sweep_write_leftovers(paths);
                     for (const auto& folder : {paths.root, paths.sharedDofusJson.parent_path()})
                       for (const auto& e : stdfs::directory_iterator(folder))
                         if (e.path().filename().string().starts_with(".tmp")) return std::string("<leftover>");
                     std::string shared = file_bytes(paths.sharedDofusJson);
                     if (shared.find("Bot/a0") == std::string::npos) return shared;
                     // The new bindings' ids are drawn at random on each run: compared without them.
                     json::Value doc = json::parse(shared);
                     json::Value inner = json::parse(doc["bindingOverrides"]["value"].get<std::string>());
                     for (auto& b : inner["bindings"]) b.erase("id");
                     doc["bindingOverrides"]["value"] = json::to_compact(inner);
                     shared = json::to_compact(doc);
                     const auto marker = json::parse(file_bytes(paths.root / dofus::kProfileMarkerName));
                     return shared + json::to_compact(marker["files"]["Shared/dofus.json"]["player"]);
                   }},
        // A component install killed anywhere: after the next start's sweep, one whole copy
        // (the old or the new) with its own marker, and no leftovers.
        WriterCase{"component_one_whole_copy_at_every_instant",
                   [](const stdfs::path& d) {
                     const stdfs::path key = d / "root" / "components" / "python-portable";
                     refdata::cleanup_component_residues(d / "root", time::system_clock(), time::Timings::defaults());
                     std::string out = file_bytes(key / "universal" / ".installed") + " |";
                     std::vector<std::string> seen;
                     for (const auto& c : stdfs::recursive_directory_iterator(key)) {
                       if (c.path().extension() == ".lock" || c.is_directory()) continue;
                       const auto rel = c.path().lexically_relative(key).string();
                       if (rel == "universal/.installed") continue;
                       seen.push_back(rel + "=" + file_bytes(c.path()).substr(0, 2));
                     }
                     std::sort(seen.begin(), seen.end());
                     for (const auto& s : seen) out += " " + s;
                     return out;
                   },
                   KillPlan{.random_kills = 100}},
        // The read-write open brings the application's tables up in several steps; the next
        // open finishes what a kill interrupted, and the bot's rows are never lost.
        WriterCase{"sessions_steps",
                   [](const stdfs::path& d) {
                     const auto file = d / "sessions.db";
                     const std::string found = database(file);
                     if (found.starts_with("<")) return found;
                     auto db = data::open_sessions_db_rw(file);
                     if (!db) return "<refused: " + db.error() + ">";
                     return schema_and_rows(*db);
                   },
                   KillPlan{.snapshot_settles = true}}),
    [](const auto& info) { return info.param.writer; });

TEST(CrashSafetyHarness, CatchesAWriterThatRewritesItsFileInPlace) {
  const KillReport report =
      kill_writer("torn_in_place", [](const stdfs::path& d) { return file_bytes(d / "doc.json"); }, {.random_kills = 40});
  EXPECT_GE(report.counted_points, 20u);
  // Killed after the truncation or between two pieces: a short file that is neither version.
  EXPECT_GE(report.faults.size(), report.counted_points - 2) << "the torn states are found";
}

}  // namespace
}  // namespace pm::test
