/*
 * Streams a gzip tar through libarchive, from one reader to one disk writer. Each header passes
 * the name, mode and link checks and is rewritten to an absolute path below the resolved folder
 * before the writer sees it; its bytes are then copied and counted against two limits. What was
 * written is recorded by path, and these records feed the closing link pass and, later,
 * verify_unpacked_tree, which only reads the tree. An early return leaves the entries already
 * written on disk, as nothing here removes them.
 */
#include "refdata/archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/fs/beneath.hpp"
#include "core/log/log.hpp"
#include "refdata/components.hpp"

namespace pm::refdata {

namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "app_lib::components";
constexpr std::size_t kBlock = 32 * 1024;

// Frees the reader but not the descriptor given to archive_read_open_fd, which FdCloser closes.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The entry's name as components below the folder: "." dropped; none for ".." or absolute.
std::optional<std::vector<std::string>> relative_parts(std::string_view name, bool& absolute) {
  absolute = !name.empty() && name.front() == '/';
  if (absolute) return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The bound is <= so that an empty name or a trailing slash still ends on an empty part, which
  // is dropped: "./a//b/" gives {a, b} and "./" gives an empty list.
  while (start <= name.size()) {
    const auto slash = name.find('/', start);
    const auto part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Whether `target`, read from the folder holding `from` (components), stays inside the root.
bool link_stays_inside(const std::vector<std::string>& from_dir, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Works on the text alone, as if no component were a link. From {a}, "../b" ends at {b} and is
  // accepted; "../../b" finds the list empty at its second ".." and is refused. Links met on the
  // way are followed by fs::resolve_beneath, which the caller runs next.
  std::vector<std::string> at = from_dir;
  std::size_t start = 0;
  while (start <= target.size()) {
    const auto slash = target.find('/', start);
    const auto part = target.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") {
      if (at.empty()) return false;
      at.pop_back();
    } else if (!part.empty() && part != ".") {
      at.emplace_back(part);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;  // the folder itself or something below it
}

// The values are positional: ok, final, open_failed, error, entries. A refusal sets final;
// failed() below leaves it false.
UnpackOutcome refused(std::string_view name, std::string_view kind) {
  return {false, true, false, fmt::format("entrée refusée {} ({})", name, kind), {}};
}

UnpackOutcome failed(std::string error) { return {false, false, false, std::move(error), {}}; }

UnpackOutcome disk_full(const stdfs::path& into) {
  return {false, true, false, fmt::format("{} (plus assez de place dans {})", kDiskFull, into.string()), {}};
}

// An exhausted quota (EDQUOT) and a file over the allowed size (EFBIG) count as a full disk too,
// so they also end as final.
bool is_disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::string error_of(archive* a, std::string_view fallback) {
  // The pointer is null when libarchive recorded no message, and a std::string must not be built
  // from null.
  const char* text = archive_error_string(a);
  return text ? std::string(text) : std::string(fallback);
}

}  // namespace

std::optional<std::uint64_t> UnpackLimits::system_free_space(const stdfs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // f_bavail leaves out the blocks reserved for root, and it is counted in units of f_frsize, not
  // f_bsize: 1000 blocks of 4096 give 4,096,000 bytes.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

std::optional<std::string> verify_unpacked_tree(const stdfs::path& root, const std::vector<UnpackedEntry>& entries) {
  for (const auto& e : entries) {
    const stdfs::path at = root / e.path;
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and the 'l' shape could never match.
    if (::lstat(at.c_str(), &st) != 0) return fmt::format("{} : {}", e.path, std::strerror(errno));
    const bool shape = e.type == 'd'   ? S_ISDIR(st.st_mode)
                       : e.type == 'l' ? S_ISLNK(st.st_mode)
                                       : S_ISREG(st.st_mode);
    if (!shape) return fmt::format("{} : type inattendu", e.path);
    if (e.type == 'f' && static_cast<std::uint64_t>(st.st_size) != e.size)
      return fmt::format("{} : {} octets au lieu de {}", e.path, st.st_size, e.size);
    if (e.type == 'l') {
      std::error_code ec;
      // read_symlink has to run before ec is tested, which the order of the || guarantees. A
      // failed read reports a changed link as well.
      if (stdfs::read_symlink(at, ec).string() != e.link || ec) return fmt::format("{} : lien modifié", e.path);
    }
    // Two names are one file only when both inode and device agree, since inode numbers repeat
    // across file systems.
    if (e.type == 'h') {
      struct stat other {};
      if (::lstat((root / e.link).c_str(), &other) != 0 || other.st_ino != st.st_ino || other.st_dev != st.st_dev)
        return fmt::format("{} : lien dur rompu", e.path);
    }
  }
  return std::nullopt;
}

UnpackOutcome unpack_tar_gz(const stdfs::path& archive_path, const stdfs::path& into, const UnpackLimits& limits) {
  const int fd = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {false, true, true, std::strerror(errno), {}};
  // Declared before the reader, so it is destroyed after it and the descriptor outlives its user
  // on every return.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};

  struct stat archive_st {};
  if (::fstat(fd, &archive_st) != 0) return {false, true, true, std::strerror(errno), {}};
  // With the default limits, a 1 MiB archive gives 20 MiB by ratio, raised to the 64 MiB floor; a
  // 1 GiB archive gives 20 GiB, cut to the 16 GiB ceiling.
  const std::uint64_t by_size = std::max<std::uint64_t>(
      limits.size_floor, static_cast<std::uint64_t>(archive_st.st_size) * limits.size_ratio);
  const std::uint64_t cap = std::min(limits.max_total_bytes, by_size);

  std::error_code ec;
  // Links in the folder's own ancestors are resolved once, so the per-entry link checks only
  // ever see what the archive created.
  const stdfs::path root = stdfs::canonical(into, ec);
  if (ec) return failed(ec.message());
  // Measured once, before anything is written, so it compares with the running total and not with
  // what is left later. An unknown size means no limit here; a full disk then shows up as a write
  // error.
  const std::uint64_t room = (limits.free_space ? limits.free_space(root) : std::nullopt).value_or(UINT64_MAX);

  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return failed("libarchive indisponible");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // The destinations set below are absolute, so adding ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS
  // would make the writer reject them all.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_fd(reader.get(), fd, kBlock) != ARCHIVE_OK)
    return failed(error_of(reader.get(), "archive illisible"));

  std::uint64_t entries = 0;
  std::uint64_t total = 0;
  const std::string too_big = "archive trop volumineuse une fois décompressée";
  std::vector<char> block(kBlock);
  std::vector<UnpackedEntry> written;
  std::unordered_map<std::string, std::size_t> written_at;
  // Reads the writer's last error, so call it right after the failing call, before the writer is
  // used again.
  const auto write_failed = [&](std::string_view fallback) {
    if (is_disk_full(archive_errno(writer.get()))) return disk_full(root);
    return failed(error_of(writer.get(), fallback));
  };
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return failed(error_of(reader.get(), "en-tête tar illisible"));
    // Counted before the name is examined, so ignored entries use up the allowance too.
    if (++entries > limits.max_entries) return failed(too_big);
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name ? raw_name : "";
    bool absolute = false;
    const auto parts = relative_parts(name, absolute);
    if (!parts) {
      log::warn(kLogTarget, "⚠️ Entrée ignorée {} ({})", name, absolute ? "chemin absolu" : "composant ..");
      continue;
    }
    if (parts->empty()) continue;  // the archive's own "./"
    // Only the first component is compared: ".installed" and ".installed/x" are refused,
    // "lib/.installed" is not.
    if (parts->front() == kMarkerName || parts->front() == kStagedRecordName) return refused(name, "nom réservé");

    const mode_t mode = archive_entry_mode(entry);
    const auto type = archive_entry_filetype(entry);
    if (mode & (S_ISUID | S_ISGID | S_ISVTX)) return refused(name, "mode spécial");
    std::vector<std::string> dir(parts->begin(), parts->end() - 1);
    stdfs::path dest = root;
    for (const auto& p : *parts) dest /= p;
    UnpackedEntry record{joined(*parts), 'f', 0, {}};

    // Tested before the file type, because a hard link is marked by its target and not by a type
    // of its own. Its target is named from the archive's root, unlike a symbolic link's, which
    // starts at the link's folder; it is made absolute so the working directory plays no part.
    if (const char* hard = archive_entry_hardlink(entry)) {
      bool hard_absolute = false;
      const auto target = relative_parts(hard, hard_absolute);
      if (!target || target->empty()) return refused(name, "lien dur hors du composant");
      if (fs::resolve_beneath(root, joined(*target)) == fs::LinkResolution::Outside)
        return refused(name, "lien dur hors du composant");
      record.type = 'h';
      record.link = joined(*target);
      stdfs::path t = root;
      for (const auto& p : *target) t /= p;
      archive_entry_set_hardlink(entry, t.c_str());
    } else if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      const std::string_view text = target ? target : "";
      if (!text.empty() && text.front() == '/') return refused(name, "lien absolu");
      if (!link_stays_inside(dir, text)) return refused(name, "lien hors du composant");
      // Through the links already written: "b -> ." makes "b/b/../.." climb out.
      const std::string from = joined(dir);
      if (fs::resolve_beneath(root, (from.empty() ? "" : from + "/") + std::string(text)) == fs::LinkResolution::Outside)
        return refused(name, "lien hors du composant");
      record.type = 'l';
      record.link = std::string(text);
    } else if (type == AE_IFDIR) {
      archive_entry_set_perm(entry, 0755);
      record.type = 'd';
    } else if (type == AE_IFREG) {
      // Drops write access for group and others and ensures the owner can read and write: 0777
      // becomes 0755, 0444 becomes 0644.
      archive_entry_set_perm(entry, (mode & 0755) | 0600);
    } else if (type == AE_IFIFO) {
      return refused(name, "FIFO");
    } else if (type == AE_IFSOCK) {
      return refused(name, "socket");
    } else {
      return refused(name, "périphérique");
    }
    // An early check on the announced size, before the file is created: with a cap of 100 and 80
    // already unpacked, an announced 30 stops here. The copy loop counts the real bytes again,
    // since a size may not be announced.
    const auto announced = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (announced > 0 && total + static_cast<std::uint64_t>(announced) > cap) return failed(too_big);
    if (announced > 0 && total + static_cast<std::uint64_t>(announced) > room)
      return disk_full(root);
    archive_entry_set_pathname(entry, dest.c_str());
    archive_entry_set_uid(entry, getuid());
    archive_entry_set_gid(entry, getgid());

    // Even a warning refuses the entry here, whereas finishing an entry below tolerates one.
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      if (is_disk_full(archive_errno(writer.get()))) return disk_full(root);
      const std::string text = error_of(writer.get(), "écriture impossible");
      return refused(name, text);
    }
    std::uint64_t bytes = 0;
    for (;;) {
      const auto n = archive_read_data(reader.get(), block.data(), block.size());
      if (n == 0) break;
      if (n < 0) return failed(error_of(reader.get(), "données tar illisibles"));
      // Added before the write, so a block that crosses a limit never reaches the disk.
      total += static_cast<std::uint64_t>(n);
      bytes += static_cast<std::uint64_t>(n);
      if (total > cap) return failed(too_big);
      if (total > room) return disk_full(root);
      if (archive_write_data(writer.get(), block.data(), static_cast<std::size_t>(n)) < 0)
        return write_failed("écriture impossible");
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return write_failed("écriture impossible");
    if (record.type == 'f') record.size = announced > 0 ? static_cast<std::uint64_t>(announced) : bytes;
    // A path that comes again replaces its earlier record in place: "a" with 10 bytes, then with
    // 20, leaves one record of size 20. Otherwise the later check would expect both sizes.
    if (auto at = written_at.find(record.path); at != written_at.end()) {
      written[at->second] = std::move(record);
    } else {
      // The path is copied as the key before the record is moved away, and written.size() is the
      // index the record is about to take.
      written_at.emplace(record.path, written.size());
      written.push_back(std::move(record));
    }
  }
  // Closing applies the folder modes and times that libarchive holds back, so errors can still
  // appear here; the tree is complete only afterwards.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return write_failed("écriture impossible");
  // A link written later can change where an earlier one leads: every link once more, as it
  // now stands.
  for (const auto& e : written)
    if (e.type == 'l' && fs::resolve_beneath(root, e.path) == fs::LinkResolution::Outside)
      return refused(e.path, "lien hors du composant");
  UnpackOutcome done;
  done.entries = std::move(written);
  return done;
}

}  // namespace pm::refdata
