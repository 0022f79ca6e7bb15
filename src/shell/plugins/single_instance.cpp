/*
 * Makes one process per folder and identifier the running instance and lets later starts hand it
 * their arguments. An exclusive file lock decides who that is; its holder binds a Unix socket and
 * serves it on a thread, while another start connects, sends one JSON line and waits for "ok". The
 * same socket answers the data-root question, which is asked without touching the lock. Both ends
 * compare the peer's user with their own before any data is exchanged. Stopping wakes and joins
 * the thread, removes the socket file and only then releases the lock.
 */
#include "shell/plugins/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/json/value.hpp"
#include "core/log/log.hpp"

namespace pm::shell {
namespace {

// The largest hand-over: any argument list the system can pass to a program (its ARG_MAX,
// every byte possibly escaped six times over in JSON), within a fixed ceiling.
std::size_t max_message() {
  static const std::size_t limit = [] {
    const long arg_max = ::sysconf(_SC_ARG_MAX);
    const std::size_t system = arg_max > 0 ? static_cast<std::size_t>(arg_max) : std::size_t{2} << 20;
    // With an ARG_MAX of 2 MiB, or none reported, the limit is 2097152 * 6 + 65536 = 12648448
    // bytes. A smaller ARG_MAX does not lower it, and the ceiling is 1 GiB.
    return std::min<std::size_t>(std::max<std::size_t>(system, std::size_t{2} << 20) * 6 + 65536, std::size_t{1} << 30);
  }();
  return limit;
}

// Reads errno, so it must be called before anything else can overwrite the failed call's value.
std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Sole owner of a descriptor, closed on destruction; -1 means none. Declaring the moves removes
// the copies, so no descriptor is closed twice.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    // The source is emptied before reset runs, so even a move onto itself keeps the descriptor
    // open.
    reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// The kernel supplies these credentials, not the peer. When they cannot be read the peer counts as
// a stranger.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

void set_timeouts(int fd, std::chrono::milliseconds t) {
  // Seconds and microseconds are split because tv_usec must stay below one million: 2500 ms
  // becomes 2 s and 500000 µs. A time of zero means no time-out at all for these socket options.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(t.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((t.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE would by
    // default end the process. A send may take only part of the data, hence the loop.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first line feed; none on a time-out, an error or an over-long line.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the peer closed before sending a line feed; the partial line is dropped.
    if (n <= 0) return std::nullopt;
    // Only the newly received bytes are searched, so a line of many megabytes is not scanned again
    // for each chunk.
    const std::size_t searched = line.size();
    line.append(buf, static_cast<std::size_t>(n));
    if (auto nl = line.find('\n', searched); nl != std::string::npos) return line.substr(0, nl);
    if (line.size() > max_message()) return std::nullopt;
  }
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // An equal length is refused as well, because the terminating zero needs the last byte.
  if (p.size() >= sizeof addr.sun_path) return Failure{"the instance socket path is too long: " + p};
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

std::string encode(const SecondStart& start) {
  json::Value msg{{"argv", start.argv}, {"cwd", start.cwd}};
  // Arguments may hold bytes that are not UTF-8, on which dump would throw by default; `replace`
  // substitutes them instead. Line feeds inside strings are escaped, so the one appended here is
  // the only one and ends the message.
  return msg.dump(-1, ' ', false, json::Value::error_handler_t::replace) + "\n";
}

// {"probe":"dataRoot"}: a question, not a start.
bool is_data_root_probe(const std::string& line) {
  try {
    auto v = json::Value::parse(line);
    return v.is_object() && v.contains("probe") && v["probe"] == "dataRoot";
  } catch (const std::exception&) {
    return false;
  }
}

// A missing field or a value of the wrong type throws inside and ends up as none, the same as text
// that is not JSON.
std::optional<SecondStart> decode(const std::string& line) {
  try {
    auto v = json::Value::parse(line);
    SecondStart s;
    for (const auto& a : v.at("argv")) s.argv.push_back(a.get<std::string>());
    s.cwd = v.at("cwd").get<std::string>();
    return s;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

namespace {
// The session's runtime folder is used only when it exists and belongs to this user.
bool runtime_folder_usable(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}
}  // namespace

namespace {
// Creates `folder` (0700) when missing and answers it when it is a folder of this user, made
// private; the Failure says why not.
Result<std::filesystem::path> private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  // An error here is ignored because the mkdir below then fails and reports it.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return Failure{errno_text(("cannot create " + folder.string()).c_str())};
  struct stat st{};
  // lstat does not follow links, so a link placed under this name is refused even when it leads to
  // a folder.
  if (::lstat(folder.c_str(), &st) != 0) return Failure{errno_text(("cannot inspect " + folder.string()).c_str())};
  if (!S_ISDIR(st.st_mode)) return Failure{folder.string() + " is not a folder"};
  if (st.st_uid != ::geteuid()) return Failure{folder.string() + " belongs to another user"};
  // Any group or other bit triggers the change: 0755 & 077 is 055, so the folder is set to 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return Failure{errno_text(("cannot restrict " + folder.string()).c_str())};
  return folder;
}
}  // namespace

Result<std::filesystem::path> instance_folder(const std::optional<std::filesystem::path>& override_folder,
                                              const std::optional<std::filesystem::path>& fallback_folder) {
  // A given folder is the only candidate: when it fails, neither the session folder nor the
  // fallback is tried.
  if (override_folder) return private_folder(*override_folder);
  std::string why;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/' && runtime_folder_usable(xdg)) {
    auto folder = private_folder(std::filesystem::path(xdg) / "pellmora");
    if (folder.ok()) return folder;
    why = folder.error();
  } else {
    why = "no usable session runtime folder";
  }
  // Never a predictable name in a shared place such as /tmp, where another user could take it
  // first: a folder inside this user's own data.
  if (!fallback_folder) return Failure{why + ", and no private folder to fall back on"};
  auto folder = private_folder(*fallback_folder);
  // Both reasons are reported, since the first one explains why the fallback was needed.
  if (!folder.ok()) return Failure{why + "; " + folder.error()};
  return folder;
}

// State shared by the owner and the serving thread. The thread holds a plain pointer to it, so it
// must stay alive until the thread has left serve.
struct InstanceServer::Impl {
  std::filesystem::path socket_path;
  std::filesystem::path lock_path;
  UniqueFd lock_fd;
  UniqueFd listen_fd;
  UniqueFd wake_read, wake_write;
  std::chrono::milliseconds io_timeout;
  Callback callback;
  std::function<std::optional<std::string>()> data_root;
  std::thread thread;
  std::atomic<bool> stopped{false};

  void serve() {
    for (;;) {
      // The wait has no time limit; the pipe's read end is watched beside the socket so that stop
      // can end it.
      pollfd fds[2] = {{listen_fd.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Checked before the socket, so a stop wins over a connection that is already waiting.
      if (fds[1].revents) return;
      if (!(fds[0].revents & POLLIN)) continue;
      UniqueFd conn(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!conn) continue;
      if (!peer_is_us(conn.get())) {
        log::warn("app_lib", "⚠️ Connexion d'un autre utilisateur refusée sur {}", socket_path.string());
        continue;
      }
      // Connections are served one after another on this thread; the time-outs keep a silent peer
      // from blocking the next ones for good.
      set_timeouts(conn.get(), io_timeout);
      auto line = read_line(conn.get());
      // The question is tried first because it has no argv and would fail to decode as a start.
      if (line && is_data_root_probe(*line)) {
        const auto root = data_root ? data_root() : std::nullopt;
        json::Value reply{{"dataRoot", root ? json::Value(*root) : json::Value(nullptr)}};
        write_all(conn.get(), reply.dump(-1, ' ', false, json::Value::error_handler_t::replace) + "\n");
        continue;
      }
      auto start = line ? decode(*line) : std::nullopt;
      // Nothing is answered to an unreadable line; the sender sees the connection close without an
      // "ok".
      if (!start) continue;
      // The acknowledgement goes out before the callback, so the second process can end without
      // waiting for whatever the callback does. The callback runs on this thread, and no further
      // connection is accepted until it returns.
      write_all(conn.get(), "ok\n");
      conn.reset();
      if (callback) callback(std::move(*start));
    }
  }
};

InstanceServer::InstanceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceServer::~InstanceServer() { stop(); }
const std::filesystem::path& InstanceServer::socket_path() const { return impl_->socket_path; }

void InstanceServer::stop() {
  // The exchange lets only the first call through, so the destructor does nothing after an
  // explicit stop.
  if (!impl_ || impl_->stopped.exchange(true)) return;
  if (impl_->wake_write) {
    const char c = 1;
    (void)!::write(impl_->wake_write.get(), &c, 1);
  }
  // Joined before the listening descriptor is closed; otherwise the thread could poll a number
  // that has since been reused for another file.
  if (impl_->thread.joinable()) {
    if (impl_->thread.get_id() == std::this_thread::get_id()) impl_->thread.detach();
    else impl_->thread.join();
  }
  ::unlink(impl_->socket_path.c_str());
  // The socket file is already gone while the lock is still held. In the other order a new
  // instance could take the lock and bind, and its fresh socket file would be the one removed.
  impl_->listen_fd.reset();
  impl_->lock_fd.reset();  // releases the lock
}

// Three outcomes: a claim with a server when this process is now the running instance, an empty
// claim when the start was handed over, a Failure when neither worked.
Result<InstanceClaim> claim_instance(const InstanceOptions& options, const SecondStart& own,
                                     InstanceServer::Callback on_second_start) {
  auto folder = instance_folder(options.folder, options.fallback_folder);
  if (!folder.ok()) return Failure{folder.error()};
  const auto socket_path = folder.value() / (options.identifier + ".sock");
  const auto lock_path = folder.value() / (options.identifier + ".lock");
  auto addr = socket_address(socket_path);
  if (!addr.ok()) return Failure{addr.error()};

  // A flock belongs to the open file, so a child that inherited the descriptor would keep the lock
  // after this process ended; O_CLOEXEC prevents that. The lock file is left in place on stop:
  // were it deleted, two processes could hold locks on different files of the same name.
  UniqueFd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_fd) return Failure{errno_text(("cannot open " + lock_path.string()).c_str())};

  // Must run with the lock held, since it deletes the existing socket file. It moves the lock and
  // the callback away, so it can run only once; both callers return its result at once.
  auto become_running_instance = [&]() -> Result<InstanceClaim> {
    auto impl = std::make_unique<InstanceServer::Impl>();
    impl->socket_path = socket_path;
    impl->lock_path = lock_path;
    impl->io_timeout = options.io_timeout;
    impl->callback = std::move(on_second_start);
    impl->data_root = options.data_root;
    ::unlink(socket_path.c_str());  // left by an instance that did not end cleanly
    impl->listen_fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!impl->listen_fd) return Failure{errno_text("cannot create the instance socket")};
    if (::bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) != 0)
      return Failure{errno_text(("cannot bind " + socket_path.string()).c_str())};
    ::chmod(socket_path.c_str(), 0600);
    if (::listen(impl->listen_fd.get(), 8) != 0) return Failure{errno_text("cannot listen on the instance socket")};
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Failure{errno_text("cannot create a pipe")};
    impl->wake_read = UniqueFd(pipe_fds[0]);
    impl->wake_write = UniqueFd(pipe_fds[1]);
    impl->lock_fd = std::move(lock_fd);
    // Moving the unique_ptr into the server does not move the Impl, so this pointer stays valid.
    auto* raw = impl.get();
    impl->thread = std::thread([raw] { raw->serve(); });
    return InstanceClaim{std::make_unique<InstanceServer>(std::move(impl))};
  };
  if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) return become_running_instance();
  // EWOULDBLOCK is the one error that means another process holds the lock; others are real
  // failures.
  if (errno != EWOULDBLOCK) return Failure{errno_text(("cannot lock " + lock_path.string()).c_str())};

  // Another instance runs: hand the start over. It may still be starting, so keep trying a little.
  const auto deadline = std::chrono::steady_clock::now() + options.connect_patience;
  std::string last_error;
  for (;;) {
    // Each attempt takes a new socket, closed at the end of the round.
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return Failure{errno_text("cannot create a socket")};
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) == 0) {
      // Not retried: waiting would not change whose socket it is.
      if (!peer_is_us(fd.get())) return Failure{"the running instance belongs to another user"};
      set_timeouts(fd.get(), options.io_timeout);
      if (write_all(fd.get(), encode(own))) {
        auto reply = read_line(fd.get());
        if (reply && *reply == "ok") return InstanceClaim{};
      }
      last_error = "the running instance did not acknowledge the start";
    } else {
      // The text is made before the flock below can change errno.
      last_error = errno_text(("cannot reach " + socket_path.string()).c_str());
      // The running instance may have ended meanwhile.
      if (::flock(lock_fd.get(), LOCK_EX | LOCK_NB) == 0) return become_running_instance();
    }
    // Tested after the attempt, so at least one is made even with a patience of zero.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Failure{"an instance is already running but cannot be reached: " + last_error};
}

namespace {

// Every folder a running instance may have chosen, whatever this process's own environment: the
// session's runtime folder as the environment names it, the one the system gives the user when
// the environment does not (cron, su, sudo), and the fallback inside the data root.
std::vector<std::filesystem::path> probe_folders(const InstanceOptions& options) {
  if (options.folder) return {*options.folder};
  std::vector<std::filesystem::path> out;
  auto add = [&out](std::filesystem::path p) {
    // With XDG_RUNTIME_DIR set to /run/user/1000 and user id 1000, the environment and the system
    // name the same folder, which is then asked once. The order of adding is kept.
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') add(std::filesystem::path(xdg) / "pellmora");
  add(std::filesystem::path("/run/user") / std::to_string(::getuid()) / "pellmora");
  if (options.fallback_folder) add(*options.fallback_folder);
  return out;
}

// The data root answered on the socket in `folder` (never created here: a probe leaves no trace).
std::optional<std::filesystem::path> probe_data_root(const std::filesystem::path& folder, const InstanceOptions& options) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  auto addr = socket_address(folder / (options.identifier + ".sock"));
  if (!addr.ok()) return std::nullopt;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  // One attempt only, unlike a start: a socket file nobody listens on counts as no instance.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr.value()), sizeof(sockaddr_un)) != 0) return std::nullopt;
  if (!peer_is_us(fd.get())) return std::nullopt;
  set_timeouts(fd.get(), options.io_timeout);
  if (!write_all(fd.get(), "{\"probe\":\"dataRoot\"}\n")) return std::nullopt;
  auto reply = read_line(fd.get());
  if (!reply) return std::nullopt;
  try {
    auto v = json::Value::parse(*reply);
    // An instance without a known data root answers null, which is no string and so gives none.
    if (v.is_object() && v.contains("dataRoot") && v["dataRoot"].is_string())
      return std::filesystem::path(v["dataRoot"].get<std::string>());
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

}  // namespace

// Roots come in the order of the probed folders; a folder without an answer adds nothing, so an
// empty list means no instance gave a root.
std::vector<std::filesystem::path> running_instance_data_roots(const InstanceOptions& options) {
  std::vector<std::filesystem::path> out;
  for (const auto& folder : probe_folders(options))
    if (auto root = probe_data_root(folder, options)) out.push_back(std::move(*root));
  return out;
}

std::optional<std::filesystem::path> running_instance_data_root(const InstanceOptions& options) {
  auto roots = running_instance_data_roots(options);
  if (roots.empty()) return std::nullopt;
  // When several instances answer, the earliest folder in the probing order wins.
  return roots.front();
}

}  // namespace pm::shell
