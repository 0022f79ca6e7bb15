#pragma once
// What is installed: probing manifest rows, the markers on disk, the folders the page shows
// images from, and the start-up sweep of retired components and install leftovers. Nothing here
// follows a link, so nothing outside the data root is listed or removed.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "refdata/components.hpp"

namespace pm::refdata {

struct ComponentStatus {
  ComponentEntry entry;
  bool installed = false;
};
json::Value to_json(const ComponentStatus& status);

inline constexpr std::string_view kReferenceComponentKey = "topology-refdata-v2";

// The entries without the retired keys, in order.
std::vector<ComponentEntry> drop_legacy_component_entries(std::vector<ComponentEntry> entries);
// One status per entry, in order (the reference snapshot expects its fingerprinted token).
std::vector<ComponentStatus> probe_component_statuses(const std::vector<ComponentEntry>& entries,
                                                      const std::filesystem::path& data_root);
std::vector<ComponentStatus> probe_components(std::vector<ComponentEntry> entries,
                                              const std::filesystem::path& data_root);

// Component folder name → trimmed marker (target this build's first, then "universal").
json::Value installed_component_markers(const std::filesystem::path& data_root);
std::optional<std::string> get_monster_icons_source(const std::filesystem::path& data_root);
// {dir, worldsJson} or null.
json::Value get_worldmap_tiles_source(const std::filesystem::path& data_root);

// The start-up sweep: retired folders and leftovers of dead installs, in the key folders no live
// install holds (install.hpp, invariant 2); a staging that holds a verified ".staged" record is
// finished rather than removed; the reference marker file is realigned on topology.db's record.
void cleanup_component_residues(const std::filesystem::path& data_root, time::Clock& clock,
                                const time::Timings& timings, const Remover& remove_folder = refdata::remove_folder,
                                const Remover& remove_file = refdata::remove_one_file);

}  // namespace pm::refdata
