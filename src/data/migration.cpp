/*
 * Brings user settings, map thumbnails and bot databases from older folders into the data root;
 * migrate_data_root drives it and the two copy functions do the work. A source file is copied only
 * when it exists and is not a link, and only when the target name is free. The first error ends
 * the run and goes back to the caller as a failed Result. Running again costs little: targets
 * already in place are passed over, and the sentinel, written last, stops later runs at their
 * first test.
 */
#include "data/migration.hpp"

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <system_error>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"

namespace pm::data {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kMigrationLogTarget;

// Metadata readable (links followed).
bool present(const stdfs::path& p) {
  // A status error counts as absent, so a path that cannot be examined is skipped rather than
  // reported.
  std::error_code ec;
  const auto st = stdfs::status(p, ec);
  return !ec && st.type() != stdfs::file_type::not_found;
}

// Anything at that name, a dangling link included: a target that must not be written through.
bool occupied(const stdfs::path& p) {
  std::error_code ec;
  const auto st = stdfs::symlink_status(p, ec);
  return !ec && st.type() != stdfs::file_type::not_found;
}

bool is_link(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_symlink(stdfs::symlink_status(p, ec));
}

// A real folder, not a link to one.
bool is_real_dir(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(stdfs::symlink_status(p, ec));
}

// A source file that may be copied: present and not a link.
bool is_copyable_file(const stdfs::path& p) { return present(p) && !is_link(p); }

std::string rfc3339_utc_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // The remainder keeps only the fraction of the second: 12,345,678 µs since the epoch gives
  // 345678. The {:06} below pads a fraction of 42 to 000042.
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1'000'000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}+00:00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
}

}  // namespace

std::string quoted_path(const stdfs::path& path) {
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

Result<void> copy_file_with_parents(const stdfs::path& source, const stdfs::path& target) {
  const stdfs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    stdfs::create_directories(parent, ec);
    if (ec) return fail(fmt::format("❌ mkdir {} : {}", quoted_path(parent), ec.message()));
  }
  std::error_code ec;
  // With copy_options::none an existing target is an error, not a silent skip, so callers test
  // occupied() first when they want to pass over it.
  stdfs::copy_file(source, target, stdfs::copy_options::none, ec);
  if (ec) return fail(fmt::format("❌ copy {} → {} : {}", quoted_path(source), quoted_path(target), ec.message()));
  return {};
}

Result<void> copy_tree(const stdfs::path& source, const stdfs::path& target) {
  std::error_code ec;
  stdfs::create_directories(target, ec);
  if (ec) return fail(fmt::format("❌ mkdir {} : {}", quoted_path(target), ec.message()));
  stdfs::directory_iterator it(source, ec);
  if (ec) return fail(fmt::format("❌ read_dir {} : {}", quoted_path(source), ec.message()));
  // A failed increment turns the iterator into the end iterator, so the loop stops and the check
  // after it reports the error.
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail("❌ entry : " + ec.message());
    const stdfs::path from = it->path();
    const stdfs::path to = target / from.filename();
    std::error_code st_ec;
    // symlink_status describes the entry itself. Following a link to a folder could take the
    // recursion out of the source tree or round in a loop.
    const auto st = it->symlink_status(st_ec);
    if (st_ec) return fail("❌ entry : " + st_ec.message());
    if (stdfs::is_symlink(st)) continue;
    if (stdfs::is_directory(st)) {
      if (auto r = copy_tree(from, to); !r) return r;
      continue;
    }
    if (occupied(to)) continue;
    if (auto r = copy_file_with_parents(from, to); !r) return r;
  }
  if (ec) return fail("❌ entry : " + ec.message());
  return {};
}

Result<void> migrate_data_root(const stdfs::path& root, const std::vector<stdfs::path>& legacy_data_dirs,
                               const std::vector<stdfs::path>& legacy_bot_dirs) {
  if (present(root / kMigrationSentinel)) {
    log::info(kTarget, "Migration data_root déjà effectuée, skip");
    return {};
  }
  log::info(kTarget, "🔄 Migration des données utilisateur vers {} ...", quoted_path(root));

  const stdfs::path settings_file = stdfs::path("settings") / "user_settings.json";
  // The order of the list is a priority: the first folder that holds a file fills the target, and
  // later folders find it occupied.
  for (const auto& dir : legacy_data_dirs) {
    if (!present(dir) || is_link(dir) || dir == root) continue;
    log::info(kTarget, "🔄 Migration depuis {} ...", quoted_path(dir));
    if (is_copyable_file(dir / settings_file) && !occupied(root / settings_file)) {
      if (auto r = copy_file_with_parents(dir / settings_file, root / settings_file); !r) return r;
      log::info(kTarget, "✅ user_settings.json migré");
    }
    if (is_real_dir(dir / "map_thumbnails")) {
      if (auto r = copy_tree(dir / "map_thumbnails", root / "map_thumbnails"); !r) return r;
      log::info(kTarget, "✅ map_thumbnails/ migrés");
    }
  }

  const stdfs::path topology = stdfs::path("topology") / "topology.db";
  const stdfs::path sessions_db = stdfs::path("sessions") / "sessions.db";
  for (const auto& dir : legacy_bot_dirs) {
    if (!present(dir) || is_link(dir)) continue;
    log::info(kTarget, "🔄 Migration DBs bot depuis {} ...", quoted_path(dir));
    const stdfs::path output = dir / "output";
    if (is_copyable_file(output / "topology.db") && !occupied(root / topology)) {
      if (auto r = copy_file_with_parents(output / "topology.db", root / topology); !r) return r;
      log::info(kTarget, "✅ topology.db migrée depuis ancien emplacement (fallback legacy)");
    }
    // The same relative path serves both sides. sessions.db goes first; the copy_tree of sessions/
    // below then finds it in place and leaves it alone.
    if (is_copyable_file(output / sessions_db) && !occupied(root / sessions_db)) {
      if (auto r = copy_file_with_parents(output / sessions_db, root / sessions_db); !r) return r;
      log::info(kTarget, "✅ sessions.db migrée");
    }
    if (is_real_dir(output / "sessions")) {
      if (auto r = copy_tree(output / "sessions", root / "sessions"); !r) return r;
      log::info(kTarget, "✅ sessions/ logs migrés");
    }
  }

  // present follows links where occupied does not: a dangling link at topology.db blocks the copy
  // above and still counts as absent here. The return is a success, and the next run tries again,
  // skipping what is already copied.
  if (!present(root / topology)) {
    log::info(kTarget, "topology.db absente — sera téléchargée via le composant topology-refdata au first-launch");
    log::warn(kTarget, "⚠️ sentinel non écrite : topology.db absente, migration à re-tenter au prochain lancement");
    return {};
  }
  try {
    // Comes after all the copies, so an error in one of them leaves no sentinel and the next run
    // resumes.
    fs::write_file_atomically(root / kMigrationSentinel,
                              "migrated_at=" + rfc3339_utc_now() + "\napp_version=" PELLMORA_VERSION "\n");
  } catch (const std::system_error& e) {
    return fail(std::string("❌ Écriture sentinelle : ") + e.code().message());
  }
  log::info(kTarget, "✅ Migration data_root terminée");
  return {};
}

}  // namespace pm::data
