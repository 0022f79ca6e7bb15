/*
 * Provides the file-system and locking steps that component installs are built from: turning a
 * manifest row into a folder, writing and reading the installed marker, checking download hosts,
 * removing paths with retries, and claiming folders with flock. The two lock classes own nothing
 * but descriptors, so a lock lasts as long as its object and closing the descriptor releases it.
 * Failures come back as results, error codes or empty optionals.
 */
#include "refdata/components.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "core/net/http_client.hpp"

namespace pm::refdata {

namespace {

constexpr std::string_view kLogTarget = "app_lib::components";

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter keeps bytes above 0x7f from reaching tolower as negative values,
  // which is undefined behaviour.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Unicode white space at either end (the ASCII set, NEL, NBSP and the general punctuation spaces).
bool is_space_at(std::string_view s, std::size_t i, std::size_t& length) {
  static constexpr std::string_view kWide[] = {"\xc2\x85", "\xc2\xa0", "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81",
                                               "\xe2\x80\x82", "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85",
                                               "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89",
                                               "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf",
                                               "\xe2\x81\x9f", "\xe3\x80\x80"};
  // `i` must be below s.size(). The substr further down is cut at the end of the text, so a
  // truncated sequence just fails to match.
  const char c = s[i];
  if (c == ' ' || (c >= '\t' && c <= '\r')) {
    length = 1;
    return true;
  }
  for (auto w : kWide)
    if (s.substr(i, w.size()) == w) {
      length = w.size();
      return true;
    }
  return false;
}

std::string trim_unicode(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty() && is_space_at(s, 0, n)) s.remove_prefix(n);
  bool trimmed = true;
  while (!s.empty() && trimmed) {
    trimmed = false;
    // Going backwards, the start of the last character is unknown, so suffixes of one to three
    // bytes, the longest in the table, are tried. The space found must fill the suffix exactly: in
    // "a b" the suffix " b" starts with a space of length 1, not 2, so it stays.
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
      if (is_space_at(s, s.size() - len, n) && n == len) {
        s.remove_suffix(len);
        trimmed = true;
        break;
      }
    }
  }
  return std::string(s);
}

// Opens `path` (a folder, or a lock file created when missing) and flocks it; -1 with errno.
int open_locked(const stdfs::path& path, bool folder, int operation) {
  // A flock belongs to the open file description, so a child program that inherited the descriptor
  // would keep the lock alive; O_CLOEXEC prevents that. O_NOFOLLOW refuses a link as the last path
  // component.
  const int fd = folder ? ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)
                        : ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  int rc;
  do rc = ::flock(fd, operation);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // close may overwrite errno, and the callers read it to choose their answer.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

// Both names become path components, so if either is refused no path is built at all.
Result<stdfs::path> component_dir(const stdfs::path& data_root, const ComponentEntry& entry) {
  if (!fs::is_safe_path_component(entry.key) || !fs::is_safe_path_component(entry.target))
    return fail(std::string(kFolderRefused));
  return data_root / "components" / entry.key / entry.target;
}

Result<void> write_installed_marker(const stdfs::path& folder, std::string_view token) {
  try {
    fs::write_file_atomically(folder / kMarkerName, token);
    return {};
  } catch (const std::system_error& e) {
    return fail(fmt::format("Écriture marker .installed : {}", e.code().message()));
  }
}

std::optional<std::string> read_marker(const stdfs::path& folder) {
  std::error_code ec;
  const auto marker = folder / kMarkerName;
  if (!stdfs::is_regular_file(marker, ec)) return std::nullopt;
  try {
    auto text = fs::read_file(marker);
    if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
    // Trimming lets a marker that ends in a newline match its token: "abc\n" reads as "abc".
    return trim_unicode(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool installed_marker_matches(const stdfs::path& folder, std::string_view expected) {
  const auto text = read_marker(folder);
  return text && *text == expected;
}

bool is_allowed_component_host(std::string_view scheme, std::string_view host) {
  if (scheme != "https" || host.empty()) return false;
  const std::string lowered = lower_ascii(host);
  // Whole names are compared, so a subdomain of a listed host does not pass on the strength of its
  // parent.
  return std::find(std::begin(kAllowedComponentHosts), std::end(kAllowedComponentHosts), lowered) !=
         std::end(kAllowedComponentHosts);
}

bool is_allowed_component_url(std::string_view url) {
  const auto parts = http::parse_url(url);
  return parts && is_allowed_component_host(parts->scheme, parts->host);
}

std::error_code remove_folder(const stdfs::path& path) {
  std::error_code ec;
  const auto status = stdfs::symlink_status(path, ec);
  // A missing path also ends here with an error code; retry_remove_path then looks for itself and
  // counts it as removed.
  if (ec) return ec;
  if (stdfs::is_symlink(status) || !stdfs::is_directory(status)) {
    stdfs::remove(path, ec);
    return ec;
  }
  stdfs::remove_all(path, ec);  // never follows links below the folder
  return ec;
}

std::error_code remove_one_file(const stdfs::path& path) {
  std::error_code ec;
  // remove answers false without an error for a missing file; that case is turned into an error so
  // that success means something was deleted.
  if (!stdfs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec;
}

Result<void> retry_remove_path(const stdfs::path& path, const Remover& remover, time::Clock& clock,
                               const time::Timings& timings) {
  constexpr int kAttempts = 6;
  auto pause = timings.component_remove_pause;
  for (int attempt = 1;; ++attempt) {
    const std::error_code ec = remover(path);
    if (!ec) {
      if (attempt >= 2) log::info(kLogTarget, "✅ Nettoyage de {} OK après {} tentatives", path.string(), attempt);
      return {};
    }
    std::error_code query;
    (void)stdfs::symlink_status(path, query);
    if (query || !stdfs::exists(stdfs::symlink_status(path, query))) return {};
    // The sixth failure returns before sleeping, so there are at most five pauses: from 200 ms
    // they are 200, 400, 800, 1600 and 3200, 6.2 seconds in all.
    if (attempt == kAttempts) return fail(ec.message());
    clock.sleep_for(pause);
    pause *= 2;
  }
}

Result<InstallSlot> InstallSlot::claim(const stdfs::path& key_folder, std::string_view key, std::string_view target) {
  std::error_code ec;
  stdfs::create_directories(key_folder, ec);
  if (ec) return fail(fmt::format("Création dossier parent : {}", ec.message()));
  // Shared, waiting: only the start-up sweep takes the folder exclusively, and only briefly.
  const int folder = open_locked(key_folder, true, LOCK_SH);
  if (folder < 0) return fail(fmt::format("Verrou d'installation {} : {}", key_folder.string(), std::strerror(errno)));
  // The lock file stays on disk after the install; only the flock on it counts. Deleting it would
  // let one process hold the old file while another locks a new one under the same name.
  const int slot = open_locked(key_folder / (std::string(target) + ".lock"), false, LOCK_EX | LOCK_NB);
  if (slot < 0) {
    const int e = errno;
    ::close(folder);
    if (e == EWOULDBLOCK) return fail(fmt::format("Installation de {} déjà en cours", key));
    return fail(fmt::format("Verrou d'installation {} : {}", key_folder.string(), std::strerror(e)));
  }
  return InstallSlot(folder, slot);
}

// The source must give up both descriptors, otherwise its destructor would close them and drop the
// locks the new object relies on.
InstallSlot::InstallSlot(InstallSlot&& other) noexcept : folder_fd_(other.folder_fd_), target_fd_(other.target_fd_) {
  other.folder_fd_ = other.target_fd_ = -1;
}

InstallSlot::~InstallSlot() {
  // The target goes first, so the shared hold on the folder covers the whole time the target is
  // locked.
  if (target_fd_ >= 0) ::close(target_fd_);
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

std::optional<FolderSweepLock> FolderSweepLock::try_take(const stdfs::path& key_folder) {
  const int fd = open_locked(key_folder, true, LOCK_EX | LOCK_NB);
  // A key folder that is missing or cannot be opened gives none, just like one that is held.
  if (fd < 0) return std::nullopt;
  return FolderSweepLock(fd);
}

FolderSweepLock::~FolderSweepLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace pm::refdata
