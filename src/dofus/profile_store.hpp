#pragma once
// The player-profile marker (".pellmora-player-profile.json" in the settings root): whose
// settings the game files hold, the player's own values recorded before the bot's overwrote
// them, and the game version they were taken for. A damaged marker is set aside and, when the
// game's own backups hold a usable copy, replaced by it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/result.hpp"
#include "dofus/file_ops.hpp"

namespace pm::dofus {

inline constexpr std::string_view kProfileMarkerName = ".pellmora-player-profile.json";

enum class OnDisk { Player, Bot };

struct FileProfile {
  bool existed = false;
  std::map<std::string, std::optional<json::Value>> player;  // none: no player value for the key
  std::map<std::string, json::Value> presetUids;
  bool operator==(const FileProfile&) const = default;
};

struct ProfileStore {
  OnDisk onDisk = OnDisk::Player;
  std::optional<std::string> dofusVersion;
  std::map<std::string, FileProfile> files;  // game-file key -> records
  std::optional<std::map<std::string, std::optional<std::int64_t>>> screenPrefs;
  bool playerValuesOnDisk = false;
  bool operator==(const ProfileStore&) const = default;
};

struct LoadedProfile {
  enum class Kind { Absent, Unreadable, Damaged, Store } kind = Kind::Absent;
  ProfileStore store;  // Store
  std::string reason;  // Unreadable: the system's message; Damaged: why
};

// Never changes anything on disk.
LoadedProfile load_profile_store(const std::filesystem::path& marker, const GameFileOps& ops = system_game_file_ops());
// Absent: the empty store. Unreadable: "profil du joueur illisible : <error>". Damaged: set aside
// as ".corrupt" (an earlier one keeps a numbered name), then the newest usable backup copy of the
// marker (onDisk bot, at least one file) is saved in its place and answered, else the empty
// store. A damaged marker that cannot be set aside is answered "profil du joueur illisible :
// <reason>" and nothing is written.
Result<ProfileStore> read_profile_store(const std::filesystem::path& marker,
                                        const GameFileOps& ops = system_game_file_ops());
Result<void> save_profile_store(const ProfileStore& store, const std::filesystem::path& marker,
                                const GameFileOps& ops = system_game_file_ops());
std::string profile_store_text(const ProfileStore& store);

// "Shared/dofus.json", "Accounts/<digits>/preset.json", ...; none outside the root.
std::optional<std::string> game_file_key(const std::filesystem::path& root, const std::filesystem::path& file);
bool is_managed_file_key(std::string_view key);
// The trimmed content of root/version; none when missing, unreadable, not UTF-8 or empty.
std::optional<std::string> read_dofus_version(const std::filesystem::path& root);
// The sub-folders of a folder (links followed), in listing order; empty when it cannot be opened.
std::vector<std::filesystem::path> list_dir_entries(const std::filesystem::path& folder);
// root/.backup/<any>/<entry>
std::vector<std::filesystem::path> list_backup_entries(const std::filesystem::path& root);
// The copies of one file in the game's backups of the current version (<version> or <version>.*).
std::vector<std::filesystem::path> game_backup_copies(const std::filesystem::path& root, std::string_view key);
// Last-write time in nanoseconds since 1970; none when the metadata cannot be read.
std::optional<std::int64_t> file_write_time(const std::filesystem::path& path);
// A repaired or set-aside game file: the warning line "⚠️ <label> <what>", and the message
// "Fichier Dofus illisible : <label> <what>" to the report sink.
void report_repair(std::string_view label, std::string_view what);
// Where the repair messages go (the application sends them to the error-tracking service at
// warning level); none by default. Process-wide; the sink must not block.
using RepairReportSink = std::function<void(const std::string& message)>;
void set_repair_report_sink(RepairReportSink sink);

}  // namespace pm::dofus

namespace pm::json {
template <>
struct Codec<dofus::OnDisk> {
  static dofus::OnDisk read(const Value& v);
  static Value write(dofus::OnDisk d) { return d == dofus::OnDisk::Bot ? "bot" : "player"; }
};
template <>
struct RecordOf<dofus::FileProfile> {
  static const Record<dofus::FileProfile>& table();
};
template <>
struct RecordOf<dofus::ProfileStore> {
  static const Record<dofus::ProfileStore>& table();
};
}  // namespace pm::json
