#pragma once
// Reading and removing files below a trusted folder when the rest of the path comes from outside
// (a path stored in a database, say). Every step works beneath a directory descriptor of the
// trusted folder: no symbolic link is ever followed, ".." never climbs out, and a removal
// unlinks links themselves rather than what they point at.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace pm::fs {

// The system calls of the helpers below, replaceable by tests (CI runs as root, so failures such
// as EIO or EBUSY are injected here rather than through permission bits). Each behaves like the
// system call of the same name: -1 with errno set on failure.
struct BeneathOps {
  // Opens `relative` beneath `dirfd` with `flags`, refusing any symbolic link on the way and any
  // ".." component (ELOOP / EXDEV). openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the
  // kernel has it, else openat component by component with O_NOFOLLOW.
  std::function<int(int dirfd, const char* relative, int flags)> open_beneath;
  std::function<ssize_t(int fd, void* buffer, std::size_t size, off_t offset)> pread;
  std::function<int(int dirfd, const char* name, int flags)> unlinkat;

  // The real system calls.
  static const BeneathOps& system();
  // As system(), with the component-by-component walk even where openat2 exists.
  static const BeneathOps& without_openat2();
};

// The outcome of a file read beneath a folder.
struct BeneathRead {
  enum class Status {
    Ok,          // `bytes` holds the file (or its last `cap` bytes)
    Absent,      // the file or a folder on the way does not exist
    Refused,     // a link on the way, a ".." component, or not a regular file
    Error,       // any other failure; `error` holds the system's reason
  };
  Status status = Status::Absent;
  std::string bytes;
  bool truncated = false;  // the file is larger than `cap`: `bytes` are its last `cap` bytes
  std::string error;
};

// Reads `relative` beneath `root`: regular files only, at most its last `cap` bytes.
BeneathRead read_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                              std::size_t cap, const BeneathOps& ops = BeneathOps::system());

// Whether `relative` names a folder beneath `root` reached without any link.
bool is_folder_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                       const BeneathOps& ops = BeneathOps::system());

// The outcome of a removal beneath a folder.
struct BeneathRemoval {
  enum class Status { Removed, Absent, Refused, Error };
  Status status = Status::Absent;
  std::string error;  // Error: the system's reason ("<step> <name>: <message>")
};

// Removes the folder `relative` beneath `root` with everything in it. Links inside are unlinked,
// never followed; the folder itself must be reached without a link and be a folder (Refused
// otherwise). Entries that vanish meanwhile are not an error.
BeneathRemoval remove_tree_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                   const BeneathOps& ops = BeneathOps::system());

// Where a path below `root` leads once every symbolic link on it is followed, each link resolved
// against what is on disk now: Inside (below root, or root itself), Outside (an absolute link, or
// ".." above root at any point). Components that do not exist yet are taken as written, so a
// path that would escape once they are created is Outside as well. Links nested more than 40
// deep count as Inside (the system refuses to follow them).
enum class LinkResolution { Inside, Outside };
LinkResolution resolve_beneath(const std::filesystem::path& root, const std::string& relative);

}  // namespace pm::fs
