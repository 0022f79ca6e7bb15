#pragma once
// Installation of the reference snapshot ("topology-refdata-v2"): the checked download and the
// contained unpack into <target folder>/.tmp, then a merge into a topology.db that holds
// reference data, or a fresh install: the snapshot is prepared in the temporary folder and
// either renamed in (no topology.db yet, never replacing one) or copied table by table into the
// existing file in one transaction, so the user's rows and other connections stay sound. The
// target folder then holds only the marker (sha256, ":", the schema fingerprint), and the four
// user-table migrations run whatever the outcome.
#include <filesystem>

#include "core/result.hpp"
#include "refdata/components.hpp"
#include "refdata/install.hpp"
#include "refdata/probe.hpp"  // kReferenceComponentKey

namespace pm::refdata {

struct ReferenceInstallPaths {
  std::filesystem::path topology_db;  // <root>/topology/topology.db
  std::filesystem::path target;       // component_dir
  std::filesystem::path temp;         // target / ".tmp"
  std::filesystem::path archive;      // temp / "topology-refdata.tar.gz"
  std::filesystem::path snapshot;     // temp / "topology.db"
};
ReferenceInstallPaths reference_install_paths(const std::filesystem::path& data_root,
                                              const std::filesystem::path& target);

// Whether the file has a map_nodes table. A missing file or table is false; any other failure
// is "lecture topology.db : <error>".
Result<bool> has_map_nodes_table(const std::filesystem::path& db);

// The fresh upkeep in one transaction: subareas.area_id, the map_nodes keys dropped, the
// reference columns and text tables.
Result<void> prepare_fresh_reference_db(const std::filesystem::path& db);

// Copies a prepared snapshot into an existing topology.db that has no reference data, in one
// BEGIN IMMEDIATE transaction (after a one-time backup "topology.db.pre-refdata-fresh.bak").
Result<void> install_fresh_in_place(const std::filesystem::path& snapshot, const std::filesystem::path& topology_db);

// Writes the marker, then clears the target folder of everything else.
Result<void> finalize_reference_install(const InstallEnv& env, const std::filesystem::path& target,
                                        const std::filesystem::path& temp, std::string_view marker);

Result<void> install_topology_refdata_blocking(const InstallEnv& env, const ComponentEntry& entry,
                                               const ReferenceInstallPaths& paths);

// The command's body: the key and target checks, the development skip, the install guard, the
// install, the clean-up and the migrations. Runs on the caller's (blocking) thread.
Result<void> install_topology_refdata(const InstallEnv& env, const std::filesystem::path& data_root,
                                      const ComponentEntry& entry);

}  // namespace pm::refdata
