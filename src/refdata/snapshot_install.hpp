#pragma once
// Installation of the reference snapshot ("topology-refdata-v2"): the checked download and the
// contained unpack into <target folder>/.tmp, then a merge into a topology.db that holds
// reference data, or a fresh install: the snapshot is prepared in the temporary folder and
// either renamed in (no topology.db yet, never replacing one) or copied table by table into the
// existing file in one transaction, so the user's rows and other connections stay sound. The
// target folder then holds only the marker (sha256, ":", the schema fingerprint), and the four
// user-table migrations run whatever the outcome.
//
// Invariants, whatever instant the process dies at and whatever another process does meanwhile:
// 1. SweepSparesALiveSnapshotInstall: the install holds the component's key folder and its
//    target lock (components.hpp) from before ".tmp" is made until it is removed, so no start-up
//    sweep removes the download or the unpacked snapshot under it.
// 2. RecordInsideTopologyDb: the snapshot's record (reference_version.hpp) is committed with the
//    rows it names, by the merge or in the prepared file before it is renamed in; the marker
//    file written after is only a cache, realigned by the start-up sweep.
// 3. FreshFileIsReadBackBeforeTheMarker: a fresh topology.db never inherits another file's
//    journal (stale "-wal", "-shm", "-journal" removed first) and is read back (quick_check and
//    its record) before the marker is written.
// 4. OnlyReadableSnapshotsReplaceAnything: an empty snapshot, a damaged one, or one whose tables
//    the catalogue cannot read is refused before topology.db is touched.
#include <filesystem>

#include "core/result.hpp"
#include "refdata/components.hpp"
#include "refdata/install.hpp"
#include "refdata/probe.hpp"  // kReferenceComponentKey
#include "refdata/reference_version.hpp"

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

// The fresh upkeep in one transaction: the catalogue's tables, subareas.area_id, the map_nodes
// keys dropped, the reference columns and text tables, the check against the catalogue, and the
// snapshot's record when `version` is given.
Result<void> prepare_fresh_reference_db(const std::filesystem::path& db, const ReferenceVersion* version = nullptr);

// Copies a prepared snapshot into an existing topology.db that has no reference data, in one
// BEGIN IMMEDIATE transaction (after a one-time backup "topology.db.pre-refdata-fresh.bak").
Result<void> install_fresh_in_place(const std::filesystem::path& snapshot, const std::filesystem::path& topology_db,
                                    const ReferenceVersion* version = nullptr);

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
