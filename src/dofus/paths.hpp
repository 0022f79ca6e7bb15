#pragma once
// Where the game keeps its settings: the settings root (the engine's per-user folder), the
// shared files and the per-account files under it. Nothing here creates or writes anything.
#include <filesystem>
#include <optional>
#include <vector>

namespace pm::dofus {

struct DofusPaths {
  std::filesystem::path root;
  std::filesystem::path sharedDofusJson;   // root/Shared/dofus.json
  std::filesystem::path sharedPresetJson;  // root/Shared/preset.json
  std::filesystem::path accountsDir;       // root/Accounts
};

// $PM_DOFUS_SETTINGS_ROOT when set; else $XDG_CONFIG_HOME/unity3d/Ankama/Dofus/RELEASE, else
// $HOME/.config/unity3d/Ankama/Dofus/RELEASE; absent without either. Never tested for existence.
std::optional<std::filesystem::path> dofus_release_dir();
std::optional<std::filesystem::path> shared_dofus_json_path();
std::optional<std::filesystem::path> shared_preset_json_path();

// The sub-folders of a folder in the order the system lists them; a link counts when
// `follow_links` and it leads to a folder. Empty when the folder cannot be listed; unreadable
// entries are skipped.
std::vector<std::filesystem::path> sub_folders(const std::filesystem::path& folder, bool follow_links);

// folder/<sub-folder>/dofus.json for each real sub-folder whose dofus.json is a regular file, in
// the order the system lists them; empty when the folder cannot be listed.
std::vector<std::filesystem::path> list_account_dofus_json(const std::filesystem::path& folder);
std::optional<std::vector<std::filesystem::path>> account_dofus_json_paths();
// The same folders' preset.json, existing or not.
std::optional<std::vector<std::filesystem::path>> account_preset_json_paths();

DofusPaths dofus_paths_from_root(const std::filesystem::path& root);
std::optional<DofusPaths> locate_dofus_files();

}  // namespace pm::dofus
