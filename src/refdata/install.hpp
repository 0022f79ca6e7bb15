#pragma once
// Checked download and staged installation of one component:
// the archive comes only over HTTPS from an allowed host (every redirect hop checked before it is
// requested), bounded by the entry's size, hashed while written; only an archive whose SHA-256
// equals the entry's is unpacked, into a staging folder beside the component folder, which then
// replaces the old folder with the marker inside it. A failure before the swap leaves the
// previous install and its marker untouched.
//
// Invariants, whatever instant the process dies at and whatever another process does meanwhile:
// 1. OneWholeCopyAtEveryInstant: <target> is the old tree with its old marker or the new tree
//    with its new marker, never a part of one nor a marker naming the other: the marker is
//    written into the staging folder, which replaces <target> in one rename (RENAME_EXCHANGE).
// 2. SweepSparesALiveInstall: an install holds its key folder (flock, shared) from before its
//    temporary archive exists until its last removal; the start-up sweep of any process touches
//    a key folder only while it holds it exclusively.
// 3. OneInstallPerTarget: "<key>/<target>.lock" (flock, exclusive) keeps two installs of one key
//    and target apart, in one process or two; the second is refused at once.
// 4. StagedMeansComplete: a staging folder holds ".staged" only once its tree was checked against
//    what the archive wrote, flushed, and marked; the sweep finishes such a staging whose tree
//    still checks, and removes any other.
// 5. OldCopyIsNeverStaged: ".staged" is removed from <target> before a swap, so the copy a swap
//    sets aside never holds one and the sweep never puts it back.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/json/record.hpp"
#include "core/result.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"
#include "refdata/archive.hpp"
#include "refdata/components.hpp"

namespace pm::refdata {

struct ComponentProgress {
  std::string key;
  std::string target;
  std::string stage;  // "downloading", "extracting", "done"
  std::uint64_t downloadedBytes = 0;
  std::uint64_t totalBytes = 0;
};

inline constexpr std::string_view kProgressEvent = "components:progress";

// What an install needs besides the entry: time, removals (a seam for failures), where progress
// goes, and the caps.
struct InstallEnv {
  time::Clock* clock = &time::system_clock();
  const time::Timings* timings = &time::Timings::defaults();
  Remover remove_folder = refdata::remove_folder;
  Remover remove_file = refdata::remove_one_file;
  std::function<void(const ComponentProgress&)> progress{};
  std::uint64_t unsized_download_ceiling = 4ull << 30;  // when the entry's size is 0
  UnpackLimits unpack{};
  // Told "staged" (the verified staging is complete, nothing swapped yet) and "swapped" (the new
  // copy is in place, the old one not yet removed): where tests stop an install.
  std::function<void(std::string_view step)> on_step{};
};

// Sends the payload on `components:progress` when the env has a sink; never fails.
void emit_component_progress(const InstallEnv& env, const ComponentEntry& entry, std::string_view stage,
                             std::uint64_t downloaded, std::uint64_t total);

// The texts and rules of one kind of download: a component archive or the reference snapshot.
struct DownloadRules {
  std::string_view http_status;  // followed by "<code> <reason>"
  std::string_view overlong;     // followed by the byte limit and " octets)"
  std::string_view write_failed;  // followed by the system error
  std::string_view transport;     // followed by the HTTP client's error
  std::string (*mismatch)(const ComponentEntry& entry, const std::string& computed);
  bool any_non_2xx_refused;       // else only 4xx and 5xx
  bool exact_case_digest;
  bool announced_length_is_total;  // else the total is the entry's size, or 1 when it is 0
  bool edge_events;                // a "downloading" event before the first chunk and after the last
  bool sync_to_disk;
  bool reference_timeout;           // the timings' reference download limit, else the component one
};
extern const DownloadRules kComponentDownload;
extern const DownloadRules kSnapshotDownload;

// Downloads the entry's archive into `file` (an open, empty file) and checks its digest.
Result<void> download_component(const InstallEnv& env, const ComponentEntry& entry, int file,
                                const DownloadRules& rules = kComponentDownload);

// Unpacks into <dest>.staging.<pid> (three attempts), checks the tree against what was written,
// writes the marker (`token`) and the ".staged" record into it, and swaps it into dest.
Result<void> extract_component_archive(const InstallEnv& env, const std::filesystem::path& archive,
                                       const std::filesystem::path& dest, std::string_view token);

// Puts the complete staging at dest in one step (RENAME_EXCHANGE, or the old copy renamed aside
// first where the file system cannot exchange), drops the record, then removes the old copy.
Result<void> swap_into_place(const InstallEnv& env, const std::filesystem::path& staging,
                             const std::filesystem::path& dest);

// At start-up: a staging whose record is there and whose tree still matches it is swapped into
// dest (true); anything else is not (false) and is left for the caller to remove.
Result<bool> finish_staged_install(const InstallEnv& env, const std::filesystem::path& staging,
                                   const std::filesystem::path& dest);

// The whole install of one entry into dest (parent: dest's key folder).
Result<void> install_component_blocking(const InstallEnv& env, const ComponentEntry& entry,
                                        const std::filesystem::path& dest, const std::filesystem::path& parent);

// component_dir, the install guard, then the install (the command's body, on the caller's thread).
Result<void> install_component(const InstallEnv& env, const std::filesystem::path& data_root,
                               const ComponentEntry& entry);

}  // namespace pm::refdata

template <>
struct pm::json::RecordOf<pm::refdata::ComponentProgress> {
  static const auto& table() {
    using P = pm::refdata::ComponentProgress;
    static const auto t = pm::json::Record<P>("ComponentProgress")
                              .required("key", &P::key)
                              .required("target", &P::target)
                              .required("stage", &P::stage)
                              .required("downloadedBytes", &P::downloadedBytes)
                              .required("totalBytes", &P::totalBytes);
    return t;
  }
};
