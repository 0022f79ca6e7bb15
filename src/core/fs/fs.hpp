#pragma once
// File-system helpers every subsystem shares: crash-safe rewrites, setting damaged files aside,
// and the check for names that come from outside.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace pm::fs {

namespace stdfs = std::filesystem;

// A failed atomic write: which step failed and on which file (the temporary file, or the target
// for the rename). what() reads "<step> <path>: <system message>".
class AtomicWriteError : public std::system_error {
 public:
  enum class Step { Create, Write, ReadBack, Rename };
  AtomicWriteError(std::error_code code, Step step, stdfs::path path);
  Step step() const { return step_; }
  const stdfs::path& path() const { return path_; }

 private:
  Step step_;
  stdfs::path path_;
};

// Replaces `target` with `bytes` so that a crash at any moment leaves the old or the new content:
// a temporary ".tmp" + six random letters/digits in the same folder, written, fsynced, read back,
// renamed over the target, and the folder fsynced. A target that is a regular file keeps its
// permission bits (a read-only file stays read-only, a private one private); a new file gets
// 0644 less the umask. Throws AtomicWriteError on failure; the temporary file never survives a
// failure (a kill may leave one: sweep_temporary_files removes them).
void write_file_atomically(const stdfs::path& target, std::string_view bytes);

// Removes the temporary files a killed write_file_atomically left in `folder` (regular files
// named ".tmp" + six letters/digits) whose last change is at least `min_age` old. Answers how
// many were removed; a folder that cannot be listed removes nothing.
std::size_t sweep_temporary_files(const stdfs::path& folder,
                                  std::chrono::seconds min_age = std::chrono::seconds(0));

// Whole content of a file; nullopt when it does not exist. Throws std::system_error otherwise.
std::optional<std::string> read_file(const stdfs::path& path);

// Why read_regular_file refused a file that exists.
enum class FileRefusal { NotRegular = 1, TooLarge };
std::error_code make_error_code(FileRefusal refusal);

// Whole content of a regular file of at most `limit` bytes (a link is followed); nullopt when it
// does not exist. Opened without blocking, so a FIFO or a device in its place never stalls the
// caller: anything but a regular file throws std::system_error with FileRefusal::NotRegular
// ("pas un fichier ordinaire"), a longer one FileRefusal::TooLarge ("fichier trop volumineux"),
// a system failure its errno.
std::optional<std::string> read_regular_file(const stdfs::path& path, std::uint64_t limit);

// Moves an unreadable file out of the way before anything replaces it: renamed to
// "<name><suffix>" (".corrupt" by default), or "<name><suffix>.<n>" when that name is taken.
// Answers the new path; throws std::system_error when the rename fails.
stdfs::path set_aside(const stdfs::path& path, std::string_view suffix = ".corrupt");

// A text usable as exactly one folder name on every platform: 1 to 64 bytes of ASCII letters,
// digits, '-' or '_', and not a reserved device name (con, prn, aux, nul, com1-9, lpt1-9).
bool is_safe_path_component(std::string_view text);

// `candidate` resolved (symlinks followed) and checked to stay inside `root`; nullopt otherwise.
std::optional<stdfs::path> resolve_inside(const stdfs::path& root, const stdfs::path& candidate);

// Six random characters from [A-Za-z0-9].
std::string random_suffix(std::size_t length = 6);

}  // namespace pm::fs

template <>
struct std::is_error_code_enum<pm::fs::FileRefusal> : std::true_type {};
