#include "core/fs/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <random>

namespace pm::fs {
namespace {

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  int get() const { return fd_; }
  int release() { int f = fd_; fd_ = -1; return f; }
 private:
  int fd_;
};

void write_all(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("write " + name);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string read_all(int fd, const std::string& name) {
  std::string out;
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("read " + name);
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
  return out;
}

void fsync_folder(const stdfs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // best effort: some file systems refuse to open folders
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string random_suffix(std::size_t length) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 rng{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string out(length, 'x');
  for (auto& c : out) c = alphabet[pick(rng)];
  return out;
}

namespace {

std::string_view step_verb(AtomicWriteError::Step step) {
  switch (step) {
    case AtomicWriteError::Step::Create: return "create";
    case AtomicWriteError::Step::Write: return "write";
    case AtomicWriteError::Step::ReadBack: return "read-back differs for";
    case AtomicWriteError::Step::Rename: return "rename over";
  }
  return "write";
}

[[noreturn]] void throw_step(AtomicWriteError::Step step, const stdfs::path& path, int err = errno) {
  throw AtomicWriteError(std::error_code(err, std::generic_category()), step, path);
}

}  // namespace

AtomicWriteError::AtomicWriteError(std::error_code code, Step step, stdfs::path path)
    : std::system_error(code, std::string(step_verb(step)) + " " + path.string()), step_(step), path_(std::move(path)) {}

void write_file_atomically(const stdfs::path& target, std::string_view bytes) {
  using Step = AtomicWriteError::Step;
  const stdfs::path folder = target.parent_path();
  stdfs::path tmp;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    tmp = folder / (".tmp" + random_suffix());
    raw = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw < 0 && errno != EEXIST) throw_step(Step::Create, tmp);
  }
  if (raw < 0) throw_step(Step::Create, tmp);
  Fd fd(raw);
  try {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
      throw_step(Step::Create, tmp);
    try {
      write_all(fd.get(), bytes, tmp.string());
    } catch (const std::system_error& e) {
      throw AtomicWriteError(e.code(), Step::Write, tmp);
    }
    if (::fsync(fd.get()) != 0) throw_step(Step::Write, tmp);
    if (::lseek(fd.get(), 0, SEEK_SET) < 0) throw_step(Step::Write, tmp);
    std::string back;
    try {
      back = read_all(fd.get(), tmp.string());
    } catch (const std::system_error& e) {
      throw AtomicWriteError(e.code(), Step::Write, tmp);
    }
    if (back != bytes) throw_step(Step::ReadBack, tmp, EIO);
    if (::close(fd.release()) != 0) throw_step(Step::Write, tmp);
    if (::rename(tmp.c_str(), target.c_str()) != 0) throw_step(Step::Rename, target);
  } catch (...) {
    ::unlink(tmp.c_str());
    throw;
  }
  fsync_folder(folder);
}

std::optional<std::string> read_file(const stdfs::path& path) {
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_errno("open " + path.string());
  }
  Fd fd(raw);
  return read_all(fd.get(), path.string());
}

namespace {

class RefusalCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "pm::fs::FileRefusal"; }
  std::string message(int value) const override {
    switch (static_cast<FileRefusal>(value)) {
      case FileRefusal::NotRegular: return "pas un fichier ordinaire";
      case FileRefusal::TooLarge: return "fichier trop volumineux";
    }
    return "fichier refusé";
  }
};

bool is_temporary_name(const std::string& name) {
  if (name.size() != 10 || !name.starts_with(".tmp")) return false;
  return std::all_of(name.begin() + 4, name.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::error_code make_error_code(FileRefusal refusal) {
  static const RefusalCategory category;
  return {static_cast<int>(refusal), category};
}

std::optional<std::string> read_regular_file(const stdfs::path& path, std::uint64_t limit) {
  int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_errno("open " + path.string());
  }
  Fd fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw_errno("stat " + path.string());
  if (!S_ISREG(st.st_mode)) throw std::system_error(FileRefusal::NotRegular, path.string());
  if (static_cast<std::uint64_t>(st.st_size) > limit) throw std::system_error(FileRefusal::TooLarge, path.string());
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buf;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("read " + path.string());
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<std::size_t>(n));
    if (out.size() > limit) throw std::system_error(FileRefusal::TooLarge, path.string());  // grew while read
  }
  return out;
}

std::size_t sweep_temporary_files(const stdfs::path& folder, std::chrono::seconds min_age) {
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = stdfs::file_time_type::clock::now();
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_temporary_name(it->path().filename().string())) continue;
    std::error_code entry_ec;
    if (it->is_symlink(entry_ec) || !it->is_regular_file(entry_ec)) continue;
    const auto changed = stdfs::last_write_time(it->path(), entry_ec);
    if (entry_ec || now - changed < min_age) continue;
    if (stdfs::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

stdfs::path set_aside(const stdfs::path& path, std::string_view suffix) {
  stdfs::path dest = path;
  dest += std::string(suffix);
  for (int n = 1; stdfs::exists(stdfs::symlink_status(dest)); ++n) {
    dest = path;
    dest += std::string(suffix) + "." + std::to_string(n);
  }
  std::error_code ec;
  stdfs::rename(path, dest, ec);
  if (ec) throw std::system_error(ec, "set aside " + path.string());
  return dest;
}

bool is_safe_path_component(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (unsigned char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    return out;
  };
  const std::string l = lower(text);
  if (l == "con" || l == "prn" || l == "aux" || l == "nul") return false;
  if (l.size() == 4 && (l.starts_with("com") || l.starts_with("lpt")) && l[3] >= '1' && l[3] <= '9')
    return false;
  return true;
}

std::optional<stdfs::path> resolve_inside(const stdfs::path& root, const stdfs::path& candidate) {
  std::error_code ec;
  stdfs::path real_root = stdfs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  if (!real_root.has_filename() && real_root.has_parent_path() && real_root != real_root.root_path())
    real_root = real_root.parent_path();
  const stdfs::path full = candidate.is_absolute() ? candidate : root / candidate;
  const stdfs::path real = stdfs::weakly_canonical(full, ec);
  if (ec) return std::nullopt;
  auto [r, c] = std::mismatch(real_root.begin(), real_root.end(), real.begin(), real.end());
  if (r != real_root.end()) return std::nullopt;
  return real;
}

}  // namespace pm::fs
