#pragma once
// What every component operation shares: the manifest row, the folder layout under the data
// root, the ".installed" marker, the download allow-list, the patient removal and the guard that
// keeps two installs of one component and target apart.
//
// Layout: <root>/components/<key>/<target> holds one installed component, its ".installed"
// marker holds the installed token; <key> also holds an install's temporary archive
// ("<key>.garbage.XXXXXX.tar.gz"), its staging folder ("<target>.staging.<pid>") and a replaced
// folder that resisted removal ("<target>.garbage.<seconds>").
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/json/record.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"

namespace pm::refdata {

namespace stdfs = std::filesystem;

struct ComponentEntry {
  std::string key;
  std::string target;
  std::string url;
  std::string sha256;
  std::uint64_t size = 0;
  std::string version;
};

// The two hosts archives may come from (build settings, lower case).
inline constexpr std::string_view kAllowedComponentHosts[2] = {PELLMORA_COMPONENT_HOST_1, PELLMORA_COMPONENT_HOST_2};

inline constexpr std::string_view kMarkerName = ".installed";
// The record a complete, verified staging folder holds until it is in place (install.hpp).
inline constexpr std::string_view kStagedRecordName = ".staged";
inline constexpr std::string_view kFolderRefused = "Composant refusé : clé ou cible invalide";

// Keys whose folders are retired: never listed; the first two are swept at start-up.
inline constexpr std::string_view kRetiredComponents[] = {"bot-code", "yolo-models", "topology-refdata"};

// <root>/components/<key>/<target>, or the refusal when key or target is not one safe name.
Result<stdfs::path> component_dir(const stdfs::path& data_root, const ComponentEntry& entry);

// Writes <folder>/.installed holding exactly `token` (crash-safe rewrite).
Result<void> write_installed_marker(const stdfs::path& folder, std::string_view token);
// Whether <folder>/.installed, trimmed, equals `expected` byte for byte; every problem is false.
bool installed_marker_matches(const stdfs::path& folder, std::string_view expected);
// The marker's text trimmed, none when it cannot be read (missing, a folder, not UTF-8).
std::optional<std::string> read_marker(const stdfs::path& folder);

// https, and a host equal (ASCII case aside) to one of the two allowed names.
bool is_allowed_component_url(std::string_view url);
// The same test on an already parsed address (every redirect hop).
bool is_allowed_component_host(std::string_view scheme, std::string_view host);

// A removal: answers an empty error_code on success.
using Remover = std::function<std::error_code(const stdfs::path&)>;
// A folder and everything in it; a link is removed itself, never followed.
std::error_code remove_folder(const stdfs::path& path);
std::error_code remove_one_file(const stdfs::path& path);

// Up to six attempts with pauses of 200, 400, ... ms (Timings::component_remove_pause doubled); a
// path that can no longer be queried after a failure counts as removed.
Result<void> retry_remove_path(const stdfs::path& path, const Remover& remover, time::Clock& clock,
                               const time::Timings& timings);

// The locks that keep installs and the start-up sweep of other processes apart (flock, so they
// hold between processes and between two opens in one process, and vanish with a dead process):
// - every install holds its key folder shared for its whole run: its temporary archive, staging
//   folder and set-aside copies are "held" while it lives;
// - one install per key and target at a time: "<key>/<target>.lock" held exclusively (keys and
//   targets have no dots, so no component folder can take that name).
// A second claim of the same key and target answers "Installation de <key> déjà en cours".
class InstallSlot {
 public:
  // Creates the key folder when missing ("Création dossier parent : <error>").
  static Result<InstallSlot> claim(const stdfs::path& key_folder, std::string_view key, std::string_view target);
  InstallSlot(InstallSlot&& other) noexcept;
  InstallSlot& operator=(InstallSlot&&) = delete;
  ~InstallSlot();

 private:
  InstallSlot(int folder_fd, int target_fd) : folder_fd_(folder_fd), target_fd_(target_fd) {}
  int folder_fd_ = -1;
  int target_fd_ = -1;
};

// The sweep's exclusive hold on one key folder, taken without waiting: none while a live install
// holds the folder (its leftovers are then left for the next start).
class FolderSweepLock {
 public:
  static std::optional<FolderSweepLock> try_take(const stdfs::path& key_folder);
  FolderSweepLock(FolderSweepLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderSweepLock& operator=(FolderSweepLock&&) = delete;
  ~FolderSweepLock();

 private:
  explicit FolderSweepLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace pm::refdata

template <>
struct pm::json::RecordOf<pm::refdata::ComponentEntry> {
  static const auto& table() {
    using E = pm::refdata::ComponentEntry;
    static const auto t = pm::json::Record<E>("ComponentEntry")
                              .required("key", &E::key)
                              .required("target", &E::target)
                              .required("url", &E::url)
                              .required("sha256", &E::sha256)
                              .required("size", &E::size)
                              .required("version", &E::version);
    return t;
  }
};
