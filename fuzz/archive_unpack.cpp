// The component archive unpacking, fed damaged and hostile archives: names with "..", absolute
// names, links that lead out or through each other, hard links, devices, FIFOs, special modes,
// the installer's own marker names, sizes that lie.
//
// Input: one byte of mode, then the bytes. With the mode's low bit set the rest is a tar stream
// that is gzipped here first (so the fuzzer's changes land in tar headers, not in a checksum);
// otherwise the rest is the archive file as downloaded. Beyond not crashing: after the unpack,
// a walk of the folder with lstat finds nothing that leads outside it, no device, FIFO or
// socket, no special mode and no installer marker; the folder beside it is untouched; a success
// answers entries that `verify_unpacked_tree` finds on disk; a failure has a text.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fuzz_support.hpp"
#include "refdata/archive.hpp"
#include "support/archive_builder.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::test::ArchiveBuilder;

constexpr std::string_view kSentinel = "outside, never to change\n";
// Where an absolute name would land: a fixed place, so a seed can name it.
const stdfs::path kAbsoluteTarget = "/dev/shm/pellmora-fuzz-archive-absolute";

bool inside(const stdfs::path& root, const stdfs::path& p) {
  const auto rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

void walk_checks(const stdfs::path& into) {
  std::error_code ec;
  const auto root = stdfs::canonical(into, ec);
  if (ec) pm::fuzz::broken("the unpack folder is still there");
  pm::fuzz::require(!stdfs::exists(stdfs::symlink_status(into / ".installed")), "no installer marker is unpacked");
  pm::fuzz::require(!stdfs::exists(stdfs::symlink_status(into / ".staged")), "no staging marker is unpacked");
  for (auto it = stdfs::recursive_directory_iterator(into, ec); !ec && it != stdfs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto& p = it->path();
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) continue;
    pm::fuzz::require(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode),
                      "only files, folders and links are unpacked");
    pm::fuzz::require((st.st_mode & (S_ISUID | S_ISGID | S_ISVTX)) == 0, "no setuid, setgid or sticky mode");
    if (!S_ISLNK(st.st_mode)) pm::fuzz::require((st.st_mode & 0022) == 0, "nothing unpacked is writable by others");
    // Whatever the path leads to, through every link on the way, stays below the folder.
    // A link is followed even when what it names is missing.
    std::error_code resolve;
    const auto real = S_ISLNK(st.st_mode)
                          ? stdfs::weakly_canonical(p.parent_path() / stdfs::read_symlink(p, resolve), resolve)
                          : stdfs::weakly_canonical(p, resolve);
    if (!resolve) pm::fuzz::require(real == root || inside(root, real), "an unpacked path leads outside the folder");
  }
}

void outside_checks(const stdfs::path& base, const stdfs::path& sentinel) {
  std::size_t count = 0;
  for (const auto& e : stdfs::directory_iterator(base)) {
    ++count;
    pm::fuzz::require(e.path().filename() == "into" || e.path().filename() == "outside", "nothing is written beside the folder");
  }
  pm::fuzz::require(count == 2, "the folders are both still there");
  std::size_t outside = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(base / "outside")) ++outside;
  pm::fuzz::require(outside == 1, "nothing is written in the folder beside");
  struct stat st{};
  pm::fuzz::require(::lstat(sentinel.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1,
                    "the file beside is not linked to");
  pm::fuzz::require(pm::fuzz::file_bytes(sentinel) == kSentinel, "the file beside keeps its bytes");
  pm::fuzz::require(!stdfs::exists(stdfs::symlink_status(kAbsoluteTarget)), "an absolute name is not written");
}

void seeds(const pm::fuzz::SeedSink& seed) {
  // Mode 1: the tar stream, gzipped by the target; mode 0: the file as downloaded.
  const auto tar = [&](std::string_view name, const ArchiveBuilder& b) { seed(name, "\x01" + b.tar()); };
  const auto gz = [&](std::string_view name, const ArchiveBuilder& b) { seed(name, "\x00" + b.tar_gz()); };
  const std::string abs = (kAbsoluteTarget / "x").string();
  const auto honest = ArchiveBuilder()
                          .dir("bin")
                          .file("bin/run", "#!/bin/sh\necho hi\n", 0755)
                          .file("lib/data.txt", "data")
                          .symlink("bin/current", "run")
                          .hardlink("lib/same.txt", "lib/data.txt");
  tar("honest", honest);
  gz("honest-gz", honest);
  tar("dot-slash", ArchiveBuilder().file("./a", "a").dir("./d").file("./d/b", "b"));
  tar("dotdot", ArchiveBuilder().file("../outside/escape", "x").file("a/../../escape", "x").file("ok", "y"));
  tar("absolute", ArchiveBuilder().file(abs, "x").file("ok", "y"));
  tar("link-out", ArchiveBuilder().symlink("out", "../outside").file("out/sentinel", "overwritten"));
  tar("link-absolute", ArchiveBuilder().symlink("abs", "/etc").file("abs/x", "x"));
  tar("link-chain", ArchiveBuilder().dir("a").symlink("a/up", "..").symlink("b", "a/up/..").file("b/escape", "x"));
  tar("link-retarget", ArchiveBuilder().dir("d").symlink("l", "d").symlink("d", "..").file("l/x", "x"));
  tar("link-loop", ArchiveBuilder().symlink("p", "q").symlink("q", "p").file("p/x", "x"));
  tar("hard-out", ArchiveBuilder().hardlink("h", "../outside/sentinel"));
  tar("hard-through-link", ArchiveBuilder().symlink("s", "../outside").hardlink("h", "s/sentinel"));
  tar("hard-missing", ArchiveBuilder().hardlink("h", "nowhere"));
  tar("marker", ArchiveBuilder().file(".installed", "token").file("ok", "y"));
  tar("staged", ArchiveBuilder().dir(".staged").file("ok", "y"));
  tar("marker-link", ArchiveBuilder().file("t", "token").symlink(".installed", "t"));
  tar("modes", ArchiveBuilder().file("suid", "x", 04755).file("sgid", "x", 02755).dir("sticky", 01777).file("w", "x", 0666));
  tar("fifo", ArchiveBuilder().fifo("pipe"));
  tar("device", ArchiveBuilder().device("null"));
  tar("file-then-dir", ArchiveBuilder().file("x", "x").dir("x").file("x/y", "y"));
  tar("dir-then-file", ArchiveBuilder().dir("x").file("x/y", "y").file("x", "x"));
  tar("long-name", ArchiveBuilder().file(std::string(200, 'a') + "/" + std::string(200, 'b'), "x"));
  tar("empty-name", ArchiveBuilder().file("", "x").file("/", "y"));
  tar("big", ArchiveBuilder().file("zeros", std::string(64 * 1024, '\0')));
  seed("truncated", "\x00" + honest.tar_gz().substr(0, 60));
  seed("not-gzip", std::string("\x00PK\x03\x04", 5) + "zip bytes");
  seed("empty", std::string("\x01", 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 128 * 1024) return -1;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string archive = (data[0] & 1) ? ArchiveBuilder::gzip(rest) : rest;

  const auto base = pm::fuzz::scratch() / "run";
  stdfs::remove_all(base);
  stdfs::remove_all(kAbsoluteTarget);
  stdfs::create_directories(base / "into");
  stdfs::create_directories(base / "outside");
  const auto sentinel = base / "outside" / "sentinel";
  std::ofstream(sentinel, std::ios::binary) << kSentinel;
  const auto file = pm::fuzz::scratch() / "archive.tar.gz";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << archive;

  // Small caps keep each input fast; free space is what the caps allow.
  pm::refdata::UnpackLimits limits;
  limits.max_total_bytes = 4 << 20;
  limits.size_floor = 1 << 20;
  limits.max_entries = 512;
  limits.free_space = [](const stdfs::path&) { return std::optional<std::uint64_t>(64ull << 20); };
  const auto outcome = pm::refdata::unpack_tar_gz(file, base / "into", limits);

  if (outcome.ok) {
    const auto differs = pm::refdata::verify_unpacked_tree(base / "into", outcome.entries);
    if (differs) pm::fuzz::broken("the answered entries are on disk: " + *differs);
  } else {
    pm::fuzz::require(!outcome.error.empty(), "a failure has a text");
  }
  walk_checks(base / "into");
  outside_checks(base, sentinel);
  stdfs::remove_all(base);
  return 0;
}
