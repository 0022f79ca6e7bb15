#pragma once
// Sends one pending report to the maker's service in resumable requests: start (once, its id
// kept in envelope.json), every part, the captures (best effort), complete. The answer says sent,
// refused for good (the folder is removed) or kept for later (the folder is unchanged).
#include <functional>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/time/timings.hpp"
#include "system/pending_reports.hpp"

namespace pm::system {

struct CrashReportSendResult {
  bool sent = false;
  std::optional<std::string> issueUrl;
  std::optional<std::string> refused;
};
json::Value to_json(const CrashReportSendResult& result);

enum class Verdict { Accepted, Refused, Forgotten, Conflict, RetryLater };
struct ReportVerdict {
  Verdict verdict;
  std::string text;
};
ReportVerdict classify_report_response(long status, const std::string& stage);

CrashReportSendResult keep_report_for_later(const std::string& text);
Result<void> rewrite_envelope(const stdfs::path& folder, const json::Value& envelope);

using ReportProgress = std::function<void(std::uint32_t done, std::uint32_t total)>;
struct UploadRequest {
  stdfs::path folder;
  std::string api_base_url;
  std::string token;
  std::string local_id;
  ReportProgress progress;
  time::Timings timings = time::Timings::defaults();
};
Result<CrashReportSendResult> upload_pending_report(const UploadRequest& request);

}  // namespace pm::system
