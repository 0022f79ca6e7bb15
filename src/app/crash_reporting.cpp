/*
 * Turns the first fatal signal or uncaught exception of the process into an error-tracking event,
 * leaving the slow work to a forked process. start_crash_reporting forks run_reporter, then fills
 * the globals the handlers read and installs on_fatal_signal and on_terminate. Both handlers claim
 * the report, fill a CrashRecord and pass it to deliver; the reporter receives it, builds the JSON
 * with event_of and posts it through send_event. Dropping the guard undoes the installation and
 * reaps the reporter. Non-fatal messages bypass the socket: a detached thread of the application
 * takes them straight to send_event.
 */
#include "app/crash_reporting.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>
#include <thread>

#include "app/identity.hpp"
#include "core/json/write.hpp"
#include "core/text/utf8.hpp"
#include "dofus/profile_store.hpp"
#include "core/net/http_client.hpp"

namespace pm::app {

namespace {

// ---- what a crashing thread hands to the reporter ----

constexpr std::uint32_t kRecordMagic = 0x504d4352;  // "PMCR"
// backtrace() keeps the innermost calls when the stack is deeper, so a runaway recursion loses its
// outer callers, not the crash site.
constexpr int kMaxFrames = 64;
enum RecordKind : std::uint32_t { kSignal = 1, kException = 2 };

// Fixed-size and free of pointers, so it can be filled on the crashing stack without allocating
// and read back byte for byte by the forked reporter, which has the same layout. A new field must
// be a plain value too and fit the size asserted below.
struct CrashRecord {
  std::uint32_t magic;
  std::uint32_t kind;
  std::int32_t signo;
  std::int32_t code;
  std::uint64_t fault_address;
  std::int32_t sender_pid;  // a signal sent by a process (kill, sigqueue, tgkill): who sent it
  std::int32_t sender_uid;
  // For a signal, 1 means the two sender fields are filled and fault_address is 0; 0 means the
  // reverse.
  std::int32_t sent;
  std::int32_t tid;
  std::int32_t pid;
  std::int64_t seconds;
  std::int64_t nanoseconds;
  char thread_name[16];
  std::uint32_t frame_count;
  std::uint64_t frames[kMaxFrames];
  char type[256];
  char message[2048];
};
// Records travel as single messages of a SOCK_SEQPACKET pair: whole or not at all.
static_assert(sizeof(CrashRecord) <= 16 * 1024);

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Process-wide state the handlers read; set before they are installed.
std::atomic<bool> g_installed{false};
int g_channel_fd = -1;  // our end of the socket pair to the reporter
pid_t g_pid = 0;
int g_delivery_wait_ms = 0;
// Thread that has claimed the report, 0 when none. claim_report moves it away from 0 once, and
// only starting or dropping a guard clears it.
std::atomic<pid_t> g_reporting_tid{0};
// Indexed by signal number, hence NSIG entries although only those in kFatalSignals are filled.
struct sigaction g_previous[NSIG];
std::terminate_handler g_previous_terminate = nullptr;

// ---- async-signal-safe helpers ----

pid_t current_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Cuts at size - 1 bytes and ends with a zero: a 300-byte type name keeps its first 255 bytes in
// type[256]. A null text gives an empty string; size must be at least 1.
void copy_text(char* out, std::size_t size, const char* text) {
  std::size_t i = 0;
  if (text)
    for (; i + 1 < size && text[i]; ++i) out[i] = text[i];
  out[i] = '\0';
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1'000'000L};
  // nanosleep writes the time left back into ts, so an interrupted sleep resumes instead of
  // starting over.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void fill_common(CrashRecord& r, std::uint32_t kind, pid_t tid) {
  // Zeroing first leaves the fields a handler does not set at 0 or empty; on_terminate relies on
  // this for the signal fields.
  std::memset(&r, 0, sizeof r);
  r.magic = kRecordMagic;
  r.kind = kind;
  r.tid = tid;
  r.pid = g_pid;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  r.seconds = now.tv_sec;
  r.nanoseconds = now.tv_nsec;
  ::prctl(PR_GET_NAME, r.thread_name, 0, 0, 0);
  void* frames[kMaxFrames];
  // backtrace() was called once at start so that it does not load anything here.
  const int n = ::backtrace(frames, kMaxFrames);
  r.frame_count = n > 0 ? static_cast<std::uint32_t>(n) : 0;
  for (int i = 0; i < n; ++i) r.frames[i] = reinterpret_cast<std::uintptr_t>(frames[i]);
}

// Hands the record over and waits (bounded) until the reporter confirms. MSG_NOSIGNAL: a
// reporter that is gone must not turn the crash into a SIGPIPE.
void deliver(const CrashRecord& r) {
  ssize_t sent;
  do {
    sent = ::send(g_channel_fd, &r, sizeof r, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // Without a whole record sent no acknowledgement will come, so waiting would only delay the end
  // of the process.
  if (sent != static_cast<ssize_t>(sizeof r)) return;
  pollfd pfd{g_channel_fd, POLLIN, 0};
  int waited = 0;
  while (waited < g_delivery_wait_ms) {
    // An interrupted poll still counts as a full step, so a stream of signals cannot stretch the
    // wait. A limit of 250 ms polls for 100, 100 and 50; a limit of 0 does not poll at all.
    const int step = std::min(100, g_delivery_wait_ms - waited);
    const int rc = ::poll(&pfd, 1, step);
    // Also true when the reporter has died and the socket hangs up; recv then returns at once and
    // the crash goes on.
    if (rc > 0) {
      char ack;
      (void)!::recv(g_channel_fd, &ack, 1, 0);
      return;
    }
    if (rc < 0 && errno != EINTR) return;
    waited += step;
  }
}

// Decides whether this thread reports: true for the first fatal error of the process. A thread
// that finds another one reporting waits for that one to end the process.
bool claim_report(pid_t tid) {
  pid_t expected = 0;
  // On failure the exchange stores the holder's id in expected. If that is this thread, as when
  // abort() follows on_terminate, it returns without sleeping. Another thread sleeps one second
  // longer than the delivery wait, 6000 ms for the default 5000, which lets the reporting thread
  // end the process first.
  if (g_reporting_tid.compare_exchange_strong(expected, tid)) return true;
  if (expected != tid) sleep_ms(g_delivery_wait_ms + 1000);
  return false;
}

// The signal stays blocked while its handler runs, so the one sent at the end is pending until the
// return and then meets the previous disposition. This happens whether or not a report was made,
// so a forked child still ends as it would have without this handler.
void on_fatal_signal(int signo, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (g_installed.load() && ::getpid() == g_pid) {  // not in a forked child
    const pid_t tid = current_tid();
    if (claim_report(tid)) {
      CrashRecord r;
      fill_common(r, kSignal, tid);
      r.signo = signo;
      r.code = info ? info->si_code : 0;
      // si_code <= 0: sent by a process, not raised by a fault of this thread.
      r.sent = info && info->si_code <= 0 ? 1 : 0;
      r.sender_pid = r.sent ? static_cast<std::int32_t>(info->si_pid) : 0;
      r.sender_uid = r.sent ? static_cast<std::int32_t>(info->si_uid) : 0;
      // si_addr and the sender fields share storage in siginfo_t, so only the one that matches
      // si_code may be read.
      r.fault_address = info && !r.sent ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
      deliver(r);
    }
  }
  // Back to the disposition we replaced, then the same signal again on this thread.
  ::sigaction(signo, &g_previous[signo], nullptr);
  ::syscall(SYS_tgkill, ::getpid(), current_tid(), signo);
  errno = saved_errno;
}

[[noreturn]] void on_terminate() {
  if (g_installed.load() && ::getpid() == g_pid) {
    const pid_t tid = current_tid();
    if (claim_report(tid)) {
      CrashRecord r;
      fill_common(r, kException, tid);
      // Null when terminate was reached with no exception in flight, for instance by destroying a
      // joinable std::thread.
      if (std::type_info* type = abi::__cxa_current_exception_type()) {
        copy_text(r.type, sizeof r.type, type->name());
        // Rethrowing gives access to what(). An exception not derived from std::exception keeps
        // its type name and an empty message.
        try {
          std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
          copy_text(r.message, sizeof r.message, e.what());
        } catch (...) {
        }
      } else {
        copy_text(r.message, sizeof r.message, "terminate called without an active exception");
      }
      deliver(r);
    }
  }
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// ---- the reporter process ----

std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    for (auto& ch : raw) ch = static_cast<char>(std::rand());
  }
  std::string hex;
  for (unsigned char b : raw) hex += fmt::format("{:02x}", b);
  return hex;
}

std::string iso_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string demangle(const char* name) {
  int status = 0;
  // The result is allocated with malloc and must go to free, which accepts null. A name that is
  // not a mangled one is returned as given.
  char* out = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string text = status == 0 && out ? out : name;
  std::free(out);
  return text;
}

// Text from outside may hold arbitrary bytes, and copy_text can cut a multi-byte character in two;
// the JSON needs valid UTF-8.
std::string safe_text(std::string_view text) { return text::to_utf8_lossy(text); }

const char* signal_title(int signo) {
  switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

json::Value frames_of(const CrashRecord& r) {
  json::Value frames = json::Value::array();
  // The service wants the outermost call first.
  for (int i = static_cast<int>(r.frame_count) - 1; i >= 0; --i) {
    const auto address = r.frames[i];
    json::Value frame = json::Value::object();
    frame["instruction_addr"] = fmt::format("{:#x}", address);
    Dl_info info{};
    // The reporter was forked from the application, so the modules loaded at that time sit at the
    // same addresses here. When the lookup fails, as it may for a library loaded later, the frame
    // keeps its bare address.
    if (::dladdr(reinterpret_cast<void*>(address), &info) != 0) {
      if (info.dli_fname) frame["package"] = safe_text(info.dli_fname);
      if (info.dli_sname) frame["function"] = safe_text(demangle(info.dli_sname));
      if (info.dli_saddr) frame["symbol_addr"] = fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(info.dli_saddr));
      if (info.dli_fbase) frame["image_addr"] = fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

json::Value event_of(const CrashRecord& r, const CrashSettings& settings) {
  json::Value event = json::Value::object();
  // 16 random bytes give 32 hex digits.
  event["event_id"] = random_hex(16);
  event["timestamp"] = static_cast<double>(r.seconds) + static_cast<double>(r.nanoseconds) / 1e9;
  event["platform"] = "native";
  event["level"] = "fatal";
  event["release"] = settings.release;
  event["environment"] = settings.environment;
  char host[256] = {0};
  if (::gethostname(host, sizeof host - 1) == 0) event["server_name"] = safe_text(host);
  event["sdk"] = {{"name", "pellmora.crash"}, {"version", std::string(kVersion)}};

  json::Value contexts = json::Value::object();
  utsname uts{};
  if (::uname(&uts) == 0) {
    contexts["os"] = {{"name", "Linux"}, {"kernel_version", safe_text(uts.release)}};
    contexts["device"] = {{"arch", safe_text(uts.machine)}};
  }
  event["contexts"] = std::move(contexts);

  json::Value exception = json::Value::object();
  json::Value mechanism = json::Value::object();
  if (r.kind == kSignal) {
    const char* description = ::strsignal(r.signo);
    exception["type"] = signal_title(r.signo);
    const char* what = description ? description : "fatal signal";
    // abort() signals its own process, so it reads "raised by the process itself"; a kill from
    // elsewhere names the sender and its uid; a real fault gives the address.
    exception["value"] = r.sent && r.sender_pid == r.pid
                             ? fmt::format("{}, raised by the process itself", what)
                         : r.sent ? fmt::format("{}, sent by process {} (uid {})", what, r.sender_pid, r.sender_uid)
                                  : fmt::format("{} at address {:#x}", what, r.fault_address);
    mechanism["type"] = "signalhandler";
    mechanism["synthetic"] = true;
    mechanism["meta"] = {{"signal", {{"number", r.signo}, {"code", r.code}, {"name", signal_title(r.signo)}}}};
  } else {
    exception["type"] = r.type[0] ? safe_text(demangle(r.type)) : std::string("std::terminate");
    exception["value"] = safe_text(r.message);
    mechanism["type"] = "terminate";
  }
  mechanism["handled"] = false;
  exception["mechanism"] = std::move(mechanism);
  exception["thread_id"] = r.tid;
  exception["stacktrace"] = {{"frames", frames_of(r)}};
  event["exception"] = {{"values", json::Value::array({std::move(exception)})}};

  json::Value thread = json::Value::object();
  thread["id"] = r.tid;
  thread["name"] = safe_text(std::string(r.thread_name, strnlen(r.thread_name, sizeof r.thread_name)));
  thread["crashed"] = true;
  thread["current"] = true;
  // On Linux the main thread's id equals the process id.
  thread["main"] = r.tid == r.pid;
  event["threads"] = {{"values", json::Value::array({std::move(thread)})}};
  // The server_name set above is dropped here, as the last step before the event is handed back.
  return strip_server_name(std::move(event));
}

void send_event(const json::Value& event, const CrashSettings& settings, const CrashReportingOptions& options) {
  const auto dsn = Dsn::parse(settings.dsn);
  if (!dsn) return;
  http::Request request;
  request.method = "POST";
  request.url = dsn->envelope_url();
  request.headers = {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", dsn->auth_header()}};
  request.body = build_envelope(event, settings.dsn, iso_now());
  // The same limit goes to both timeouts. The outcome of the request is ignored and nothing is
  // retried, so a failed send loses the event.
  request.timeout = options.send_timeout;
  request.connect_timeout = options.send_timeout;
  (void)http::perform(request);
}

[[noreturn]] void run_reporter(int fd, const CrashSettings& settings,
                               const CrashReportingOptions& options) {
  ::prctl(PR_SET_NAME, "pm-crash-report", 0, 0, 0);
  // Lets go of the standard streams inherited from the application; otherwise a reader on such a
  // pipe would not see its end until this process ended too.
  if (int null = ::open("/dev/null", O_RDWR | O_CLOEXEC); null >= 0) {
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // open() may itself have returned 0, 1 or 2 if that stream was closed; closing it would undo
    // the redirection.
    if (null > 2) ::close(null);
  }
  ::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    CrashRecord r;
    ssize_t got;
    do {
      got = ::recv(fd, &r, sizeof r, 0);
    } while (got < 0 && errno == EINTR);
    // _exit skips the static destructors and exit handlers copied from the application, which must
    // not run a second time here.
    if (got <= 0) ::_exit(0);  // the process has ended
    // A message of another size or without the magic is not read as a record, yet is still
    // acknowledged.
    if (got == static_cast<ssize_t>(sizeof r) && r.magic == kRecordMagic) {
      r.type[sizeof r.type - 1] = '\0';
      r.message[sizeof r.message - 1] = '\0';
      // Bounds the index frames_of uses on the fixed array.
      r.frame_count = std::min<std::uint32_t>(r.frame_count, kMaxFrames);
      // Nothing may escape: the acknowledgement below must go out even after a failure, or the
      // crashing thread would sit through its full wait.
      try {
        send_event(event_of(r, settings), settings, options);
      } catch (...) {
      }
    }
    (void)!::send(fd, "1", 1, MSG_NOSIGNAL);
  }
}

}  // namespace

// ---- the pieces ----

std::optional<Dsn> Dsn::parse(std::string_view text) {
  const auto sep = text.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Dsn dsn;
  dsn.scheme = std::string(text.substr(0, sep));
  if (dsn.scheme != "https" && dsn.scheme != "http") return std::nullopt;
  std::string_view rest = text.substr(sep + 3);
  const auto at = rest.find('@');
  const auto slash = rest.find('/');
  // An '@' after the first '/' belongs to the path, so there is no key in front of the host.
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  std::string_view key = rest.substr(0, at);
  // The form "key:secret" is accepted, and the secret is dropped.
  if (const auto colon = key.find(':'); colon != std::string_view::npos) key = key.substr(0, colon);
  std::string_view authority = rest.substr(at + 1, slash - at - 1);
  std::string_view path = rest.substr(slash + 1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (key.empty() || authority.empty() || path.empty()) return std::nullopt;
  // Letters, digits and the characters in extra only. Empty text passes, which is why emptiness is
  // tested separately where it matters.
  auto plain = [](std::string_view s, std::string_view extra) {
    return std::all_of(s.begin(), s.end(), [&](char ch) {
      return std::isalnum(static_cast<unsigned char>(ch)) || extra.find(ch) != std::string_view::npos;
    });
  };
  if (!plain(key, "-_")) return std::nullopt;
  // host or [v6], then an optional port
  std::string_view host = authority;
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets stay in host, and what follows is left for the port: "[::1]:90" splits into
    // "[::1]" and ":90".
    host = authority.substr(0, close + 1);
    authority.remove_prefix(close + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
    authority.remove_prefix(host.size());
  }
  // A bracketed host is an IPv6 literal (one the system reads as such, or the envelope address
  // built from it would not parse); a plain one is a name or an IPv4 address.
  const bool bracketed = host.front() == '[';
  const std::string_view host_chars = bracketed ? host.substr(1, host.size() - 2) : host;
  if (host_chars.empty() || !plain(host_chars, bracketed ? ".:" : ".-")) return std::nullopt;
  if (bracketed) {
    in6_addr address{};
    if (::inet_pton(AF_INET6, std::string(host_chars).c_str(), &address) != 1) return std::nullopt;
  }
  if (!authority.empty()) {
    if (authority.front() != ':' || authority.size() < 2 || !plain(authority.substr(1), "")) return std::nullopt;
    const auto port_text = authority.substr(1);
    // At most five digits keeps stoi in range, since 99999 fits an int; the test after it then
    // refuses 0 and anything above 65535.
    if (!std::all_of(port_text.begin(), port_text.end(), ::isdigit) || port_text.size() > 5) return std::nullopt;
    const int port = std::stoi(std::string(port_text));
    if (port < 1 || port > 65535) return std::nullopt;
    dsn.port = port;
  }
  // The last segment is the project and the rest is the prefix: "a/b/7" gives path "a/b" and
  // project "7", while "7" alone leaves path empty.
  const auto last = path.rfind('/');
  const std::string_view project = last == std::string_view::npos ? path : path.substr(last + 1);
  if (project.empty() || !plain(project, "")) return std::nullopt;
  if (last != std::string_view::npos) dsn.path = std::string(path.substr(0, last));
  if (!plain(dsn.path, "/-_.")) return std::nullopt;
  dsn.public_key = std::string(key);
  dsn.host = std::string(host);
  dsn.project_id = std::string(project);
  return dsn;
}

// With host h, port 90, path a and project 7, the part after the scheme is h:90/a/api/7/envelope/;
// an empty path adds no doubled slash.
std::string Dsn::envelope_url() const {
  std::string url = scheme + "://" + host;
  if (port) url += ":" + std::to_string(*port);
  url += "/";
  if (!path.empty()) url += path + "/";
  return url + "api/" + project_id + "/envelope/";
}

std::string Dsn::auth_header() const {
  return fmt::format("Sentry sentry_version=7, sentry_client=pellmora.crash/{}, sentry_key={}", kVersion, public_key);
}

const std::string& crash_release_name() {
  static const std::string name = std::string(kCrashPackageName) + "@" + std::string(kVersion);
  return name;
}

std::optional<CrashSettings> resolve_crash_settings(const EnvLookup& env) {
  CrashSettings settings;
  const auto dsn = env("SENTRY_DSN");
  if (dsn && dsn->empty()) return std::nullopt;
  settings.dsn = dsn && text::is_valid_utf8(*dsn) ? *dsn : std::string(kBuiltInDsn);
  // A DSN the HTTP client would refuse (plain HTTP to another machine) switches reporting off.
  const auto parsed = Dsn::parse(settings.dsn);
  if (!parsed || !http::check_url(parsed->envelope_url())) return std::nullopt;
  settings.release = crash_release_name();
  // SENTRY_ENVIRONMENT belongs to the bot's own reports: the application's are "production".
  settings.environment = "production";
  return settings;
}

json::Value strip_server_name(json::Value event) {
  if (event.is_object()) event.erase("server_name");
  return event;
}

std::string build_envelope(const json::Value& event, std::string_view dsn, std::string_view sent_at) {
  json::Value header = json::Value::object();
  header["event_id"] = event.value("event_id", std::string());
  header["dsn"] = std::string(dsn);
  header["sent_at"] = std::string(sent_at);
  // Serialised once, before the item header, because that header carries its length in bytes. The
  // same string is then appended, so length and content agree.
  const std::string payload = json::to_compact(event);
  json::Value item = {{"type", "event"}, {"length", payload.size()}, {"content_type", "application/json"}};
  return json::to_compact(header) + "\n" + json::to_compact(item) + "\n" + payload + "\n";
}

// ---- the guard ----

struct CrashReportingGuard::Impl {
  pid_t reporter = 0;
  int channel_fd = -1;
  CrashReportingOptions options;
  stack_t previous_stack{};
  // The kernel may use this memory until the destructor body restores the previous stack; members
  // are freed only after that body.
  std::unique_ptr<char[]> alt_stack;

  ~Impl() {
    std::terminate_handler ours = std::set_terminate(g_previous_terminate);
    if (ours != on_terminate) std::set_terminate(ours);  // someone replaced ours; leave theirs
    // Handlers come off before the channel closes, so a later signal does not write to a closed
    // descriptor whose number may be in use again.
    for (int signo : kFatalSignals) ::sigaction(signo, &g_previous[signo], nullptr);
    g_installed.store(false);
    if (alt_stack) ::sigaltstack(&previous_stack, nullptr);
    ::close(channel_fd);  // the reporter sees the end of the channel and leaves
    const int step_ms = 10;
    for (long waited = 0;; waited += step_ms) {
      int status = 0;
      // Polled every 10 ms. An error other than EINTR, such as no such child, also ends the loop.
      // Past shutdown_wait, 2000 ms by default, the reporter is killed and then reaped with a
      // blocking wait, so no zombie stays behind.
      const pid_t r = ::waitpid(reporter, &status, WNOHANG);
      if (r == reporter || (r < 0 && errno != EINTR)) break;
      if (waited >= options.shutdown_wait.count()) {
        ::kill(reporter, SIGKILL);
        while (::waitpid(reporter, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      sleep_ms(step_ms);
    }
    g_channel_fd = -1;
    g_reporting_tid.store(0);
  }
};

CrashReportingGuard::CrashReportingGuard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CrashReportingGuard::CrashReportingGuard(CrashReportingGuard&&) noexcept = default;
// Assigning over an active guard destroys its Impl and so runs the whole teardown, even if the new
// value is empty.
CrashReportingGuard& CrashReportingGuard::operator=(CrashReportingGuard&&) noexcept = default;
CrashReportingGuard::~CrashReportingGuard() = default;
pid_t CrashReportingGuard::reporter_pid() const { return impl_ ? impl_->reporter : 0; }

CrashReportingGuard start_crash_reporting(CrashReportingOptions options) {
  const auto settings = resolve_crash_settings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (!settings || g_installed.load()) return {};

  int channel[2];
  // Close-on-exec keeps programs the application starts from holding the channel open after it has
  // ended.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) return {};
  // The fork comes before the handlers and g_installed are set, so the reporter does not try to
  // report its own crash through this channel.
  const pid_t reporter = ::fork();
  if (reporter < 0) {
    ::close(channel[0]);
    ::close(channel[1]);
    return {};
  }
  // The child must drop the application's end: while it held a copy, its recv would never see the
  // channel end. run_reporter does not return, so the code below runs in the application only.
  if (reporter == 0) {
    ::close(channel[0]);
    run_reporter(channel[1], *settings, options);
  }
  ::close(channel[1]);

  auto impl = std::make_unique<CrashReportingGuard::Impl>();
  impl->reporter = reporter;
  impl->channel_fd = channel[0];
  impl->options = options;

  g_channel_fd = channel[0];
  g_pid = ::getpid();
  // Clamped to one minute, so the later sum with 1000 and the cast to int cannot overflow, and a
  // negative wait becomes 0.
  g_delivery_wait_ms = static_cast<int>(std::clamp<long long>(options.delivery_wait.count(), 0, 60'000));
  g_reporting_tid.store(0);
  void* warm[1];
  (void)::backtrace(warm, 1);  // loads the unwinder now, not inside a signal handler

  // An alternate stack for this thread, so a stack overflow here can still be reported.
  const std::size_t alt_size = std::max<std::size_t>(64 * 1024, SIGSTKSZ);
  impl->alt_stack = std::make_unique<char[]>(alt_size);
  stack_t stack{};
  stack.ss_sp = impl->alt_stack.get();
  stack.ss_size = alt_size;
  // Without an alternate stack reporting still works, and the empty pointer tells the destructor
  // there is nothing to restore.
  if (::sigaltstack(&stack, &impl->previous_stack) != 0) impl->alt_stack.reset();

  g_installed.store(true);
  struct sigaction action {};
  action.sa_sigaction = on_fatal_signal;
  // The alternate stack belongs to the calling thread; a thread that has none runs the handler on
  // its normal stack despite SA_ONSTACK.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signo : kFatalSignals) ::sigaction(signo, &action, &g_previous[signo]);
  g_previous_terminate = std::set_terminate(on_terminate);
  return CrashReportingGuard(std::move(impl));
}

// ---- non-fatal messages ----

void send_crash_message_to(const CrashSettings& settings, std::string_view level, std::string_view message) {
  json::Value event = json::Value::object();
  event["event_id"] = random_hex(16);
  event["timestamp"] =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  event["platform"] = "native";
  event["level"] = std::string(level);
  event["release"] = settings.release;
  event["environment"] = settings.environment;
  event["sdk"] = {{"name", "pellmora.crash"}, {"version", std::string(kVersion)}};
  event["message"] = {{"formatted", safe_text(std::string(message))}};
  // Uses the default options, so the send limit is 5 seconds whatever was passed to
  // start_crash_reporting.
  send_event(event, settings, CrashReportingOptions{});
}

namespace {

std::mutex g_messages_mutex;
std::condition_variable g_messages_done;
// Guarded by g_messages_mutex. Each increment is matched by one call of done, or
// wait_for_crash_messages would run into its limit.
int g_messages_in_flight = 0;

}  // namespace

void send_crash_message(std::string_view level, std::string_view message) {
  if (!g_installed.load()) return;
  const auto settings = resolve_crash_settings([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  });
  if (!settings) return;
  {
    std::lock_guard lock(g_messages_mutex);
    // Counted before the thread exists, so a wait started right after this call already includes
    // the message.
    ++g_messages_in_flight;
  }
  auto done = [] {
    std::lock_guard lock(g_messages_mutex);
    --g_messages_in_flight;
    g_messages_done.notify_all();
  };
  try {
    // The thread owns copies, since the caller's string views may be gone before it runs.
    std::thread([settings = *settings, level = std::string(level), message = std::string(message), done] {
      // An exception leaving a thread function would call terminate and turn a lost message into a
      // crash.
      try {
        send_crash_message_to(settings, level, message);
      } catch (...) {
      }
      done();
    }).detach();
  } catch (const std::system_error&) {
    done();  // no thread: the message is dropped
  }
}

bool wait_for_crash_messages(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_messages_mutex);
  // Messages started during the wait count too, as there is one shared counter. At the limit the
  // answer is whether the counter is 0 at that moment.
  return g_messages_done.wait_for(lock, limit, [] { return g_messages_in_flight == 0; });
}

// The sink goes through send_crash_message, so a report raised while no guard is active is
// dropped.
void route_game_file_reports() {
  dofus::set_repair_report_sink([](const std::string& message) { send_crash_message("warning", message); });
}

}  // namespace pm::app
