/*
 * Builds the settings paths from the environment and lists the account folders found on disk. A
 * missing root travels up as an absent result, which differs from an empty list. Only the listing
 * functions look at the disk, and an error there shortens the list.
 */
#include "dofus/paths.hpp"

#include <cstdlib>
#include <string>

namespace pm::dofus {

namespace stdfs = std::filesystem;

namespace {

// A variable set to nothing counts as unset, so an empty XDG_CONFIG_HOME falls back to HOME. The
// value is copied because later changes to the environment may invalidate the pointer.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::optional<stdfs::path> dofus_release_dir() {
  // The override is the root itself, with nothing appended: "/tmp/x" leads to
  // /tmp/x/Shared/dofus.json.
  if (auto root = env_value("PM_DOFUS_SETTINGS_ROOT")) return stdfs::path(*root);
  stdfs::path config;
  if (auto xdg = env_value("XDG_CONFIG_HOME")) config = *xdg;
  else if (auto home = env_value("HOME")) config = stdfs::path(*home) / ".config";
  else return std::nullopt;
  return config / "unity3d" / "Ankama" / "Dofus" / "RELEASE";
}

std::optional<stdfs::path> shared_dofus_json_path() {
  auto root = dofus_release_dir();
  if (!root) return std::nullopt;
  return *root / "Shared" / "dofus.json";
}

std::optional<stdfs::path> shared_preset_json_path() {
  auto root = dofus_release_dir();
  if (!root) return std::nullopt;
  return *root / "Shared" / "preset.json";
}

std::vector<stdfs::path> sub_folders(const stdfs::path& folder, bool follow_links) {
  std::vector<stdfs::path> out;
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec), end;
  if (ec) return out;
  // increment(ec) reports a failure where ++ would throw; the folders found so far are still
  // returned.
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    // is_directory follows links, so links must be dropped before it is asked. An entry whose type
    // cannot be read is dropped too.
    if (!follow_links && (it->is_symlink(entry_ec) || entry_ec)) continue;
    if (it->is_directory(entry_ec) && !entry_ec) out.push_back(it->path());
  }
  return out;
}

std::vector<stdfs::path> list_account_dofus_json(const stdfs::path& folder) {
  std::vector<stdfs::path> out;
  for (const auto& account : sub_folders(folder, false)) {
    const stdfs::path file = account / "dofus.json";
    std::error_code ec;
    // symlink_status does not follow links, so a dofus.json that is itself a link is left out.
    const auto status = stdfs::symlink_status(file, ec);
    if (!ec && stdfs::is_regular_file(status)) out.push_back(file);
  }
  return out;
}

std::optional<std::vector<stdfs::path>> account_dofus_json_paths() {
  auto root = dofus_release_dir();
  if (!root) return std::nullopt;
  return list_account_dofus_json(*root / "Accounts");
}

// Derived from the dofus.json list, so an account folder holding only a preset.json does not
// appear.
std::optional<std::vector<stdfs::path>> account_preset_json_paths() {
  auto files = account_dofus_json_paths();
  if (!files) return std::nullopt;
  for (auto& f : *files) f.replace_filename("preset.json");
  return files;
}

DofusPaths dofus_paths_from_root(const stdfs::path& root) {
  // Filled by position: the order must follow the members of DofusPaths, and since all are paths
  // the compiler would not notice a swap.
  return DofusPaths{root, root / "Shared" / "dofus.json", root / "Shared" / "preset.json", root / "Accounts"};
}

std::optional<DofusPaths> locate_dofus_files() {
  auto root = dofus_release_dir();
  if (!root) return std::nullopt;
  return dofus_paths_from_root(*root);
}

}  // namespace pm::dofus
