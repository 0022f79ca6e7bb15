#pragma once
// Unpacking a gzip-compressed tar archive into a folder, entry by entry and contained:
// - "./" is dropped; a name with ".." or an absolute name is not written (a warning, the rest
//   goes on);
// - a relative symbolic or hard link is kept only when it resolves inside the folder; an
//   absolute or escaping link, a device, FIFO or socket, or a setuid/setgid/sticky mode refuses
//   the archive ("entrée refusée <name> (<kind>)"), and such a refusal is final (no retry);
// - files keep at most mode 0755, folders get 0755, owners are never applied;
// - the total unpacked bytes and the number of entries are capped.
// Only gzip and tar are read, through 32 KiB blocks.
#include <cstdint>
#include <filesystem>
#include <string>

namespace pm::refdata {

struct UnpackLimits {
  std::uint64_t max_total_bytes = 16ull << 30;
  std::uint64_t max_entries = 1'000'000;
};

struct UnpackOutcome {
  bool ok = true;
  bool final = false;      // a refused entry or an unopenable file: trying again changes nothing
  bool open_failed = false;
  std::string error;       // without the "Extraction tar.gz : " prefix
};

// `into` must exist; what the archive holds goes below it and nowhere else.
UnpackOutcome unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& into,
                            const UnpackLimits& limits = {});

}  // namespace pm::refdata
