#pragma once
// Keeps the folder of pending reports small: abandoned ".tmp-" folders, broken reports and
// reports older than a week go, then each account keeps at most 5 reports and 100 MiB.
// Also the page's list of an account's reports and the discard of one.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace pm::system {

namespace stdfs = std::filesystem;

struct SweepTotals {
  std::uint64_t freed_bytes = 0;
  std::uint32_t removed = 0;
};
json::Value to_json(const SweepTotals& totals);  // {"removed", "freedBytes"}

// Sizes of the regular files directly inside; 0 when it cannot be listed.
std::uint64_t pending_report_size(const stdfs::path& folder);
// Measures, removes (never following a link) and counts; a failure is a warning.
void remove_pending_report(const stdfs::path& folder, SweepTotals& totals);
SweepTotals sweep_pending_reports(const stdfs::path& pending_root, std::chrono::system_clock::time_point now);
// One background sweep at start-up; a thread that cannot start is a warning.
void start_pending_reports_sweep(const stdfs::path& data_root);

struct PendingReportSummary {
  std::string localId;
  std::optional<std::string> signature;
  std::optional<std::string> botVersion;
  std::string code;
  bool created = false;
};
json::Value to_json(const PendingReportSummary& summary);
PendingReportSummary summarize_pending_report(const stdfs::path& account_folder, const std::string& local_id);
std::vector<PendingReportSummary> list_pending_reports(const stdfs::path& data_root,
                                                       const std::optional<std::string>& account_id);
bool discard_pending_report(const stdfs::path& data_root, const std::optional<std::string>& account_id,
                            const std::string& local_id);

// Parses RFC 3339 ("T", "t" or " " between date and time, optional fraction, "Z" or an offset).
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);
// A file read whole when it is a regular file (not a link) of at most `limit` bytes, checked on
// the open file and on the bytes read; else the reason, as text.
Result<std::string> read_capped_file(const stdfs::path& path, std::uint64_t limit);
// The same, none on any failure.
std::optional<std::string> read_small_file(const stdfs::path& path, std::uint64_t limit);

}  // namespace pm::system
