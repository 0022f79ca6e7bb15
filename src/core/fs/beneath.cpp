/*
 * Reads, tests and removes files below a root folder without following a symbolic link on the way
 * down. Paths are opened relative to a descriptor of the root, through openat2 where the kernel
 * has it and component by component otherwise; both report a link or an escape with the same error
 * codes, which the public functions turn into statuses. The system calls go through a BeneathOps
 * table, so a caller chooses the way of opening. resolve_beneath stands apart: it opens nothing
 * but the root and follows links by their text, to tell whether a path ends up inside. Descriptors
 * are owned by a small move-only class and closed on every return, while errno has to be read
 * before another call can change it.
 */
#include "core/fs/beneath.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pm::fs {
namespace {

// Sole owner of a descriptor; -1 means none. Copying is forbidden because two owners would close
// the same number twice, the second time perhaps after it was given to another file.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd& operator=(Fd&& o) noexcept {
    // The old descriptor is swapped into `o` and closed when `o` dies, so no close is needed here.
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The components of a relative path; false for an absolute path or a "", "." or ".." component.
bool plain_components(const std::string& relative, std::vector<std::string>& out) {
  if (relative.empty() || relative.front() == '/') return false;
  std::size_t at = 0;
  // `<=` lets a trailing slash be seen: for "a/" the second turn starts at 2, the size, finds an
  // empty component and refuses the path.
  while (at <= relative.size()) {
    const std::size_t slash = relative.find('/', at);
    const std::string part = relative.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") return false;
    out.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return true;
}

// openat component by component: folders on the way with O_DIRECTORY | O_NOFOLLOW, the last one
// with the caller's flags and O_NOFOLLOW, so a link anywhere fails with ELOOP.
int open_by_components(int dirfd, const char* relative, int flags) {
  std::vector<std::string> parts;
  if (!plain_components(relative, parts)) {
    // EXDEV is what openat2 gives for a path that leaves its start folder, so callers see one code
    // for both and class it as refused.
    errno = EXDEV;
    return -1;
  }
  // A duplicate, because `current` closes what it holds as the walk moves on, and dirfd still
  // belongs to the caller.
  Fd current(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
  if (!current.ok()) return -1;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      // O_DIRECTORY answers ENOTDIR for a link; tell it as the link it is, as openat2 does.
      struct stat st {};
      // The second look is needed to tell a link from a plain file in the way: the link becomes
      // ELOOP, refused, while the file keeps ENOTDIR, which counts as absent when reading.
      if (errno == ENOTDIR && ::fstatat(current.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(st.st_mode))
        errno = ELOOP;
      return -1;
    }
    // After the swap `next` holds the parent's descriptor and closes it at the end of this turn,
    // so a deep path does not pile up open folders.
    current = std::move(next);
  }
  return ::openat(current.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

int open_with_openat2(int dirfd, const char* relative, int flags) {
  std::vector<std::string> parts;
  // openat2 would accept "a/../b", which stays beneath. Testing the names first keeps both ways of
  // opening to the same set of paths.
  if (!plain_components(relative, parts)) {
    errno = EXDEV;
    return -1;
  }
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dirfd, relative, &how, sizeof how);
  // ENOSYS means that the kernel has no openat2; the walk then does the same work. Other failures
  // are answered as they are.
  if (fd < 0 && errno == ENOSYS) return open_by_components(dirfd, relative, flags);
  return static_cast<int>(fd);
}

std::string reason(int error) { return std::strerror(error); }

BeneathOps make_ops(bool openat2) {
  BeneathOps ops;
  ops.open_beneath = openat2 ? open_with_openat2 : open_by_components;
  ops.pread = [](int fd, void* buffer, std::size_t size, off_t offset) { return ::pread(fd, buffer, size, offset); };
  ops.unlinkat = [](int dirfd, const char* name, int flags) { return ::unlinkat(dirfd, name, flags); };
  return ops;
}

// ENOTDIR counts as absent because a path through a plain file names nothing. remove_tree_beneath
// judges that code differently.
bool absent(int error) { return error == ENOENT || error == ENOTDIR; }
bool refused(int error) { return error == ELOOP || error == EXDEV; }

Fd open_root(const std::filesystem::path& root) {
  // No O_NOFOLLOW here: the root itself may be a link. The ban on links starts below it.
  return Fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Empties the folder open as `dir`; the first failure other than a vanished entry is answered.
std::string remove_contents(int dir, const BeneathOps& ops) {
  // The names are gathered first and removed afterwards, since removing entries while readdir is
  // still walking the folder may change what it returns.
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  {
    // closedir closes the descriptor it was given, while `dir` is still needed for the removals,
    // so the listing takes a duplicate.
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return "dup: " + reason(errno);
    DIR* listing = ::fdopendir(copy);
    if (!listing) {
      const int e = errno;
      ::close(copy);
      return "fdopendir: " + reason(e);
    }
    for (;;) {
      // readdir returns null both at the end and on an error. Only errno tells them apart, so it
      // is cleared before each call.
      errno = 0;
      dirent* e = ::readdir(listing);
      if (!e) break;
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool folder = e->d_type == DT_DIR;
      // Some file systems do not give the type in the listing. The link itself is examined, not
      // its target, so a link to a folder is not taken for a folder.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) folder = S_ISDIR(st.st_mode);
      }
      entries.emplace_back(name, folder);
    }
    const int e = errno;
    ::closedir(listing);
    if (e != 0) return "readdir: " + reason(e);
  }
  for (const auto& [name, folder] : entries) {
    if (folder) {
      // Opened again by name with links refused: an entry replaced by a link since the listing
      // fails here instead of leading the removal elsewhere.
      Fd child(ops.open_beneath(dir, name.c_str(), O_RDONLY | O_DIRECTORY));
      if (!child.ok()) {
        const int e = errno;
        if (e == ENOENT) continue;
        return "open " + name + ": " + reason(e);
      }
      // Depth first, because a folder must be empty before AT_REMOVEDIR accepts it. One descriptor
      // stays open for each level.
      if (auto failed = remove_contents(child.get(), ops); !failed.empty()) return failed;
    }
    // For a link the flag is 0, so the link itself goes and its target is untouched. An entry that
    // has vanished meanwhile counts as removed.
    if (ops.unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0) != 0) {
      const int e = errno;
      if (e != ENOENT) return "unlinkat " + name + ": " + reason(e);
    }
  }
  return {};
}

}  // namespace

const BeneathOps& BeneathOps::system() {
  static const BeneathOps ops = make_ops(true);
  return ops;
}

const BeneathOps& BeneathOps::without_openat2() {
  static const BeneathOps ops = make_ops(false);
  return ops;
}

// Answers at most the last `cap` bytes of a regular file. The bytes are meaningful with status Ok;
// a failed read clears what had been gathered.
BeneathRead read_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                              std::size_t cap, const BeneathOps& ops) {
  BeneathRead out;
  auto failed = [&](int error) {
    out.status = absent(error) ? BeneathRead::Status::Absent
                 : refused(error) ? BeneathRead::Status::Refused
                                  : BeneathRead::Status::Error;
    if (out.status == BeneathRead::Status::Error) out.error = reason(error);
    return out;
  };
  Fd dir = open_root(root);
  if (!dir.ok()) return failed(errno);
  // Non-blocking, so a pipe or a device never holds the caller; such files are refused below.
  Fd file(ops.open_beneath(dir.get(), relative.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!file.ok()) return failed(errno);
  struct stat st {};
  // Looks at the open descriptor and not the name, so the file tested is the very one read below.
  if (::fstat(file.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) {
    out.status = BeneathRead::Status::Refused;
    return out;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  // Keeps the end of the file: 100 bytes with a cap of 30 give offset 70, `truncated` set and the
  // last 30 bytes. A file of exactly 30 is read whole.
  off_t offset = size > cap ? static_cast<off_t>(size - cap) : 0;
  out.truncated = offset > 0;
  out.bytes.resize(std::min(size, cap));
  std::size_t done = 0;
  while (done < out.bytes.size()) {
    const ssize_t n = ops.pread(file.get(), out.bytes.data() + done, out.bytes.size() - done, offset);
    if (n < 0) {
      // A signal interrupted the read before any byte came; the same range is asked for again.
      if (errno == EINTR) continue;
      out.bytes.clear();
      return failed(errno);
    }
    if (n == 0) break;  // the file shrank meanwhile
    done += static_cast<std::size_t>(n);
    offset += n;
  }
  // Cuts off the unfilled part of the buffer when the file turned out shorter than its size said.
  out.bytes.resize(done);
  out.status = BeneathRead::Status::Ok;
  return out;
}

bool is_folder_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                       const BeneathOps& ops) {
  Fd dir = open_root(root);
  if (!dir.ok()) return false;
  Fd folder(ops.open_beneath(dir.get(), relative.c_str(), O_RDONLY | O_DIRECTORY));
  // A plain yes or no: absent, refused and failed all give false.
  return folder.ok();
}

// Removes the folder and all below it, in two steps: contents through the folder's own descriptor,
// then the folder by name in its parent. A failure midway leaves what was already removed gone.
BeneathRemoval remove_tree_beneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                                   const BeneathOps& ops) {
  BeneathRemoval out;
  // Only a folder that is not there is "already gone"; a file or a link in its place is refused.
  auto failed = [&](const std::string& step, int error) {
    out.status = error == ENOENT ? BeneathRemoval::Status::Absent
                 : error == ENOTDIR ? BeneathRemoval::Status::Refused
                 : refused(error) ? BeneathRemoval::Status::Refused
                                  : BeneathRemoval::Status::Error;
    if (out.status == BeneathRemoval::Status::Error) out.error = step + ": " + reason(error);
    return out;
  };
  const std::string name = relative.filename().string();
  const std::filesystem::path parent = relative.parent_path();
  std::vector<std::string> parts;
  // Checked before anything is opened, so "", "a/.." or an absolute path comes back as refused and
  // neither the root nor a parent can be the target.
  if (!plain_components(relative.string(), parts)) return failed("path", EXDEV);
  Fd dir = open_root(root);
  if (const int e = errno; !dir.ok()) return failed("open " + root.string(), e);
  // The parent stays open for the final unlinkat, which takes a single name. For a folder directly
  // below root the parent is root, hence the duplicate.
  Fd above(parent.empty() ? ::fcntl(dir.get(), F_DUPFD_CLOEXEC, 0)
                          : ops.open_beneath(dir.get(), parent.c_str(), O_RDONLY | O_DIRECTORY));
  if (const int e = errno; !above.ok()) return failed("open " + parent.string(), e);
  Fd folder(ops.open_beneath(above.get(), name.c_str(), O_RDONLY | O_DIRECTORY));
  if (const int e = errno; !folder.ok()) return failed("open " + name, e);
  if (auto error = remove_contents(folder.get(), ops); !error.empty()) {
    out.status = BeneathRemoval::Status::Error;
    out.error = error;
    return out;
  }
  // ENOENT here means that someone else removed the emptied folder first; the aim is reached and
  // the answer is Removed.
  if (ops.unlinkat(above.get(), name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    const int e = errno;
    return failed("unlinkat " + name, e);
  }
  out.status = BeneathRemoval::Status::Removed;
  return out;
}

// Walks the path as text, one component at a time, replacing each link with its target. The path
// need not exist.
LinkResolution resolve_beneath(const std::filesystem::path& root, const std::string& relative) {
  constexpr int kMaxLinks = 40;
  Fd dir = open_root(root);
  if (!dir.ok()) return LinkResolution::Outside;
  // `pending` holds the components still to walk, the next one last.
  std::vector<std::string> pending;
  const auto push_front = [&](const std::string& text) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= text.size()) {
      const std::size_t slash = text.find('/', at);
      parts.push_back(text.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    // Pushed in reverse because the walk takes from the back: "a/b" is stored as b, a. Empty and
    // "." components are dropped, but ".." stays for the loop to judge.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
      if (!it->empty() && *it != ".") pending.push_back(*it);
  };
  if (!relative.empty() && relative.front() == '/') return LinkResolution::Outside;
  push_front(relative);
  std::vector<std::string> at;  // real folders below root, never a link
  bool missing = false;         // a component did not exist: the rest is taken as written
  int links = 0;
  while (!pending.empty()) {
    const std::string part = pending.back();
    pending.pop_back();
    if (part == "..") {
      // A step up from root itself leaves it: "a/../../x" enters a, returns to root, then fails on
      // the second "..".
      if (at.empty()) return LinkResolution::Outside;
      at.pop_back();
      continue;
    }
    std::string here;
    for (const auto& p : at) here += p + "/";
    here += part;
    struct stat st {};
    if (!missing && ::fstatat(dir.get(), here.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return LinkResolution::Inside;
      std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
      const ssize_t n = ::readlinkat(dir.get(), here.c_str(), target.data(), target.size());
      if (n < 0) return LinkResolution::Outside;
      target.resize(static_cast<std::size_t>(n));
      if (!target.empty() && target.front() == '/') return LinkResolution::Outside;
      // The link is not added to `at`, so its target is read from the folder that holds it. With
      // a/l pointing to "../b", the path "a/l/x" goes up from a, enters b and ends at b/x, inside.
      push_front(target);
      continue;
    }
    // Once one component cannot be examined, those after it are not looked up either; ".." among
    // them is still counted against root.
    if (!missing && ::fstatat(dir.get(), here.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) missing = true;
    at.push_back(part);
  }
  return LinkResolution::Inside;
}

}  // namespace pm::fs
