#pragma once
// Turns a run's log (or a launch journal, or the page's screen-flow text) into a pending report:
// masked, encrypted, sliced into parts and stored under the account's folder in one rename.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/proc/fd.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "system/pending_reports.hpp"
#include "system/report_crypto.hpp"

namespace pm::system {

struct PreparedReport {
  std::string localId;
  std::uint32_t parts = 0;
  std::uint64_t size = 0;
  std::string source;
};
json::Value to_json(const PreparedReport& report);

// The text chosen for a report: an open file, or the screen-flow bytes.
struct ReportSourceChoice {
  std::string source;  // "session_log", "launch_journal" or "screen_flow"
  proc::Fd file;
  std::string text;
};

// Exactly 20261216_191200_launch.log: 8 digits, "_", 6 digits, "_launch.log".
bool is_launch_journal_name(std::string_view name);

// Opens a source file without following a link; none when it is missing (silently), cannot
// be opened (with a warning), is no regular file, or is empty while a fallback text exists.
std::optional<proc::Fd> open_report_source(const stdfs::path& path, bool fallback_usable, std::string_view label);

struct SourceRequest {
  sql::Database* db = nullptr;
  std::string account_id;
  std::optional<std::string> session_id;
  stdfs::path sessions_root;
  stdfs::path launches_dir;
  std::optional<std::string> launch_journal;
  std::optional<std::string> fallback_text;
};
Result<ReportSourceChoice> select_report_source(const SourceRequest& request);

using PayloadEncryption = std::function<Result<EncryptedPayload>(ByteSource&)>;
// Writes one file of a report folder (a seam for tests); the default writes and syncs it.
using ReportFileWriter = std::function<Result<void>(const stdfs::path&, std::string_view)>;
Result<void> write_report_file(const stdfs::path& path, std::string_view bytes);

struct PendingReportRequest {
  stdfs::path pending_root;
  std::string account_id;
  std::optional<std::string> session_id;
  std::string code;
  json::Value meta;
  std::optional<std::pair<std::string, std::string>> signature_and_version;
  std::vector<std::string> profiles;  // the user folders masked in the text and in meta
  std::chrono::system_clock::time_point now;
};
Result<PreparedReport> write_pending_report(const PendingReportRequest& request, ReportSourceChoice& source,
                                            const PayloadEncryption& encrypt,
                                            const ReportFileWriter& write = write_report_file);

// Payload offsets of the parts: [start, end) slices of at most 4,000,000 bytes.
std::vector<std::pair<std::uint64_t, std::uint64_t>> slice_payload(std::uint64_t size);

}  // namespace pm::system
