/*
 * Moves crash pictures from a capture folder into a report as one encrypted captures.json. The
 * folder is opened once, its index is read through that descriptor, and the pictures it lists are
 * checked and loaded into memory. They are then encoded, encrypted and written under a temporary
 * name, and the source folder is removed after the final rename succeeds. Having nothing usable
 * counts as 0 pictures, whereas a failure to serialise, encrypt or write is an error that leaves
 * the source folder in place.
 */
#include "system/crash_captures.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/proc/fd.hpp"
#include "core/text/base64.hpp"
#include "core/text/unicode.hpp"
#include "system/pending_reports.hpp"
#include "system/report_preparation.hpp"

namespace pm::system {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono;

constexpr auto kFreshIndex = seconds(600);
constexpr double kMaxSecondsBeforeFailure = 86'400;

struct Selected {
  std::string name;
  std::string taken_at;
  std::string jpeg;
  double seconds_before_failure;
};

// A regular file (not a link, not a folder) of `name` in the open folder, by its own metadata.
std::optional<std::uint64_t> plain_file_size(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

// The size is tested before opening and again after reading, since the file can change in between.
// An oversized or malformed index gives none, so no picture is attached.
std::optional<Index> read_index(int dir, const CaptureRequest& q) {
  const auto size = plain_file_size(dir, "index.json");
  if (!size || *size > kMaxCaptureIndex) return std::nullopt;
  if (q.before_open) q.before_open("index.json");
  const auto text = read_file_capped(dir, "index.json", kMaxCaptureIndex);
  if (!text || text->size() > kMaxCaptureIndex) return std::nullopt;
  try {
    return json::read<Index>(json::parse(*text, {.duplicates = json::Duplicates::Keep}));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// An entry that fails a check is dropped on its own; the other pictures still go through.
std::optional<Selected> select(int dir, const IndexEntry& entry, const CaptureRequest& q) {
  if (!is_capture_name(entry.name)) return std::nullopt;
  const auto size = plain_file_size(dir, entry.name);
  if (!size || *size == 0 || *size > kMaxCapturePicture) return std::nullopt;
  if (q.before_open) q.before_open(entry.name);
  auto jpeg = read_file_capped(dir, entry.name, kMaxCapturePicture);
  if (!jpeg || jpeg->size() > kMaxCapturePicture || jpeg->size() < 3) return std::nullopt;
  // A JPEG file starts with FF D8 FF; the length test above makes these three reads valid.
  if (static_cast<unsigned char>((*jpeg)[0]) != 0xFF || static_cast<unsigned char>((*jpeg)[1]) != 0xD8 ||
      static_cast<unsigned char>((*jpeg)[2]) != 0xFF)
    return std::nullopt;
  // NaN is handled first because its comparisons are all false, so clamp would let it through.
  // Otherwise -5 becomes 0 and 100000 becomes 86400.
  const double seconds = std::isnan(entry.secondsBeforeFailure)
                             ? 0.0
                             : std::clamp(entry.secondsBeforeFailure, 0.0, kMaxSecondsBeforeFailure);
  return Selected{entry.name, std::string(text::first_chars(entry.takenAt, 40)), std::move(*jpeg), seconds};
}

}  // namespace

bool is_capture_name(std::string_view name) {
  constexpr std::string_view prefix = "capture-", suffix = ".jpg";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  // The prefix has no dot, so it can't overlap the suffix and the subtraction can't wrap.
  // "capture-7.jpg" and "capture-12.jpg" pass; numbers 0, 07 and 100 are refused. An accepted name
  // has no slash, so it can't lead out of the folder.
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Returns up to limit + 1 bytes: a result longer than `limit` tells the caller that the file is
// too large, so callers must compare the size themselves.
std::optional<std::string> read_file_capped(int dir, const std::string& name, std::uint64_t limit) {
  // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting on a FIFO. The type is
  // then checked on the descriptor itself, so it holds for the file actually read.
  proc::Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat st {};
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string out;
  char buf[65536];
  while (out.size() <= limit) {
    const std::size_t want = std::min<std::uint64_t>(sizeof buf, limit + 1 - out.size());
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::uint32_t> attach_game_captures(const CaptureRequest& q) {
  stdfs::path root;
  // A session without a folder attaches nothing; it doesn't fall back to the shared folder, whose
  // captures may belong to another run.
  if (q.session_id) {
    if (!q.session_folder) return std::uint32_t{0};
    root = *q.session_folder;
  } else {
    root = q.sessions_root;
    struct stat st {};
    // The age test applies to the shared folder alone. If stat fails, the decision is left to
    // read_index.
    if (::stat((root / "crash-captures" / "index.json").c_str(), &st) == 0) {
      const auto written = system_clock::time_point(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec));
      if (q.now - written > kFreshIndex) return std::uint32_t{0};
    }
  }
  const stdfs::path folder = root / "crash-captures";
  if (!is_real_dir(folder)) return std::uint32_t{0};
  if (q.before_open) q.before_open("crash-captures");
  // Later reads go through this descriptor, so replacing the folder at that path doesn't change
  // which directory is read.
  proc::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return std::uint32_t{0};

  const auto index = read_index(dir.get(), q);
  if (!index) return std::uint32_t{0};
  std::vector<Selected> selected;
  // The cap counts index entries, not accepted pictures: a refused entry isn't replaced by one
  // further down.
  for (std::size_t i = 0; i < index->images.size() && i < kMaxCaptures; ++i)
    if (auto s = select(dir.get(), index->images[i], q)) selected.push_back(std::move(*s));
  if (selected.empty()) return std::uint32_t{0};

  std::string encrypted_text;
  {
    json::Value images = json::Value::array();
    for (const auto& s : selected)
      images.push_back(json::Value{{"name", s.name},
                                   {"takenAt", s.taken_at},
                                   {"secondsBeforeFailure", s.seconds_before_failure},
                                   {"jpegB64", text::base64_encode(s.jpeg)}});
    std::string payload;
    try {
      payload = json::to_compact(json::Value{{"schema", 1}, {"images", std::move(images)}});
    } catch (const std::exception& e) {
      return fail(std::string("❌ Sérialisation des captures : ") + e.what());
    }
    auto sealed = q.encrypt(payload);
    if (!sealed.ok()) return fail(sealed.error());
    json::Value record = to_json(*sealed);
    // Added after encryption, so the count can be read without decrypting the pictures.
    record["count"] = static_cast<std::uint32_t>(selected.size());
    try {
      encrypted_text = json::to_compact(record);
    } catch (const std::exception& e) {
      return fail(std::string("❌ Sérialisation des captures : ") + e.what());
    }
  }

  // Writing beside the target and renaming keeps a half-written captures.json from ever appearing
  // under its final name.
  const stdfs::path tmp = q.report_folder / "captures.json.tmp";
  ::unlink(tmp.c_str());
  if (auto w = write_report_file(tmp, encrypted_text); !w.ok()) {
    ::unlink(tmp.c_str());
    return fail("❌ Écriture de captures.json : " + w.error());
  }
  if (auto r = rename_with_retries(tmp, q.report_folder / "captures.json"); !r.ok()) {
    ::unlink(tmp.c_str());
    return fail("❌ Finalisation de captures.json : " + r.error());
  }
  // Closes the folder before it is deleted. The result of the deletion is ignored because the
  // report already holds the pictures.
  dir = proc::Fd();
  (void)remove_tree(folder);  // never follows a link, should the folder have become one
  return static_cast<std::uint32_t>(selected.size());
}

}  // namespace pm::system
