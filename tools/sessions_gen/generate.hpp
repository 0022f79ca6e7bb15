#pragma once
// Generated sessions.db files for tests and benchmarks.
//
// A profile names a generation of the bot's database:
//   oldest  - sessions with its 14 fixed columns only, harvests without quantity, the old per-run
//             loot table, no combat tables, no map pressure or events, journal without user_id;
//   mid     - some probed columns; combats without challenge/wisdom; hunts, dungeons, sales and
//             sold lots without their later columns;
//   latest  - every table and column; owners u1, u2 and none; replays of formats 1 and 2;
//   hostile - the latest layout with every reading class broken somewhere (NULL where required,
//             REAL/TEXT in integers, integers in texts, invalid UTF-8, BLOBs), broken and deep
//             JSON, Blé/blé/BLÉ, odd run ids, start-time ties, damaged and oversized replays;
//   scale   - the latest layout at 10,000 runs, 1,000,000 events, ~100,000 combats.
// The model is built in memory from its own seeded PRNG (same seed, same file) and written in one
// transaction. The oracle (oracle.hpp) computes each command's answer from the model.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "model.hpp"
#include "test_tools/deflate.hpp"

namespace pm::gen {

// Bumped whenever a profile's layout or rows change (cached scale roots are rebuilt).
inline constexpr int kLayoutVersion = 3;

enum class Fault { None, FailingView, RandomBytes };

struct Options {
  Fault fault = Fault::None;
  // The scale profile's number of runs (10,000 unless given).
  std::optional<int> runs = std::nullopt;
  // When given, every run of the scale profile belongs to this account.
  std::optional<std::string> owner = std::nullopt;
};

// Every profile name, for usage texts.
inline constexpr std::string_view kProfiles[] = {"oldest", "mid", "latest", "hostile", "scale"};

// The compressor every compressed fixture is made with (test_tools/deflate.hpp).
using testtools::deflate_bytes;

// The session.log text of a run folder of the model (Lines, Large, InvalidUtf8).
std::string run_folder_log(const RunFolderFile& file);

// Throws std::invalid_argument for an unknown profile.
Model make_model(std::string_view profile, std::uint64_t seed, const Options& options = {});

// Writes the model to `file` (which must not exist yet).
void write_database(const Model& model, const std::filesystem::path& file);

// The model as the application leaves it after its start-up, whose read-write open of sessions.db
// adds the application's own tables and columns (combat tables, sessions.end_cause, …) and sets
// the old per-run loot table aside. pellmora-invoke and the application read that state.
Model after_startup(const Model& model);

// DIR/sessions/sessions.db and DIR/manifest.json: "cases" for the file as written (readers
// called on it directly) and "cases_after_startup" (through the application or pellmora-invoke).
// DIR is a data root.
void write_root(const Model& model, const std::filesystem::path& dir);

// A root for (profile, seed) under `cache_dir`, written once and reused while its manifest has
// the same seed and layout version.
std::filesystem::path cached_root(std::string_view profile, std::uint64_t seed, const std::filesystem::path& cache_dir);

}  // namespace pm::gen
