#pragma once
// Crash reporting: every fatal error of the process (a fatal signal of any thread, or an
// uncaught exception) becomes one error event sent to the error-tracking service as an
// envelope (header line, item header, event JSON) over HTTP POST.
//
// How a crash reaches the service: start_crash_reporting() runs first thing in the process,
// while it is still single-threaded, and forks a small reporter process connected by a
// SOCK_SEQPACKET socket pair. The signal handler then only does async-signal-safe work: it fills
// a fixed-size record (signal, fault address, thread id and name, return addresses) on its
// stack, sends it as one message, waits a bounded time for the reporter's acknowledgement and
// re-raises the signal with the previous disposition. The reporter turns the record into the
// event (symbols, release, environment, the client's server name removed) and sends it; it ends
// when the socket closes, i.e. when the process ends. The terminate handler
// (uncaught exceptions) writes the same kind of record with the exception's type and message;
// the abort that follows is not reported a second time. Only the first fatal error of a
// process is reported.
//
// Environment: SENTRY_DSN set and empty switches reporting off; unset (or not valid UTF-8)
// means the built-in DSN; any other value is the DSN (a value that is not a DSN, or that names
// plain HTTP to another machine, switches reporting off). SENTRY_ENVIRONMENT names the environment ("production" when unset or empty).
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace pm::app {

// Build setting: the service address reports go to when SENTRY_DSN is unset.
#ifndef PELLMORA_CRASH_DSN
#define PELLMORA_CRASH_DSN \
  "https://3f1c9a7e5b2d4c6f8a0e1b3d5f7a9c2e@o4509114471161856.ingest.pellmora.app/4509114478239744"
#endif
inline constexpr std::string_view kBuiltInDsn = PELLMORA_CRASH_DSN;
inline constexpr std::string_view kCrashPackageName = "pellmora-desktop";

// "<scheme>://<public key>@<host>[:<port>]/[<path>/]<project id>"
struct Dsn {
  std::string scheme;
  std::string public_key;
  std::string host;  // as written (IPv6 in brackets)
  std::optional<int> port;
  std::string path;  // prefix before the project id, without surrounding '/'
  std::string project_id;

  static std::optional<Dsn> parse(std::string_view text);
  // Where envelopes are posted: <scheme>://<host>[:port]/[path/]api/<project id>/envelope/
  std::string envelope_url() const;
  // The value of the X-Sentry-Auth header.
  std::string auth_header() const;
};

struct CrashSettings {
  std::string dsn;
  std::string release;
  std::string environment;
};

// Reads the settings through `env` (none: the variable is unset); none when reporting is off.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<CrashSettings> resolve_crash_settings(const EnvLookup& env);

// "pellmora-desktop@<version>", computed once per process.
const std::string& crash_release_name();

// The before-send filter: the event without its server name, everything else kept.
json::Value strip_server_name(json::Value event);

// The envelope of one event: header line (event_id, dsn, sent_at), item header, event JSON.
std::string build_envelope(const json::Value& event, std::string_view dsn, std::string_view sent_at);

struct CrashReportingOptions {
  // How long a crashing thread waits for the reporter to confirm the send before it ends the
  // process anyway (the reporter goes on sending after that).
  std::chrono::milliseconds delivery_wait{5'000};
  // Limit of one send to the service.
  std::chrono::milliseconds send_timeout{5'000};
  // Limit for the reporter to end when the guard is dropped.
  std::chrono::milliseconds shutdown_wait{2'000};
};

// Keeps crash reporting on while it lives; an empty guard means reporting is off.
class [[nodiscard]] CrashReportingGuard {
 public:
  CrashReportingGuard() = default;
  CrashReportingGuard(CrashReportingGuard&&) noexcept;
  CrashReportingGuard& operator=(CrashReportingGuard&&) noexcept;
  ~CrashReportingGuard();

  bool active() const { return impl_ != nullptr; }
  explicit operator bool() const { return active(); }
  pid_t reporter_pid() const;  // diagnostics and tests; 0 when off

 private:
  struct Impl;
  explicit CrashReportingGuard(std::unique_ptr<Impl> impl);
  friend CrashReportingGuard start_crash_reporting(CrashReportingOptions options);
  std::unique_ptr<Impl> impl_;
};

// Starts crash reporting from the process environment. Call it first thing in main, before any
// other thread exists; a second call while a guard is alive answers an empty guard.
CrashReportingGuard start_crash_reporting(CrashReportingOptions options = {});

// A non-fatal message ("error", "warning", …) to the service, sent on a thread of its own;
// nothing while crash reporting is off.
void send_crash_message(std::string_view level, std::string_view message);
// Waits until the messages sent so far have gone (or failed), at most `limit`; false on time-out.
bool wait_for_crash_messages(std::chrono::milliseconds limit);
// Sends the repair reports of the game's settings files as warning-level messages.
void route_game_file_reports();
// The same, sent with `settings` on the calling thread (bounded by the send limit).
void send_crash_message_to(const CrashSettings& settings, std::string_view level, std::string_view message);

}  // namespace pm::app
