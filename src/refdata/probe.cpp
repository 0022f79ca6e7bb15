/*
 * Answers what is installed under the data root and tidies it at start-up. The probes compare
 * marker files with what the manifest entries expect, except that for the reference component a
 * record inside topology.db overrides the marker file. The sweep walks the key folders one by one,
 * each under its own lock: it finishes or removes interrupted stagings, drops leftovers, then
 * realigns the reference marker with the database. Removal failures are logged and do not stop the
 * walk.
 */
#include "refdata/probe.hpp"

#include <algorithm>
#include <map>

#include "core/fs/fs.hpp"
#include "core/json/record.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "refdata/install.hpp"
#include "refdata/reference_version.hpp"
#include "refdata/schema_fingerprint.hpp"

namespace pm::refdata {

namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "app_lib::components";
constexpr std::string_view kThisTarget = PELLMORA_COMPONENTS_TARGET;

bool is_retired(std::string_view name) {
  return std::find(std::begin(kRetiredComponents), std::end(kRetiredComponents), name) != std::end(kRetiredComponents);
}

// Folders directly below `folder`, links never taken for folders.
std::vector<stdfs::directory_entry> children(const stdfs::path& folder, bool& listed) {
  // Returns every entry, files and links included, so callers filter with is_real_folder. The list
  // is complete before it is used, which lets the sweep rename and remove entries while looping
  // over it. A folder that cannot be opened gives an empty list and sets listed to false.
  std::vector<stdfs::directory_entry> out;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  listed = !ec;
  if (ec) return out;
  for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  return out;
}

bool is_real_folder(const stdfs::directory_entry& e) {
  std::error_code ec;
  // is_directory follows links, so a link to a folder would pass without the second test.
  return e.is_directory(ec) && !e.is_symlink(ec);
}

// ok_text is a plain prefix for the path, while failed_text is a format string that takes two
// arguments, the path and then the error. The outcome goes to the log only, so the caller carries
// on either way.
void remove_logged(const stdfs::path& path, const Remover& remover, time::Clock& clock, const time::Timings& timings,
                   std::string_view ok_text, std::string_view failed_text) {
  auto removed = retry_remove_path(path, remover, clock, timings);
  if (removed) log::info(kLogTarget, "{}{}", ok_text, path.string());
  else log::warn(kLogTarget, "{}", fmt::format(fmt::runtime(std::string(failed_text)), path.string(), removed.error()));
}

}  // namespace

// The row stays flat: the entry's own fields with "installed" added beside them.
json::Value to_json(const ComponentStatus& status) {
  json::Value row = json::write(status.entry);
  row["installed"] = status.installed;
  return row;
}

std::vector<ComponentEntry> drop_legacy_component_entries(std::vector<ComponentEntry> entries) {
  std::erase_if(entries, [](const ComponentEntry& e) { return is_retired(e.key); });
  return entries;
}

std::vector<ComponentStatus> probe_component_statuses(const std::vector<ComponentEntry>& entries,
                                                      const stdfs::path& data_root) {
  std::vector<ComponentStatus> out;
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    // Starts as not installed, and stays so when component_dir refuses the entry; the row is still
    // returned, so the result lines up with the input.
    ComponentStatus status{entry, false};
    if (auto folder = component_dir(data_root, entry)) {
      const std::string expected =
          entry.key == kReferenceComponentKey ? reference_schema_fingerprint(entry.sha256) : entry.sha256;
      status.installed = installed_marker_matches(*folder, expected);
      // The snapshot's record inside topology.db is the truth; its marker file only a cache.
      if (entry.key == kReferenceComponentKey) {
        const auto stored = read_reference_version(data_root / "topology" / "topology.db");
        using State = StoredReferenceVersion::State;
        // A record decides alone: with a matching marker file but a record naming another target,
        // the answer is false. An unreadable database also gives false. In any other state the
        // marker file's answer stands.
        if (stored.state == State::Recorded)
          status.installed = stored.version.marker == expected && stored.version.target == entry.target;
        else if (stored.state == State::Unreadable)
          status.installed = false;
      }
    }
    out.push_back(std::move(status));
  }
  return out;
}

// Retired keys are dropped before the probe, so no status is produced for them and their folders
// are not looked at.
std::vector<ComponentStatus> probe_components(std::vector<ComponentEntry> entries, const stdfs::path& data_root) {
  return probe_component_statuses(drop_legacy_component_entries(std::move(entries)), data_root);
}

json::Value installed_component_markers(const stdfs::path& data_root) {
  std::map<std::string, std::string> found;  // ascending byte order of the names
  bool listed = false;
  for (const auto& e : children(data_root / "components", listed)) {
    if (!is_real_folder(e)) continue;
    // The name becomes a JSON key, so bytes that are not UTF-8 are replaced here; the disk path
    // still comes from the entry itself.
    const std::string name = text::to_utf8_lossy(e.path().filename().string());
    if (is_retired(name)) continue;
    // The first target with a non-empty marker wins and ends the search. An absent or empty marker
    // for this build's target falls through to "universal", and a component with neither is left
    // out of the result.
    for (std::string_view target : {kThisTarget, std::string_view("universal")}) {
      const stdfs::path folder = e.path() / std::string(target);
      std::error_code ec;
      if (stdfs::is_symlink(stdfs::symlink_status(folder, ec))) continue;
      auto marker = read_marker(folder);
      if (!marker || marker->empty()) continue;
      // emplace keeps the first value, so two folder names that turn into the same text after the
      // conversion give one row.
      found.emplace(name, *marker);
      break;
    }
  }
  json::Value out = json::Value::object();
  for (auto& [name, marker] : found) out[name] = marker;
  return out;
}

std::optional<std::string> get_monster_icons_source(const stdfs::path& data_root) {
  const stdfs::path folder = data_root / "components" / "monster-icons" / "universal";
  std::error_code ec;
  // The marker's presence is enough; its content is not compared with any manifest, so an older
  // installed copy still supplies its images.
  if (!stdfs::is_regular_file(folder / kMarkerName, ec)) return std::nullopt;
  return folder.string();
}

// Null stands for every way this can fail: no marker, worlds.json unreadable or not UTF-8, or an
// exception on the way. The JSON text is handed over as a string without being parsed, so its
// structure is not checked here.
json::Value get_worldmap_tiles_source(const stdfs::path& data_root) {
  const stdfs::path folder = data_root / "components" / "worldmap-tiles" / "universal";
  std::error_code ec;
  if (!stdfs::is_regular_file(folder / kMarkerName, ec)) return nullptr;
  try {
    auto worlds = fs::read_file(folder / "worlds.json");
    if (!worlds || !text::is_valid_utf8(*worlds)) return nullptr;
    json::Value out = json::Value::object();
    out["dir"] = folder.string();
    out["worldsJson"] = *worlds;
    return out;
  } catch (const std::exception&) {
    return nullptr;
  }
}

namespace {

// The marker file of the reference snapshot rewritten from topology.db's record when they differ
// (a crash between the merge's commit and the file's rewrite).
void refresh_reference_marker(const stdfs::path& data_root, const stdfs::path& key_folder) {
  // The target read from the database is about to become a folder name, so it must be a single
  // path component before it is joined to the key folder.
  const auto stored = read_reference_version(data_root / "topology" / "topology.db");
  if (stored.state != StoredReferenceVersion::State::Recorded || !fs::is_safe_path_component(stored.version.target))
    return;
  const stdfs::path target = key_folder / stored.version.target;
  // A missing marker compares unequal too, so it is created as well as corrected; an equal one is
  // left untouched, without a write or a log line.
  if (read_marker(target) == stored.version.marker) return;
  std::error_code ec;
  stdfs::create_directories(target, ec);
  if (auto r = write_installed_marker(target, stored.version.marker); !r)
    log::warn(kLogTarget, "⚠️ Marqueur du référentiel non réaligné sur topology.db ({}) : {}", target.string(), r.error());
  else
    log::info(kLogTarget, "🔄 Marqueur du référentiel réaligné sur topology.db : {}", target.string());
}

}  // namespace

// Within a key folder the order matters: the lock comes first, then a staging gets its chance to
// be finished before leftovers are removed, and the reference marker is realigned last.
void cleanup_component_residues(const stdfs::path& data_root, time::Clock& clock, const time::Timings& timings,
                                const Remover& remove_folder, const Remover& remove_file) {
  // Only the clock, timings and removers are passed on; progress and on_step stay empty, so
  // finishing a staging here reports to no one.
  InstallEnv env;
  env.clock = &clock;
  env.timings = &timings;
  env.remove_folder = remove_folder;
  env.remove_file = remove_file;
  bool listed = false;
  for (const auto& component : children(data_root / "components", listed)) {
    if (!is_real_folder(component)) continue;
    const std::string name = component.path().filename().string();
    // A live install (of any process) holds its key folder: what it has on disk stays.
    const auto lock = FolderSweepLock::try_take(component.path());
    // The lock object lives until the end of this loop turn, so it covers all the work on this key
    // folder, including the marker rewrite at the bottom.
    if (!lock) {
      log::info(kLogTarget, "🔄 Installation en cours dans {} : nettoyage laissé au prochain démarrage",
                component.path().string());
      continue;
    }
    // These names are spelled out apart from kRetiredComponents: adding a key to that table hides
    // it from the probes but does not make this branch delete its folder.
    if (name == "bot-code" || name == "yolo-models") {
      remove_logged(component.path(), remove_folder, clock, timings, "✅ Composant écarté retiré : ",
                    "⚠️ Composant écarté non retiré {} (sera réessayé au prochain démarrage) : {}");
      continue;
    }
    bool inner_listed = false;
    for (const auto& child : children(component.path(), inner_listed)) {
      std::error_code ec;
      const bool child_is_folder = is_real_folder(child);
      // The prefix covers every key that starts this way, not just the current reference key. The
      // status is read without following links, so a ".tmp" that is a link goes to the file
      // remover and its destination is not touched.
      if (name.starts_with("topology-refdata") && child_is_folder) {
        const stdfs::path tmp = child.path() / ".tmp";
        const auto st = stdfs::symlink_status(tmp, ec);
        if (!ec && stdfs::exists(st))
          remove_logged(tmp, stdfs::is_directory(st) ? remove_folder : remove_file, clock, timings,
                        "✅ Extraction de topology.db abandonnée nettoyée : ",
                        "⚠️ Extraction de topology.db non nettoyée {} : {}");
      }
      const std::string child_name = child.path().filename().string();
      const auto staging_at = child_name.find(".staging.");
      if (child_is_folder && staging_at == std::string::npos && fs::is_safe_path_component(child_name))
        stdfs::remove(child.path() / kStagedRecordName, ec);  // a swap done, its record left behind
      // "universal.staging.4711" gives staging_at 9 and the destination "universal". A name that
      // begins with ".staging." has no destination, so it skips this step and is removed below.
      if (child_is_folder && staging_at != std::string::npos && staging_at > 0) {
        const stdfs::path dest = component.path() / child_name.substr(0, staging_at);
        // True means the staging has become the destination, so nothing is left to clear. False
        // and an error both fall through to the removal below, the error after a warning.
        auto finished = finish_staged_install(env, child.path(), dest);
        if (finished && *finished) {
          log::info(kLogTarget, "✅ Installation interrompue terminée : {}", dest.string());
          continue;
        }
        if (!finished) log::warn(kLogTarget, "⚠️ Installation interrompue non terminée {} : {}", dest.string(), finished.error());
      }
      if (staging_at != std::string::npos || child_name.find(".garbage.") != std::string::npos) {
        // Looked up again because the attempt to finish may already have moved the folder away;
        // without this, a removal could be logged for something that is gone.
        if (!stdfs::exists(stdfs::symlink_status(child.path(), ec))) continue;
        remove_logged(child.path(), child_is_folder ? remove_folder : remove_file, clock, timings,
                      "✅ Résidu install nettoyé : ",
                      "⚠️ Résidu install non nettoyé {} (sera réessayé au prochain boot) : {}");
      }
    }
    // Runs after the children, because a staging finished above may have just replaced the marker
    // this compares.
    if (name == kReferenceComponentKey) refresh_reference_marker(data_root, component.path());
  }
}

}  // namespace pm::refdata
