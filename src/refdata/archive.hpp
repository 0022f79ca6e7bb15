#pragma once
// Unpacking a gzip-compressed tar archive into a folder, entry by entry and contained:
// - "./" is dropped; a name with ".." or an absolute name is not written (a warning, the rest
//   goes on);
// - a relative symbolic or hard link is kept only when it resolves inside the folder, through the
//   links already written (and, once the archive is written, every link again, since a later
//   link can change where an earlier one leads); an absolute or escaping link, a device, FIFO or
//   socket, a setuid/setgid/sticky mode, or an entry that takes a name the installer writes
//   itself at the top (".installed", ".staged") refuses the archive ("entrée refusée <name>
//   (<kind>)"), and such a refusal is final (no retry);
// - files keep at most mode 0755, folders get 0755, owners are never applied;
// - the unpacked bytes are capped at a multiple of the archive's own size (with a floor for tiny
//   archives and a ceiling), and at the free space of the folder's file system; a write the
//   disk refuses for want of room, or a tree larger than the free space, is "disk full" (final);
// - the number of entries is capped.
// What was written is answered as a list of entries, which `verify_unpacked_tree` checks again.
// Only gzip and tar are read, through 32 KiB blocks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::refdata {

struct UnpackLimits {
  std::uint64_t max_total_bytes = 16ull << 30;  // ceiling whatever the archive's size
  std::uint64_t size_ratio = 20;                // unpacked bytes per byte of archive
  std::uint64_t size_floor = 64ull << 20;       // the ratio's cap is never below this
  std::uint64_t max_entries = 1'000'000;
  // Bytes free for this process on the file system of the folder; none when unknown (statvfs).
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space = system_free_space;

  static std::optional<std::uint64_t> system_free_space(const std::filesystem::path& folder);
};

// One entry as written: 'f' a file (size), 'd' a folder, 'l' a symbolic link (link: its target),
// 'h' a hard link (link: the path it shares, below the folder).
struct UnpackedEntry {
  std::string path;  // below the folder, "/"-separated
  char type = 'f';
  std::uint64_t size = 0;
  std::string link;
};

struct UnpackOutcome {
  bool ok = true;
  bool final = false;      // a refused entry or an unopenable file: trying again changes nothing
  bool open_failed = false;
  std::string error;       // without the "Extraction tar.gz : " prefix
  std::vector<UnpackedEntry> entries;  // on success: every path once, as last written
};

inline constexpr std::string_view kDiskFull = "disk full";

// `into` must exist; what the archive holds goes below it and nowhere else.
UnpackOutcome unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& into,
                            const UnpackLimits& limits = {});

// The first difference between the tree below `root` and `entries` ("<path> : <what>"), none
// when every entry is there as written (extra files do not count).
std::optional<std::string> verify_unpacked_tree(const std::filesystem::path& root,
                                                const std::vector<UnpackedEntry>& entries);

}  // namespace pm::refdata
