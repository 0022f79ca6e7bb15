/*
 * Builds the identifiers, timestamps and JSON envelope of a stored crash report, and carries out
 * the file operations on its folder. Exclusion has two layers: a process-wide set of folder paths
 * guarded by a mutex, and a flock on the folder itself, which other processes see.
 * claim_pending_report takes both and the ReportClaim destructor gives both back, while
 * is_report_busy only looks. Renaming and removal answer with the errno text in a Result, so a
 * caller can carry on after a failure.
 */
#include "system/pending_reports.hpp"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "system/report_crypto.hpp"

namespace pm::system {
namespace {

std::string hex(const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

struct Parts {
  std::tm tm{};
  int millis = 0;
};
// Splits a moment into UTC calendar fields and milliseconds. The seconds are rounded down, not
// towards zero, so millis stays within 0-999 before 1970 too: -1 ms gives (-1 - 999) / 1000 = -1
// s, and -1 + 1000 = 999 ms.
Parts utc_parts(std::chrono::system_clock::time_point t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  Parts p;
  gmtime_r(&secs, &p.tm);
  p.millis = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  return p;
}

// Guards busy_reports(): the set is read and changed only with this lock held.
std::mutex g_busy_mutex;
std::set<std::string>& busy_reports() {
  static std::set<std::string> set;
  return set;
}

// Removes everything inside the open directory `dir` (which it closes), never following a link.
Result<void> empty_dir(int dir) {
  // On success the stream owns the descriptor and closedir closes it; only a failed fdopendir
  // leaves it to be closed by hand. errno is saved first because close may overwrite it.
  DIR* d = fdopendir(dir);
  if (!d) {
    const int e = errno;
    ::close(dir);
    return fail(std::strerror(e));
  }
  Result<void> outcome;
  while (dirent* entry = readdir(d)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry that cannot be examined is passed over without an error; if it is still there at
    // the end, removing the parent fails as not empty.
    if (fstatat(dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Opened relative to the parent's descriptor and with O_NOFOLLOW, so a directory swapped for
      // a link after the fstatat makes the open fail instead of leading outside the tree.
      const int sub = openat(dirfd(d), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        outcome = fail(std::strerror(errno));
        continue;
      }
      if (auto r = empty_dir(sub); !r.ok()) outcome = r;
      // A failure does not end the loop, so whatever can go still goes. An unlink error never
      // replaces an earlier one: the cause found deeper down survives the "not empty" that follows
      // from it.
      if (unlinkat(dirfd(d), entry->d_name, AT_REMOVEDIR) != 0 && outcome.ok()) outcome = fail(std::strerror(errno));
    } else if (unlinkat(dirfd(d), entry->d_name, 0) != 0 && outcome.ok()) {
      outcome = fail(std::strerror(errno));
    }
  }
  closedir(d);
  return outcome;
}

}  // namespace

bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string local_id_time(std::chrono::system_clock::time_point now) {
  const Parts p = utc_parts(now);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}{:03}", p.tm.tm_year + 1900, p.tm.tm_mon + 1, p.tm.tm_mday,
                     p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.millis);
}

// The fixed-width time comes first, so ids sort as text in order of creation; 2026-12-16
// 19:12:00.123 UTC begins 20261216T191200123. The random suffix tells apart reports made within
// the same millisecond.
Result<std::string> make_local_id(std::chrono::system_clock::time_point now) {
  auto random = random_bytes(4);
  if (!random.ok()) return fail(random.error());
  return local_id_time(now) + "-" + hex(reinterpret_cast<const unsigned char*>(random->data()), 4);
}

std::string rfc3339_millis(std::chrono::system_clock::time_point now) {
  const Parts p = utc_parts(now);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                     p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec, p.millis);
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex(digest, sizeof digest);
}

std::string session_ref(std::string_view session_id) { return sha256_hex(session_id).substr(0, 16); }

json::Value to_json(const ReportEnvelope& e) {
  json::Value v = json::Value::object();
  v["scheme"] = e.scheme;
  v["nonceB64"] = e.nonceB64;
  v["encryptedKeyB64"] = e.encryptedKeyB64;
  v["encryptedKeyAiopsB64"] = e.encryptedKeyAiopsB64;
  v["code"] = e.code;
  // A missing sessionRef or reportId is written as null, whereas signature and botVersion are left
  // out altogether when they are not set.
  v["sessionRef"] = e.sessionRef ? json::Value(*e.sessionRef) : json::Value(nullptr);
  v["source"] = e.source;
  v["sha256"] = e.sha256;
  v["parts"] = e.parts;
  v["size"] = e.size;
  v["createdAt"] = e.createdAt;
  v["reportId"] = e.reportId ? json::Value(*e.reportId) : json::Value(nullptr);
  if (e.signature_and_version) {
    v["signature"] = e.signature_and_version->first;
    v["botVersion"] = e.signature_and_version->second;
  }
  return v;
}

std::optional<std::pair<std::string, std::string>> validate_signature_and_version(
    const std::optional<std::string>& signature, const std::optional<std::string>& version) {
  if (!signature || !version || signature->size() != 16) return std::nullopt;
  for (char c : *signature)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  // Walks the version piece by piece. The empty check is needed because all_digits accepts an
  // empty text: "1..3" stops at its second piece, and "1.2.3." at the empty one after the last
  // dot.
  std::size_t pieces = 0, start = 0;
  for (;;) {
    const std::size_t dot = version->find('.', start);
    const std::string_view piece =
        std::string_view(*version).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (piece.empty() || piece.size() > 4 || !all_digits(piece)) return std::nullopt;
    ++pieces;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (pieces != 3) return std::nullopt;
  return std::pair{*signature, *version};
}

bool is_real_dir(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_real_file(const stdfs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Blocks the calling thread for up to four pauses: the fifth failure returns at once with the last
// error.
Result<void> rename_with_retries(const stdfs::path& from, const stdfs::path& to, std::chrono::milliseconds pause) {
  for (int attempt = 1;; ++attempt) {
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    const int e = errno;
    if (attempt == 5) return fail(std::strerror(e));
    std::this_thread::sleep_for(pause);
  }
}

Result<void> remove_tree(const stdfs::path& path) {
  struct stat st {};
  // A path that does not exist is a failure here, not an empty success.
  if (::lstat(path.c_str(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return fail(std::strerror(errno));
    return {};
  }
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return fail(std::strerror(errno));
  auto inside = empty_dir(dir);
  // The rmdir decides the outcome. An error met inside counts only if the folder could not be
  // removed, and is then reported in place of the less telling "not empty".
  if (::rmdir(path.c_str()) != 0) return fail(inside.ok() ? std::string(std::strerror(errno)) : inside.error());
  return {};
}

// A moved-from claim has descriptor -1 and an empty key, so it releases nothing and the set entry
// is erased once.
ReportClaim::~ReportClaim() {
  if (folder_fd_ >= 0) ::close(folder_fd_);  // releases the flock
  if (key_.empty()) return;
  std::lock_guard lock(g_busy_mutex);
  busy_reports().erase(key_);
}

std::optional<ReportClaim> claim_pending_report(const stdfs::path& folder) {
  std::string key = folder.string();
  // Held from the check to the insertion, so two threads cannot both find the folder free. The key
  // is the path text as given; another spelling of the same folder gets past the set and is
  // stopped by the flock.
  std::lock_guard lock(g_busy_mutex);
  if (busy_reports().count(key)) return std::nullopt;
  // A folder that cannot be opened (missing, a link) is claimed in this process only: the
  // sender's own checks answer what is wrong with it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // LOCK_NB refuses at once instead of waiting with g_busy_mutex held, which would block every
  // other claim and query in the process.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  busy_reports().insert(key);
  return std::optional<ReportClaim>(std::in_place, std::move(key), fd);
}

// The answer is a snapshot that may be stale on return; code that needs the folder to stay free
// must hold a claim. A folder that cannot be opened counts as free unless this process has claimed
// it.
bool is_report_busy(const stdfs::path& folder) {
  {
    std::lock_guard lock(g_busy_mutex);
    if (busy_reports().count(folder.string()) != 0) return true;
  }
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is enough to collide with a claim's exclusive one, and lets two simultaneous
  // queries pass each other. Only EWOULDBLOCK means held; other flock errors read as free.
  const bool held_elsewhere = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held_elsewhere;
}

}  // namespace pm::system
