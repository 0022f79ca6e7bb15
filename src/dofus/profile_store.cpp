/*
 * Loads, saves and recovers the profile marker, and finds the backup copies that recovery draws
 * on. load_profile_store only classifies a marker; read_profile_store acts on the answer and, for
 * a damaged marker, puts each backup copy through the same loader before saving the one it chose.
 * Files are named by slash-separated keys: game_file_key makes them from paths,
 * is_managed_file_key filters them and game_backup_copies turns them back into paths. Repair
 * messages go to a single process-wide sink guarded by a mutex.
 */
#include "dofus/profile_store.hpp"

#include <sys/stat.h>

#include <mutex>

#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "dofus/paths.hpp"

namespace pm::json {

dofus::OnDisk Codec<dofus::OnDisk>::read(const Value& v) {
  if (v == "player") return dofus::OnDisk::Player;
  if (v == "bot") return dofus::OnDisk::Bot;
  fail("invalid onDisk " + v.dump() + ", expected \"player\" or \"bot\"");
}

// Only "existed" has to be present. The table is a function-local static, so it is built once, on
// first use, even with several threads.
const Record<dofus::FileProfile>& RecordOf<dofus::FileProfile>::table() {
  static const auto t = Record<dofus::FileProfile>("FileProfile")
                            .object_only()
                            .required("existed", &dofus::FileProfile::existed)
                            .with_default("player", &dofus::FileProfile::player)
                            .with_default("presetUids", &dofus::FileProfile::presetUids);
  return t;
}

// No member is required, so a marker that lacks some of them can still be read.
const Record<dofus::ProfileStore>& RecordOf<dofus::ProfileStore>::table() {
  static const auto t = Record<dofus::ProfileStore>("ProfileStore")
                            .object_only()
                            .with_default("onDisk", &dofus::ProfileStore::onDisk, dofus::OnDisk::Player)
                            .optional("dofusVersion", &dofus::ProfileStore::dofusVersion)
                            .with_default("files", &dofus::ProfileStore::files)
                            .optional("screenPrefs", &dofus::ProfileStore::screenPrefs)
                            .with_default("playerValuesOnDisk", &dofus::ProfileStore::playerValuesOnDisk, false);
  return t;
}

}  // namespace pm::json

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "app_lib::dofus::profile";

// Empty parts are kept: "a//b" gives "a", "" and "b". is_managed_file_key relies on this to refuse
// a key with a doubled slash.
std::vector<std::string> split(std::string_view key) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = key.find('/', start);
    out.emplace_back(key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

bool settings_file_name(std::string_view name) { return name == "dofus.json" || name == "preset.json"; }

}  // namespace

// The account part must be digits only, which also keeps ".." out of keys that later become paths.
// "Accounts/42/preset.json" passes; "Accounts/4a/preset.json", "Accounts/../preset.json" and
// "Accounts//preset.json" do not.
bool is_managed_file_key(std::string_view key) {
  const auto parts = split(key);
  if (parts.size() == 2) return parts[0] == "Shared" && settings_file_name(parts[1]);
  if (parts.size() != 3 || parts[0] != "Accounts" || parts[1].empty() || !settings_file_name(parts[2])) return false;
  for (char c : parts[1])
    if (c < '0' || c > '9') return false;
  return true;
}

LoadedProfile load_profile_store(const stdfs::path& marker, const GameFileOps& ops) {
  LoadedProfile out;
  auto file = ops.read_object(marker);
  using K = fs::JsonObjectFile::Kind;
  switch (file.kind) {
    case K::Missing: return out;
    case K::Unreadable:
      out.kind = LoadedProfile::Kind::Unreadable;
      out.reason = file.io ? file.io->message : std::string();
      return out;
    case K::Invalid:
      out.kind = LoadedProfile::Kind::Damaged;
      out.reason = file.invalid;
      return out;
    case K::Object: break;
  }
  try {
    out.store = json::read<ProfileStore>(file.object);
  } catch (const json::ReadError& e) {
    out.kind = LoadedProfile::Kind::Damaged;
    out.reason = e.what();
    return out;
  }
  // Keys read from the marker are filtered here, without an error, so callers get managed keys
  // only. The rest of the store is kept, even if no file remains in it.
  std::erase_if(out.store.files, [](const auto& f) { return !is_managed_file_key(f.first); });
  out.kind = LoadedProfile::Kind::Store;
  return out;
}

std::string profile_store_text(const ProfileStore& store) { return json::to_pretty(json::write(store)); }

Result<void> save_profile_store(const ProfileStore& store, const stdfs::path& marker, const GameFileOps& ops) {
  if (auto failed = ops.write_bytes(marker, profile_store_text(store))) return fail(failed->message);
  return {};
}

Result<ProfileStore> read_profile_store(const stdfs::path& marker, const GameFileOps& ops) {
  LoadedProfile loaded = load_profile_store(marker, ops);
  switch (loaded.kind) {
    case LoadedProfile::Kind::Absent: return ProfileStore{};
    case LoadedProfile::Kind::Store: return std::move(loaded.store);
    case LoadedProfile::Kind::Unreadable: return fail("profil du joueur illisible : " + loaded.reason);
    case LoadedProfile::Kind::Damaged: break;
  }
  log::warn(kLogTarget, "⚠️ Profil du joueur illisible ({}), mis de côté", loaded.reason);
  // Set aside before anything replaces it; when it cannot be, the player's records must not be
  // replaced by an empty store.
  if (auto failed = set_aside_damaged(marker, ".corrupt", ops)) return fail("profil du joueur illisible : " + *failed);

  std::optional<std::pair<std::int64_t, ProfileStore>> chosen;
  // The marker sits directly in the settings root, so its parent serves as the root and its bare
  // name as the key. The copy is therefore looked for directly inside each backup entry.
  if (marker.has_parent_path() && text::is_valid_utf8(marker.filename().string())) {
    for (const auto& candidate : game_backup_copies(marker.parent_path(), marker.filename().string())) {
      auto at = file_write_time(candidate);
      if (!at) continue;
      auto copy = load_profile_store(candidate, ops);
      // The emptiness test comes after the loader's filter, so a copy that held nothing but
      // unmanaged keys is passed over too.
      if (copy.kind != LoadedProfile::Kind::Store || copy.store.onDisk != OnDisk::Bot || copy.store.files.empty()) continue;
      // Times are in nanoseconds and the latest wins; on equal times the candidate listed later
      // replaces the earlier one.
      if (!chosen || *at >= chosen->first) chosen.emplace(*at, std::move(copy.store));
    }
  }
  if (!chosen) return ProfileStore{};
  report_repair("profil du joueur", "restauré");
  // A failed save is only logged: the caller still gets the recovered store.
  if (auto saved = save_profile_store(chosen->second, marker, ops); !saved.ok())
    log::warn(kLogTarget, "⚠️ Profil du joueur récupéré mais non enregistré : {}", saved.error());
  return std::move(chosen->second);
}

// Compares whole path components, so root "/g/a" does not accept "/g/ab/x". The test is on the
// text of the paths alone: links and ".." are not resolved. With root "/g/" and file
// "/g/Shared/dofus.json" the key is "Shared/dofus.json"; a file equal to the root gives an empty
// key, not none.
std::optional<std::string> game_file_key(const stdfs::path& root, const stdfs::path& file) {
  auto r = root.begin();
  auto f = file.begin();
  for (; r != root.end(); ++r, ++f) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (f == file.end() || *r != *f) return std::nullopt;
  }
  std::string key;
  for (; f != file.end(); ++f) {
    if (f->empty()) continue;
    if (!key.empty()) key.push_back('/');
    key += text::to_utf8_lossy(f->string());
  }
  return key;
}

std::optional<std::string> read_dofus_version(const stdfs::path& root) {
  fs::IoError io;
  auto bytes = system_game_file_ops().read_bytes(root / "version", io);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  auto trimmed = text::trim_white_space(*bytes);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::vector<stdfs::path> list_dir_entries(const stdfs::path& folder) { return sub_folders(folder, true); }

std::vector<stdfs::path> list_backup_entries(const stdfs::path& root) {
  std::vector<stdfs::path> out;
  for (const auto& group : list_dir_entries(root / ".backup"))
    for (const auto& entry : list_dir_entries(group)) out.push_back(entry);
  return out;
}

std::vector<stdfs::path> game_backup_copies(const stdfs::path& root, std::string_view key) {
  std::vector<stdfs::path> out;
  const auto version = read_dofus_version(root);
  // Without a known version no backup can be matched to the installed game, so none is offered.
  if (!version) return out;
  for (const auto& entry : list_backup_entries(root)) {
    std::string name = entry.filename().string();
    // The version is never empty, so a cleared name cannot match and the entry is skipped.
    if (!text::is_valid_utf8(name)) name.clear();
    // The dot is part of the prefix: version "3.1" accepts "3.1" and "3.1.7" but not "3.10".
    if (name != *version && !name.starts_with(*version + ".")) continue;
    stdfs::path candidate = entry;
    for (const auto& part : split(key)) candidate /= part;
    std::error_code ec;
    // Entries that lack the file, or hold a folder under that name, are left out; links are
    // followed.
    if (stdfs::is_regular_file(stdfs::status(candidate, ec)) && !ec) out.push_back(candidate);
  }
  return out;
}

std::optional<std::int64_t> file_write_time(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Seconds and nanoseconds join into one number that can be compared directly: 2 s and 5 ns give
  // 2000000005.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

namespace {

// Guards g_sink, which may be replaced on one thread while another reports a repair.
std::mutex g_sink_mutex;
RepairReportSink g_sink;

}  // namespace

void set_repair_report_sink(RepairReportSink sink) {
  std::lock_guard lock(g_sink_mutex);
  g_sink = std::move(sink);
}

void report_repair(std::string_view label, std::string_view what) {
  log::warn(kLogTarget, "⚠️ {} {}", label, what);
  RepairReportSink sink;
  {
    // The sink is copied under the lock and called after its release, so a sink may itself call
    // set_repair_report_sink without deadlock. A sink replaced in the meantime can still receive
    // this one message.
    std::lock_guard lock(g_sink_mutex);
    sink = g_sink;
  }
  if (sink) sink(fmt::format("Fichier Dofus illisible : {} {}", label, what));
}

}  // namespace pm::dofus
