/*
 * Keeps one JSON settings document per account, or a shared one at the folder's root, plus a side
 * list of entry keys whose deletion is still pending. The document can be handled as typed
 * settings or as raw JSON, and both views work on the same file. Saving takes the mutex of that
 * document's path, moves content that does not parse out of the way, then replaces the file
 * atomically; plain loads take no lock. The pending list has its own mutex, which pruning takes
 * while it already holds the document lock, so code needing both must keep that order.
 */
#include "data/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/fs/fs.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "core/fs/json_files.hpp"

namespace pm::data {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kDocumentName = "user_settings.json";
constexpr std::string_view kDeletionsName = "user_settings.deletions.json";
constexpr std::string_view kAttachedMarker = ".cloisonne-par-compte";

// Follows symbolic links and answers false on any stat failure, not just a missing file.
bool has_metadata(const stdfs::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A missing file leaves all three members at their defaults. `damaged` means the text was read but
// did not parse, so it may be set aside and replaced.
struct LoadedList {
  std::vector<std::string> keys;
  bool damaged = false;
  std::optional<std::string> unreadable;  // why the file could not be read: it is left alone
};

LoadedList read_deletions(const SettingsManager& settings, const stdfs::path& path) {
  LoadedList out;
  std::optional<std::string> text;
  try {
    text = settings.read(path);
  } catch (const std::system_error& e) {
    out.unreadable = e.code().message();
    log::warn(kSettingsLog, "⚠️ Suppressions de réglages illisibles, liste vide : {}", *out.unreadable);
    return out;
  }
  if (!text) return out;
  try {
    out.keys = json::read_text<std::vector<std::string>>(*text, {.max_depth = 127});
  } catch (const std::exception& e) {
    log::warn(kSettingsLog, "⚠️ Suppressions de réglages illisibles, liste vide : {}", e.what());
    out.keys.clear();
    out.damaged = true;
  }
  return out;
}

}  // namespace

// Builds the same "type:id" form that pruning records, or nothing for an empty id or a type that
// is not a scope.
std::optional<std::string> settings_entry_key(std::string_view resource_type, std::string_view resource_id) {
  if (resource_id.empty() || !is_scope_type(resource_type)) return std::nullopt;
  return std::string(resource_type) + ":" + std::string(resource_id);
}

// Keys join a circuit id and a sequence id with '_'. Matching entries are dropped and their
// prefixed keys appended to `removed`, which may already hold other keys.
void remove_circuit_sequence_entries(json::Value& circuit_sequences, const std::vector<std::string>& ids,
                                     PrunedKind kind, std::vector<std::string>& removed) {
  if (ids.empty() || !circuit_sequences.is_object()) return;
  auto matches = [&](const std::string& key) {
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
      // A key no longer than the id has no room for the separator; this also keeps both index
      // computations below within the key.
      if (key.size() <= id.size()) return false;
      // The '_' test stops partial ids from matching: circuit "12" takes "12_7" but not "123_7",
      // whose character at index 2 is '3'. For sequences, "7" takes "12_7" but not "12_17", where
      // '1' precedes the suffix.
      if (kind == PrunedKind::Circuits) return key.starts_with(id) && key[id.size()] == '_';
      return key.ends_with(id) && key[key.size() - id.size() - 1] == '_';
    });
  };
  json::Value kept = json::Value::object();
  for (auto& [key, value] : circuit_sequences.items()) {
    if (matches(key)) removed.push_back("circuit_sequence:" + key);
    else kept[key] = std::move(value);
  }
  circuit_sequences = std::move(kept);
}

// An empty reader falls back to the real file read; passing one replaces every document and
// deletion-list read made through `read`.
SettingsManager::SettingsManager(stdfs::path folder, SettingsFileReader reader)
    : folder_(std::move(folder)), read_(reader ? std::move(reader) : SettingsFileReader(fs::read_file)) {}

std::optional<std::string> SettingsManager::read(const stdfs::path& path) const {
  try {
    return read_(path);
  } catch (const std::system_error& e) {
    // A parent path that is a plain file means the document cannot exist, so it counts as missing.
    // Other errors go on to the caller, which must not mistake them for absence.
    if (e.code() == std::errc::not_a_directory) return std::nullopt;
    throw;
  }
}

// No account, or an id that is not a safe path component, resolves to the shared document, so an
// id cannot lead outside the folder.
stdfs::path SettingsManager::user_settings_path(const AccountId& account) const {
  if (account && fs::is_safe_path_component(*account)) return folder_ / *account / kDocumentName;
  return folder_ / kDocumentName;
}

stdfs::path SettingsManager::deletions_path(const AccountId& account) const {
  return user_settings_path(account).parent_path() / kDeletionsName;
}

// --- typed document ------------------------------------------------------------------------------

Result<UserSettings> SettingsManager::read_user_settings(const AccountId& account) const {
  std::optional<std::string> text;
  try {
    text = read(user_settings_path(account));
  } catch (const std::system_error& e) {
    return fail("❌ Réglages illisibles : " + e.code().message());
  }
  // A missing file is a success with defaults, whereas a failed read is an error, so callers can
  // tell "nothing saved yet" from "could not look".
  if (!text) return UserSettings{};
  try {
    return parse_user_settings(*text);
  } catch (const std::exception&) {
    // A damaged document reads as the default one; writers set it aside before replacing it.
    return UserSettings{};
  }
}

// Hides read errors behind defaults, so the result is no basis for a save; `load_for_update`
// reports them instead.
UserSettings SettingsManager::load_user_settings(const AccountId& account) const {
  auto doc = read_user_settings(account);
  return doc.ok() ? std::move(*doc) : UserSettings{};
}

// Accounts that resolve to the same path share one mutex. The map holds pointers, so a returned
// reference stays valid when other entries are added, and `locks_mutex_` is released before the
// caller waits on the document itself.
std::mutex& SettingsManager::document_mutex(const stdfs::path& path) {
  std::lock_guard lock(locks_mutex_);
  auto& slot = document_locks_[path];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

// The mutex is not recursive: a thread holding this lock must not call a method that locks the
// same document, such as `save_user_settings`, or it blocks on itself.
SettingsManager::DocumentLock SettingsManager::lock_document(const AccountId& account) {
  stdfs::path path = user_settings_path(account);
  std::unique_lock lock(document_mutex(path));
  return DocumentLock(std::move(lock), account, std::move(path));
}

// Success means the path is free to be written: the file was absent, parsed as expected, or has
// been moved away. On an error the caller must not write, since the old content is still there.
Result<void> SettingsManager::set_aside_if_damaged(const stdfs::path& path, Expected expected) {
  std::optional<std::string> text;
  try {
    text = read(path);
  } catch (const std::system_error& e) {
    // Unreadable is not damaged: the file stays as it is and nothing replaces it.
    return fail("❌ Réglages illisibles non mis de côté : " + e.code().message());
  }
  if (!text) return {};
  std::string problem;
  // Raw writers only need valid JSON, so a document the typed parser would reject is not set aside
  // here.
  if (expected == Expected::AnyJson) {
    if (json::try_parse(*text, &problem, {.max_depth = 127})) return {};
  } else {
    try {
      (void)parse_user_settings(*text);
      return {};
    } catch (const std::exception& e) {
      problem = e.what();
    }
  }
  try {
    const stdfs::path aside = fs::set_aside(path);
    log::warn(kSettingsLog, "⚠️ Réglages illisibles mis de côté ({}) : {}", aside.string(), problem);
    return {};
  } catch (const std::system_error& e) {
    return fail("❌ Réglages illisibles non mis de côté : " + e.code().message());
  }
}

// Setting aside comes first, so a damaged document becomes a missing one and the update starts
// from defaults while the old text is kept.
Result<UserSettings> SettingsManager::load_for_update(const DocumentLock& lock) {
  if (auto r = set_aside_if_damaged(lock.path()); !r) return fail(r.error());
  try {
    if (auto text = read(lock.path())) return parse_user_settings(*text);
  } catch (const std::exception& e) {
    // Replaced between the check and the read by a writer that does not hold the lock.
    return fail("❌ Réglages illisibles : " + std::string(e.what()));
  }
  return UserSettings{};
}

// Takes the lock object as proof that the caller holds the document, and writes to the path it
// carries. It does not look at the existing content; callers do that beforehand.
Result<void> SettingsManager::store(const DocumentLock& lock, const UserSettings& settings) {
  std::error_code ec;
  stdfs::create_directories(lock.path().parent_path(), ec);
  if (ec) return fail(ec.message());
  try {
    fs::write_file_atomically(lock.path(), user_settings_text(settings));
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
  return {};
}

Result<void> SettingsManager::save_user_settings(const AccountId& account, const UserSettings& settings) {
  auto lock = lock_document(account);
  if (auto r = set_aside_if_damaged(lock.path()); !r) return r;
  return store(lock, settings);
}

// --- raw document ---------------------------------------------------------------------------------

Result<json::Value> SettingsManager::load_user_settings_blob(const AccountId& account) const {
  const stdfs::path path = user_settings_path(account);
  std::optional<std::string> text;
  try {
    text = read(path);
  } catch (const std::system_error& e) {
    return fail("❌ Lecture user_settings.json : " + e.code().message());
  }
  // Missing gives an empty object, but damaged text is an error here, unlike the typed read, which
  // turns it into defaults.
  if (!text) return json::Value::object();
  std::string error;
  auto value = json::try_parse(*text, &error, {.max_depth = 127});
  if (!value) return fail("❌ Parse user_settings.json : " + error);
  return std::move(*value);
}

// Neither locks nor checks the current content; callers hold the document lock and have already
// dealt with a damaged file.
Result<void> SettingsManager::write_blob(const stdfs::path& path, const json::Value& blob) {
  const stdfs::path parent = path.parent_path();
  if (parent.empty()) return fail("❌ settings_path sans parent");
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return fail("❌ mkdir : " + ec.message());
  const std::string text = json::to_pretty(blob);
  try {
    fs::write_file_atomically(path, text);
  } catch (const std::system_error& e) {
    // The failing step selects the message, so a failed creation, write or rename can be told
    // apart.
    const fs::AtomicWriteFailure f = fs::classify_atomic_write_failure(e);
    switch (f.step) {
      case fs::AtomicWriteFailure::Step::Create:
        return fail("❌ tempfile : " + f.message + " at path \"" + f.path + "\"");
      case fs::AtomicWriteFailure::Step::Rename:
        return fail("❌ rename tempfile → settings : failed to persist temporary file: " + f.message);
      case fs::AtomicWriteFailure::Step::Write:
        return fail("❌ write tempfile : " + f.message + " at path \"" + f.path + "\"");
    }
  }
  return {};
}

Result<void> SettingsManager::write_user_settings_blob(const AccountId& account, const json::Value& blob) {
  auto lock = lock_document(account);
  if (auto r = set_aside_if_damaged(lock.path(), Expected::AnyJson); !r) return r;
  return write_blob(lock.path(), blob);
}

// Answers milliseconds since the epoch, or an empty optional when the file or one of its parent
// directories does not exist.
Result<std::optional<std::uint64_t>> SettingsManager::user_settings_mtime(const AccountId& account) const {
  struct stat st{};
  if (::stat(user_settings_path(account).c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<std::uint64_t>{};
    return fail("❌ Metadata user_settings.json : " + std::error_code(errno, std::generic_category()).message());
  }
  // Times before the epoch are refused because the cast to unsigned below would turn them into
  // huge values.
  if (st.st_mtim.tv_sec < 0) return fail("❌ mtime conversion : second time provided was later than self");
  // Nanoseconds are truncated, not rounded: 1700000000 s and 250999999 ns give 1700000000250.
  const auto ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
  return std::optional<std::uint64_t>(ms);
}

// Hands the shared document to the first account that gets here; the marker then stops later calls
// for any account. Failures that return early leave no marker, so the next call tries again.
void SettingsManager::attach_machine_settings_to_account(const std::string& account) {
  // An unsafe id would resolve to the shared document, and the two locks below would then be the
  // same mutex taken twice.
  if (!fs::is_safe_path_component(account)) return;
  const stdfs::path marker = folder_ / kAttachedMarker;
  if (has_metadata(marker)) return;

  auto machine = lock_document(std::nullopt);
  auto own = lock_document(account);
  if (has_metadata(machine.path()) && !has_metadata(own.path())) {
    // A damaged machine document is kept aside rather than handed to the account.
    if (auto r = set_aside_if_damaged(machine.path()); !r) {
      log::warn(kSettingsLog, "⚠️ Réglages de la machine non rattachés au compte : {}", r.error());
      return;
    }
  }
  // Tested again because setting aside may just have removed the machine document; the move is
  // then skipped and the marker still written.
  if (has_metadata(machine.path()) && !has_metadata(own.path())) {
    std::error_code ec;
    stdfs::create_directories(own.path().parent_path(), ec);
    if (ec) {
      log::warn(kSettingsLog, "⚠️ Dossier de réglages du compte non créé : {}", ec.message());
      return;
    }
    stdfs::rename(machine.path(), own.path(), ec);
    if (ec) {
      // A rename can fail where a copy works, for instance across file systems. The source is
      // removed only once the copy has succeeded.
      ec.clear();
      stdfs::copy_file(machine.path(), own.path(), ec);
      if (ec) {
        log::warn(kSettingsLog, "⚠️ Réglages de la machine non rattachés au compte : {}", ec.message());
        return;
      }
      stdfs::remove(machine.path(), ec);
    }
    log::info(kSettingsLog, "✅ Réglages de la machine rattachés au compte connecté");
  }
  std::error_code ec;
  stdfs::create_directories(folder_, ec);
  // Only the marker's existence matters, so an empty file is enough. It is written even when there
  // was nothing to move or the account already had its own document.
  std::ofstream(marker, std::ios::binary | std::ios::trunc);
}

// --- pending deletions ----------------------------------------------------------------------------

std::vector<std::string> SettingsManager::load_pending_settings_deletions(const AccountId& account) const {
  return read_deletions(*this, deletions_path(account)).keys;
}

// Callers hold `deletions_mutex_` from their read to this write, so that no key added in between
// is lost. An empty list is stored as no file at all.
void SettingsManager::save_pending_deletions(const AccountId& account, const std::vector<std::string>& keys) {
  const stdfs::path path = deletions_path(account);
  std::error_code ec;
  if (keys.empty()) {
    // `remove` also answers false, without an error, when the file has vanished meanwhile; only a
    // real error is logged.
    if (has_metadata(path) && !stdfs::remove(path, ec) && ec) {
      log::warn(kSettingsLog, "⚠️ Suppressions de réglages non effacées : {}", ec.message());
    }
    return;
  }
  auto not_noted = [](std::string_view why) { log::warn(kSettingsLog, "⚠️ Suppressions de réglages non notées : {}", why); };
  if (path.parent_path().empty()) return not_noted("chemin sans parent");
  stdfs::create_directories(path.parent_path(), ec);
  if (ec) return not_noted(ec.message());
  try {
    fs::write_file_atomically(path, json::to_compact(keys));
  } catch (const std::system_error& e) {
    const fs::AtomicWriteFailure f = fs::classify_atomic_write_failure(e);
    if (f.step == fs::AtomicWriteFailure::Step::Rename) return not_noted("failed to persist temporary file: " + f.message);
    return not_noted(f.message + " at path \"" + f.path + "\"");
  }
}

void SettingsManager::add_pending_deletions(const AccountId& account, const std::vector<std::string>& keys) {
  std::lock_guard lock(deletions_mutex_);
  LoadedList list = read_deletions(*this, deletions_path(account));
  // The existing keys are unknown, so writing now would replace them with just the new ones.
  if (list.unreadable) {
    log::warn(kSettingsLog, "⚠️ Suppressions de réglages non notées : {}", *list.unreadable);
    return;
  }
  bool appended = false;
  for (const auto& key : keys) {
    // Searching the growing list also drops duplicates within `keys` itself.
    if (std::find(list.keys.begin(), list.keys.end(), key) != list.keys.end()) continue;
    list.keys.push_back(key);
    appended = true;
  }
  if (!appended) return;
  // Reached only when there is something new to write, so a damaged list stays in place until it
  // is about to be replaced. If it cannot be moved, the new keys are given up rather than written
  // over it.
  if (list.damaged) {
    try {
      const stdfs::path aside = fs::set_aside(deletions_path(account));
      log::warn(kSettingsLog, "⚠️ Suppressions de réglages illisibles mises de côté ({})", aside.string());
    } catch (const std::system_error& e) {
      log::warn(kSettingsLog, "⚠️ Suppressions de réglages non notées : {}", e.code().message());
      return;
    }
  }
  save_pending_deletions(account, list.keys);
}

void SettingsManager::remove_pending_deletions(const AccountId& account, const std::vector<std::string>& keys) {
  std::lock_guard lock(deletions_mutex_);
  LoadedList list = read_deletions(*this, deletions_path(account));
  if (list.unreadable) return;  // nothing is rewritten over a list that could not be read
  const std::size_t before = list.keys.size();
  std::erase_if(list.keys, [&](const std::string& k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); });
  // An unchanged size means no write, which also leaves a damaged list alone, since it loads as
  // empty. Removing the last key deletes the file.
  if (list.keys.size() != before) save_pending_deletions(account, list.keys);
}

// Removes the settings of deleted circuits or sequences and notes each removed key as pending. For
// circuit "12", an entry under `circuits` and a "12_7" under `circuit_sequences` give "circuit:12"
// and "circuit_sequence:12_7".
void SettingsManager::prune_deleted_entity_settings(const AccountId& account, PrunedKind kind,
                                                    const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  const bool circuits = kind == PrunedKind::Circuits;
  const std::string_view label = circuits ? "circuits supprimés" : "séquences supprimées";
  auto lock = lock_document(account);
  if (!has_metadata(lock.path())) return;
  // This load takes no lock, so it can run under the one held here. A damaged document ends the
  // pruning and is left where it is.
  auto blob = load_user_settings_blob(account);
  if (!blob) {
    log::warn(kSettingsLog, "⚠️ Réglages non retirés ({}) : {}", label, blob.error());
    return;
  }
  json::Value& doc = *blob;
  if (!doc.is_object()) return;

  std::vector<std::string> collected;
  const std::string scope = circuits ? "circuits" : "sequences";
  const std::string type = circuits ? "circuit" : "sequence";
  if (auto it = doc.find(scope); it != doc.end() && it->is_object()) {
    for (const auto& id : ids) {
      // Only ids that really had an entry are collected, so an id listed twice is noted once.
      if (it->erase(id) > 0) collected.push_back(type + ":" + id);
    }
  }
  if (auto it = doc.find("circuit_sequences"); it != doc.end() && it->is_object()) {
    remove_circuit_sequence_entries(*it, ids, kind, collected);
  }
  // Without a match the file is not rewritten, and its modification time stays the same.
  if (collected.empty()) return;

  if (auto r = write_blob(lock.path(), doc); !r) {
    log::warn(kSettingsLog, "⚠️ Réglages non retirés ({}) : {}", label, r.error());
    return;
  }
  // Noted only after the document is written: if that write fails, no deletion is recorded for
  // entries that are still there.
  add_pending_deletions(account, collected);
  log::info(kSettingsLog, "🧹 {} entrée(s) de réglages retirée(s) ({})", collected.size(), label);
}

}  // namespace pm::data
