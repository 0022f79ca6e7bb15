#pragma once
// The folder of crash reports waiting to be sent: <data root>/pending-reports/<account>/<localId>,
// written as ".tmp-<localId>" and renamed once complete. Its identifiers, its envelope, the
// process-wide set of folders in use, and the small file operations every report step shares.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/time/timings.hpp"

namespace pm::system {

namespace stdfs = std::filesystem;

inline constexpr std::uint64_t kReportPartSize = 4'000'000;
inline constexpr std::uint64_t kMaxReportParts = 25;
// envelope.json and meta.json larger than this count as unreadable; so does a larger part.
inline constexpr std::uint64_t kMaxReportJsonFile = 1u << 20;
inline constexpr std::uint64_t kMaxReportPartFile = kReportPartSize;

inline stdfs::path pending_root(const stdfs::path& data_root) { return data_root / "pending-reports"; }

// "%Y%m%dT%H%M%S%3f-" + 8 lower-case hexadecimal digits drawn from the random source.
Result<std::string> make_local_id(std::chrono::system_clock::time_point now);
// The random-less part: the time formatted as a localId begins.
std::string local_id_time(std::chrono::system_clock::time_point now);
// 2026-12-16T19:12:00.123Z
std::string rfc3339_millis(std::chrono::system_clock::time_point now);
// The first 16 hexadecimal digits of the SHA-256 of the session id.
std::string session_ref(std::string_view session_id);
std::string sha256_hex(std::string_view bytes);

struct ReportEnvelope {
  std::string scheme;
  std::string nonceB64;
  std::string encryptedKeyB64;
  std::string encryptedKeyAiopsB64;
  std::string code;
  std::optional<std::string> sessionRef;
  std::string source;
  std::string sha256;
  std::uint32_t parts = 0;
  std::uint64_t size = 0;
  std::string createdAt;
  std::optional<std::string> reportId;
  // Both or neither (validate_signature_and_version).
  std::optional<std::pair<std::string, std::string>> signature_and_version;
};
json::Value to_json(const ReportEnvelope& envelope);

// Keeps a 16-digit lower-case hexadecimal signature and an "a.b.c" version (1-4 digits each)
// together, or drops both.
std::optional<std::pair<std::string, std::string>> validate_signature_and_version(
    const std::optional<std::string>& signature, const std::optional<std::string>& version);

// Only ASCII digits (true for an empty text).
bool all_digits(std::string_view s);

// A directory that is not a symbolic link, decided without following one.
bool is_real_dir(const stdfs::path& path);
// A regular file, not a link to one.
bool is_real_file(const stdfs::path& path);

// Renames (replacing a target file), trying again after `pause` up to 5 attempts in all.
Result<void> rename_with_retries(const stdfs::path& from, const stdfs::path& to,
                                 std::chrono::milliseconds pause = time::Timings::defaults().report_rename_retry);

// Removes a folder and everything in it without ever following a link: a link inside is
// removed itself, its target untouched; a path that is itself a link is only unlinked.
Result<void> remove_tree(const stdfs::path& path);

// A folder of the set of reports in use, released when the claim ends (on every way out). The
// claim also holds a flock on the report's folder, so another process (a console, a second
// application) sending or sweeping the same report waits its turn; a killed holder releases it.
class ReportClaim {
 public:
  ReportClaim(std::string key, int folder_fd) : key_(std::move(key)), folder_fd_(folder_fd) {}
  ReportClaim(ReportClaim&& other) noexcept : key_(std::move(other.key_)), folder_fd_(std::exchange(other.folder_fd_, -1)) {
    other.key_.clear();
  }
  ReportClaim& operator=(ReportClaim&&) = delete;
  ReportClaim(const ReportClaim&) = delete;
  ~ReportClaim();

 private:
  std::string key_;
  int folder_fd_ = -1;
};
// None when the folder is already claimed, here or by another process.
std::optional<ReportClaim> claim_pending_report(const stdfs::path& folder);
bool is_report_busy(const stdfs::path& folder);

}  // namespace pm::system
