/*
 * Holds a short in-memory queue of client configuration snapshots and turns them into a log line,
 * a list or JSON. take_dofus_config_photo builds a snapshot, logs its summary, then hands it to
 * keep_config_photo, which trims the queue. Writers and readers share one mutex-guarded store, so
 * they may run on different threads. nav_keys_off works only on its arguments and takes no lock.
 */
#include "dofus/config_photos.hpp"

#include <algorithm>
#include <deque>
#include <mutex>

#include "core/log/log.hpp"
#include "dofus/bindings.hpp"

namespace pm::dofus {

namespace {

constexpr std::string_view kLogTarget = "app_lib::dofus::config_photo";

struct Kept {
  std::mutex mutex;
  std::deque<DofusConfigPhoto> photos;
};

// A function-local static is built once, on first use, even with several threads. It is returned
// by reference, so every caller locks the same mutex.
Kept& kept() {
  static Kept k;
  return k;
}

template <class T>
std::string or_text(const std::optional<T>& v, std::string_view none) {
  if (!v) return std::string(none);
  // The choice is made at compile time because std::to_string does not accept a std::string.
  if constexpr (std::is_same_v<T, std::string>) return *v;
  else return std::to_string(*v);
}

}  // namespace

std::string config_photo_summary(const DofusConfigPhoto& photo) {
  std::string chat;
  // The first matching entry wins. Without a chord its source is shown instead; with no entry at
  // all, nothing follows "chat".
  for (const auto& key : photo.keys)
    if (key.action == "Chat/focusChat") {
      chat = key.keys ? *key.keys : key.source;
      break;
    }
  std::string out = "📸 Configuration Dofus du client " + std::to_string(photo.pid) + " : ";
  out += "compte " + or_text(photo.account.identifiedBy, "non identifié");
  out += ", chat " + chat;
  out += ", " + std::to_string(photo.keysOff.size());
  out += " touche(s) différente(s), " + std::to_string(photo.interfaceOff.size());
  out += " option(s) d'interface et " + std::to_string(photo.settingsOffCount);
  out += " réglage(s) différents, affichage " + or_text(photo.preset.name, "non lu");
  out += ", menu " + or_text(photo.menu.widgetsSettings, "sans valeur");
  out += "/" + or_text(photo.menu.bigMenuButton, "sans valeur");
  out += ", installation " + or_text(photo.install, "non lue");
  if (!photo.preset.layoutOff.empty())
    out += ", disposition : " + std::to_string(photo.preset.layoutOff.size()) + " panneau(x) déplacé(s)";
  std::string late;
  for (const auto& file : photo.files)
    if (file.rewrittenAfterGameStart) late += (late.empty() ? "" : ", ") + file.file;
  if (!late.empty()) out += ", réécrits après le démarrage : " + late;
  return out;
}

void keep_config_photo(DofusConfigPhoto photo) {
  auto& k = kept();
  std::lock_guard lock(k.mutex);
  // Added first, trimmed after: a fifth snapshot brings the size to 5 and the loop drops the
  // oldest, back to 4.
  k.photos.push_back(std::move(photo));
  while (k.photos.size() > kKeptConfigPhotos) k.photos.pop_front();
}

std::vector<DofusConfigPhoto> kept_config_photos() {
  auto& k = kept();
  std::lock_guard lock(k.mutex);
  // The copies are made before the lock is released, so the caller can read them without holding
  // it.
  return {k.photos.begin(), k.photos.end()};
}

void clear_kept_config_photos() {
  auto& k = kept();
  std::lock_guard lock(k.mutex);
  k.photos.clear();
}

void take_dofus_config_photo(std::uint32_t pid, const std::optional<std::string>& install,
                             const platform::ProcessTable& processes, const time::Clock& clock) {
  auto paths = locate_dofus_files();
  if (!paths) return;
  const auto facts = game_process_facts(pid, processes);
  const long long ms = clock.unix_ms();
  // A negative clock reading becomes 0; cast directly to unsigned it would wrap to a huge time.
  auto photo = build_config_photo(*paths, pid, install, facts, ms < 0 ? 0 : static_cast<std::uint64_t>(ms));
  // The summary reads the snapshot, so it must come before the move below. The level test saves
  // building the text when it would not be logged.
  if (log::max_level() >= log::Level::Info) log::info(kLogTarget, "{}", config_photo_summary(photo));
  keep_config_photo(std::move(photo));
}

std::vector<std::string> nav_keys_off(const DofusConfigPhoto& photo, const data::BindingMap& expected) {
  std::vector<std::string> out;
  for (const auto& [action, descriptor] : expected) {
    auto it = std::find_if(photo.keys.begin(), photo.keys.end(), [&action = action](const PhotoKey& k) { return k.action == action; });
    // An action that is absent or was not read cannot be judged, so it is not reported as
    // different.
    if (it == photo.keys.end() || it->source == "unread") continue;
    // An entry that was read but holds no chord does count as different.
    if (!it->keys || *it->keys != binding_chord(descriptor.modifiers, descriptor.code)) out.push_back(action);
  }
  std::sort(out.begin(), out.end());
  return out;
}

json::Value config_photos_json(const std::optional<data::BindingMap>& expected) {
  auto& k = kept();
  // Held for the whole conversion, since the loop reads the stored snapshots in place. The mutex
  // is not recursive: nothing called here may lock it again.
  std::lock_guard lock(k.mutex);
  json::Value out = json::Value::array();
  for (const auto& photo : k.photos) {
    json::Value entry = json::write(photo);
    if (expected) {
      json::Value off = json::Value::array();
      for (const auto& action : nav_keys_off(photo, *expected)) off.push_back(action);
      entry["navKeysOff"] = std::move(off);
    } else {
      // Null means there was nothing to compare with; an empty array means no difference was
      // found.
      entry["navKeysOff"] = nullptr;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace pm::dofus
