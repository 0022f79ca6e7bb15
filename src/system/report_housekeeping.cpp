/*
 * Prunes stored crash reports, and lists, summarizes or discards those of one account. The sweep
 * treats each account folder on its own: it drops abandoned temporary folders, folders without an
 * envelope and reports past their age, then evicts the oldest until both count and total size fit.
 * It passes over folders that is_report_busy reports in use, while a discard holds a claim during
 * the removal. Envelopes are read through read_small_file, and one that cannot be read or parsed
 * falls back to default values instead of stopping the work.
 */
#include "system/report_housekeeping.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "core/proc/fd.hpp"
#include "system/pending_reports.hpp"

namespace pm::system {
namespace {

using namespace std::chrono;

// Ten minutes, measured from the temporary folder's own modification time, which moves when an
// entry is added, renamed or removed in it, not when a file inside grows.
constexpr seconds kTmpAbandoned{600};
// Seven days, measured from creation_time.
constexpr seconds kMaxAge{604'800};
// This and kMaxBytes (100 MiB) apply to each account separately; going over either one starts the
// eviction.
constexpr std::size_t kMaxReports = 5;
constexpr std::uint64_t kMaxBytes = 104'857'600;

struct Entry {
  std::string name;
  bool real_dir = false;
};

// Names in listing order with whether each is a directory (not a link), from lstat.
std::optional<std::vector<Entry>> list_dir(const stdfs::path& dir) {
  // No value means the folder could not be opened, which callers tell apart from an empty one.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::vector<Entry> out;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    // An entry whose status cannot be read counts as no directory, so callers skip it rather than
    // act on it.
    const bool is_dir = ::fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    out.push_back({std::string(n), is_dir});
  }
  ::closedir(d);
  return out;
}

// A moment as the clock holds it: seconds since the epoch beyond two centuries either way are
// clamped there, so dates keep their order and `now - t` cannot overflow the nanosecond clock
// (which only spans 1678-2262).
system_clock::time_point clock_time(long long epoch_seconds, nanoseconds frac) {
  // 6,324,480,000 s, or about 6.3e18 ns against the 9.2e18 a signed 64-bit count holds; the margin
  // left is what keeps `now - t` in range.
  constexpr long long kSpan = 200LL * 366 * 86'400;
  if (epoch_seconds > kSpan) return system_clock::time_point(seconds(kSpan));
  if (epoch_seconds < -kSpan) return system_clock::time_point(seconds(-kSpan));
  return system_clock::time_point(duration_cast<system_clock::duration>(seconds(epoch_seconds) + frac));
}

system_clock::time_point mtime_of(const struct stat& st) {
  return clock_time(static_cast<long long>(st.st_mtim.tv_sec), nanoseconds(st.st_mtim.tv_nsec));
}

// Tries the envelope's createdAt, then the envelope's modification time, then the folder's, and
// last `started`. The sweep passes its own `now` there, so a report with no readable date has age
// zero and is not removed for its age.
system_clock::time_point creation_time(const stdfs::path& report, system_clock::time_point started) {
  if (auto text = read_small_file(report / "envelope.json", kMaxReportJsonFile)) {
    try {
      const auto v = json::parse(*text);
      if (v.is_object() && v.contains("createdAt") && v["createdAt"].is_string())
        if (auto t = parse_rfc3339(v["createdAt"].get<std::string>())) return *t;
    } catch (const std::exception&) {
    }
  }
  struct stat st {};
  if (::stat((report / "envelope.json").c_str(), &st) == 0) return mtime_of(st);
  if (::lstat(report.c_str(), &st) == 0) return mtime_of(st);
  return started;
}

// Reads exactly `n` digits starting at `at`. The bounds are tested first, so callers may ask
// beyond the end. `out` can hold a partial number when the answer is false.
bool d(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<system_clock::time_point> parse_rfc3339(std::string_view s) {
  int Y, M, D, h, m, sec;
  // The order of the tests matters: the length check comes before the first s[...] access. 19 is
  // the length of "2026-12-16T19:12:00".
  if (!d(s, 0, 4, Y) || s.size() < 19 || s[4] != '-' || !d(s, 5, 2, M) || s[7] != '-' || !d(s, 8, 2, D) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !d(s, 11, 2, h) || s[13] != ':' || !d(s, 14, 2, m) ||
      s[16] != ':' || !d(s, 17, 2, sec))
    return std::nullopt;
  std::size_t i = 19;
  nanoseconds frac{0};
  if (i < s.size() && s[i] == '.') {
    ++i;
    // Each digit is worth a tenth of the one before: ".123" adds 100,000,000 + 20,000,000 +
    // 3,000,000 ns. After nine digits the scale is 0, so further digits are consumed without
    // effect.
    long long scale = 100'000'000, ns = 0;
    const std::size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10)
      if (scale > 0) ns += (s[i] - '0') * scale;
    if (i == start) return std::nullopt;
    frac = nanoseconds(ns);
  }
  // A zone is required: a time with neither Z nor an offset is refused. The offset is subtracted
  // below, so 19:12:00+02:00 becomes 17:12:00 UTC.
  minutes offset{0};
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!d(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !d(s, i + 4, 2, om)) return std::nullopt;
    offset = minutes(oh * 60 + om) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  const year_month_day ymd{year(Y), month(static_cast<unsigned>(M)), day(static_cast<unsigned>(D))};
  // ok() refuses dates such as 30 February. Second 60 is let through for leap seconds and counts
  // as the first second of the next minute.
  if (!ymd.ok() || h > 23 || m > 59 || sec > 60) return std::nullopt;
  // Whole seconds first (they hold any four-digit year), then the clock's range.
  const auto t = sys_days(ymd) + hours(h) + minutes(m) + seconds(sec) - offset;
  return clock_time(static_cast<long long>(t.time_since_epoch().count()), frac);
}

Result<std::string> read_capped_file(const stdfs::path& path, std::uint64_t limit) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, and O_NOFOLLOW turns a link
  // in the last component into ELOOP.
  proc::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(errno == ELOOP ? std::string("lien symbolique refusé") : std::string(std::strerror(errno)));
  struct stat st {};
  // Checked on the open descriptor, not the path, so the file examined is the very one read below.
  if (::fstat(fd.get(), &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("pas un fichier ordinaire");
  const std::string too_large = fmt::format("plus de {} octets", limit);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(too_large);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) return fail(std::strerror(errno));
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit) return fail(too_large);  // it grew while being read
  }
  return out;
}

// For callers that treat every failure alike; read_capped_file gives the reason.
std::optional<std::string> read_small_file(const stdfs::path& path, std::uint64_t limit) {
  auto r = read_capped_file(path, limit);
  if (!r.ok()) return std::nullopt;
  return std::move(r.value());
}

json::Value to_json(const SweepTotals& t) {
  json::Value v = json::Value::object();
  v["removed"] = t.removed;
  v["freedBytes"] = t.freed_bytes;
  return v;
}

// Adds up the apparent sizes of the entries directly inside; subfolders and links count for
// nothing, and a folder that cannot be opened gives 0.
std::uint64_t pending_report_size(const stdfs::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::uint64_t total = 0;
  while (dirent* e = ::readdir(dir)) {
    struct stat st {};
    if (::fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))
      total += static_cast<std::uint64_t>(st.st_size);
  }
  ::closedir(dir);
  return total;
}

void remove_pending_report(const stdfs::path& folder, SweepTotals& totals) {
  // Measured before the removal, since nothing is left to measure afterwards. If the removal
  // fails, the totals stay as they were and the caller goes on.
  const std::uint64_t size = pending_report_size(folder);
  if (auto r = remove_tree(folder); !r.ok()) {
    log::warn("app_lib", "⚠️ Rapport d'erreur non purgé ({}) : {}", folder.string(), r.error());
    return;
  }
  totals.removed += 1;
  totals.freed_bytes += size;
}

SweepTotals sweep_pending_reports(const stdfs::path& root, system_clock::time_point now) {
  SweepTotals totals;
  const auto accounts = list_dir(root);
  if (!accounts) return totals;
  for (const auto& account : *accounts) {
    if (!account.real_dir || !fs::is_safe_path_component(account.name)) continue;
    const stdfs::path folder = root / account.name;
    const auto entries = list_dir(folder);
    if (!entries) continue;
    struct Kept {
      stdfs::path path;
      system_clock::time_point created;
      std::uint64_t size;
    };
    std::vector<Kept> kept;
    for (const auto& e : *entries) {
      if (!e.real_dir) continue;
      const stdfs::path path = folder / e.name;
      // Comes before every removal below, so a report being sent is left alone. It is not counted
      // towards the limits either.
      if (is_report_busy(path)) continue;
      if (e.name.size() >= 5 && e.name.starts_with(".tmp-")) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && now - mtime_of(st) > kTmpAbandoned)
          remove_pending_report(path, totals);
        // A recent temporary folder is left in place and kept out of the limits.
        continue;
      }
      // Without a regular envelope file the folder is removed whatever its age;
      // list_pending_reports would not show it anyway.
      if (!is_real_file(path / "envelope.json")) {
        remove_pending_report(path, totals);
        continue;
      }
      const auto created = creation_time(path, now);
      // A creation date in the future gives a negative age, so the report stays until the limits
      // evict it.
      if (now - created > kMaxAge) {
        remove_pending_report(path, totals);
        continue;
      }
      kept.push_back({path, created, pending_report_size(path)});
    }
    // Oldest first; the stable sort leaves reports of equal date in listing order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.created < b.created; });
    std::uint64_t total = 0;
    for (const auto& k : kept) total += k.size;
    std::size_t count = kept.size();
    // Stops once both limits hold: seven small reports lose the two oldest, and three of 45 MiB
    // (135 in total) lose one, leaving 90. A removal that fails is still subtracted, so newer
    // reports are not evicted in its place.
    for (const auto& k : kept) {
      if (count <= kMaxReports && total <= kMaxBytes) break;
      remove_pending_report(k.path, totals);
      total -= k.size;
      --count;
    }
  }
  if (totals.removed > 0)
    log::info("app_lib", "🧹 Rapports d'erreur purgés : {} ({:.1f} Mo)", totals.removed,
              static_cast<double>(totals.freed_bytes) / 1'048'576.0);
  return totals;
}

void start_pending_reports_sweep(const stdfs::path& data_root) {
  try {
    // The thread is detached and may outlive the caller, so it holds its own copy of the path.
    // Starting it throws when the system refuses a new thread, which the catch turns into a
    // warning.
    std::thread([root = pending_root(data_root)] { sweep_pending_reports(root, system_clock::now()); }).detach();
  } catch (const std::exception& e) {
    log::warn("app_lib", "⚠️ Balayage des rapports d'erreur non démarré : {}", e.what());
  }
}

json::Value to_json(const PendingReportSummary& s) {
  json::Value v = json::Value::object();
  v["localId"] = s.localId;
  // Unlike in the envelope, both keys are present here, as null when there is no value.
  v["signature"] = s.signature ? json::Value(*s.signature) : json::Value(nullptr);
  v["botVersion"] = s.botVersion ? json::Value(*s.botVersion) : json::Value(nullptr);
  v["code"] = s.code;
  v["created"] = s.created;
  return v;
}

PendingReportSummary summarize_pending_report(const stdfs::path& account_folder, const std::string& local_id) {
  // These defaults are the answer when the envelope is missing, too large, not valid JSON or not
  // an object.
  PendingReportSummary s{local_id, std::nullopt, std::nullopt, "unknown", false};
  const auto text = read_small_file(account_folder / local_id / "envelope.json", kMaxReportJsonFile);
  if (!text) return s;
  json::Value v;
  try {
    v = json::parse(*text);
  } catch (const std::exception&) {
    return s;
  }
  if (!v.is_object()) return s;
  // A value of the wrong type counts as absent, so the null that the envelope holds for a missing
  // reportId reads as none.
  auto str = [&](const char* key) -> std::optional<std::string> {
    if (v.contains(key) && v[key].is_string()) return v[key].get<std::string>();
    return std::nullopt;
  };
  // Checked again because the file may hold anything: a bad signature drops the version too, and
  // the other way round.
  if (auto kept = validate_signature_and_version(str("signature"), str("botVersion"))) {
    s.signature = kept->first;
    s.botVersion = kept->second;
  }
  if (auto code = str("code")) s.code = *code;
  const auto id = str("reportId");
  // True only once the envelope carries a non-empty reportId.
  s.created = id && !id->empty();
  return s;
}

std::vector<PendingReportSummary> list_pending_reports(const stdfs::path& data_root,
                                                       const std::optional<std::string>& account_id) {
  std::vector<PendingReportSummary> out;
  // The account id becomes a folder name in the path, so it must be a single harmless component
  // before it is joined.
  if (!account_id || !fs::is_safe_path_component(*account_id)) return out;
  const stdfs::path folder = pending_root(data_root) / *account_id;
  if (!is_real_dir(folder)) return out;
  const auto entries = list_dir(folder);
  if (!entries) return out;
  std::vector<std::string> names;
  for (const auto& e : *entries)
    if (e.real_dir && fs::is_safe_path_component(e.name) && is_real_file(folder / e.name / "envelope.json"))
      names.push_back(e.name);
  // Local ids begin with a fixed-width UTC time, so text order lists the oldest first.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) out.push_back(summarize_pending_report(folder, n));
  return out;
}

// True only when the report was removed by this call; a refused id, a link, a report in use or a
// failed removal all give false.
bool discard_pending_report(const stdfs::path& data_root, const std::optional<std::string>& account_id,
                            const std::string& local_id) {
  if (!account_id || !fs::is_safe_path_component(*account_id) || !fs::is_safe_path_component(local_id)) return false;
  const stdfs::path account = pending_root(data_root) / *account_id, report = account / local_id;
  if (!is_real_dir(account) || !is_real_dir(report)) return false;
  // Held until the function returns, so no sender can claim the report while its files are being
  // removed.
  auto claim = claim_pending_report(report);
  if (!claim) return false;
  if (!remove_tree(report).ok()) return false;
  log::info("app_lib", "🗑️ Rapport d'erreur retiré : le serveur a déjà le journal de cette erreur");
  return true;
}

}  // namespace pm::system
