#pragma once
// The transport worker: one long-lived bot child ("--transport-worker") that answers route
// requests over JSON lines, one request at a time. The manager starts it on demand, writes one
// request and queues the others, lets a newer request replace an older one of its kind, routes
// replies to their waiters by id, stops it after a long idle time, kills it when it is not ready
// in time, exits unasked or outlives a waiter's deadline, and gives up for the application's run
// after three failures in a row.
//
// Lines written to the worker: the request object with "op" and "id" set, {"op":"cancel","id":N},
// {"op":"stop"}. Lines read: {"ready":true,"empreinte":…}, pair progress {"id","pair",
// "connection"}, final replies {"id","done",…}. Diagnostics go to print_helper_line.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "bot/helper_process.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/runtime/channel.hpp"
#include "records/transport.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::bot {

inline constexpr std::string_view kWorkerUnavailable = "ouvrier de tracés indisponible";
inline constexpr std::string_view kWorkerWriteFailed = "écriture vers l'ouvrier impossible";
inline constexpr std::string_view kRequestReplaced = "demande remplacée";
// A reply line longer than this tears the worker down as a failure.
inline constexpr std::size_t kMaxWorkerReplyLine = 64u << 20;

struct TransportWorkerReply {
  enum class Kind { Ready, Final, Pair, Ignored };
  Kind kind = Kind::Ignored;
  std::string fingerprint;          // Ready
  std::optional<std::uint64_t> id;  // Final, Pair
  std::optional<std::string> error; // Final
  bool cancelled = false;           // Final
  std::optional<std::uint32_t> positions;  // Final
  json::Value answer;               // Final: the whole object
  std::uint64_t pair = 0;           // Pair
  records::TransportConnection connection;  // Pair
  bool unreadable = false;          // Pair: its connection did not read (and was reported)

  static TransportWorkerReply replaced() {
    TransportWorkerReply r;
    r.kind = Kind::Final;
    r.cancelled = true;
    return r;
  }
};

// Told of a pair whose connection cannot be read: the pair index and the reader's message.
using UnreadablePairReport = std::function<void(std::uint64_t pair, std::string_view error)>;

// Never fails; an unreadable line is Ignored, a pair whose connection does not read is a Pair
// marked unreadable.
TransportWorkerReply parse_worker_reply(std::string_view line, const UnreadablePairReport& report = {});

// The request line: `request` with "op" = kind and "id" = id set (replaced in place where the
// members exist, else appended, "op" first), written compactly. Not an object: {"op","id"}.
std::string worker_request_line(json::Value request, std::string_view kind, std::uint64_t id);
std::string worker_cancel_line(std::uint64_t id);  // {"op":"cancel","id":N}
inline constexpr std::string_view kWorkerStopLine = R"({"op":"stop"})";

// What travels on a request's reply channel: the moment its line was written, then replies.
struct RequestWritten {
  time::SteadyTime at;
};
using WorkerEvent = std::variant<RequestWritten, TransportWorkerReply>;

// The caller's end of a request: its id and its reply channel.
struct WorkerReceiver {
  std::uint64_t id = 0;
  runtime::Receiver<WorkerEvent> events;
};

struct WorkerTimedOut {};
struct WorkerDisconnected {};
// The final reply's object, an error text ("error" or "demande remplacée"), timed out or
// disconnected.
using WorkerOutcome = std::variant<json::Value, std::string, WorkerTimedOut, WorkerDisconnected>;

struct WorkerRecord;

class TransportWorkerManager {
 public:
  explicit TransportWorkerManager(HelperSupervision supervision = {});
  ~TransportWorkerManager();  // shutdown_transport_worker
  TransportWorkerManager(const TransportWorkerManager&) = delete;
  TransportWorkerManager& operator=(const TransportWorkerManager&) = delete;

  const std::shared_ptr<WorkerRecord>& record() const { return record_; }
  std::uint64_t take_request_id() { return next_id_.fetch_add(1); }
  // The timings the manager was built with (the callers' deadlines come from them too).
  const time::Timings& timings() const;

 private:
  std::shared_ptr<WorkerRecord> record_;
  std::atomic<std::uint64_t> next_id_{1};
};

std::shared_ptr<TransportWorkerManager> new_transport_worker_manager(HelperSupervision supervision = {});

// Makes sure a worker runs (a refused or failed start reports nothing to the caller).
void spawn_transport_worker(TransportWorkerManager& manager, const runtime::AppCoreHandle& app);

// "ouvrier de tracés indisponible" or "écriture vers l'ouvrier impossible" when refused.
Result<WorkerReceiver> transport_worker_request(TransportWorkerManager& manager, const runtime::AppCoreHandle& app,
                                                std::string_view kind, json::Value request);

// Waits for the final reply, discarding pair progress. `timeout` counts from the moment the
// request's line was written: a request still queued is not timed.
WorkerOutcome await_worker_reply(WorkerReceiver& receiver, std::chrono::milliseconds timeout);

// For a waiter whose wait timed out: kills the worker and counts a failure, but only while
// request `request_id` is the one in flight. `seconds` only goes into the message.
void kill_worker_after_deadline(TransportWorkerManager& manager, std::uint64_t request_id, std::uint64_t seconds);

// The stop line, a bounded wait for the exit, then the kill; no worker starts again.
void shutdown_transport_worker(TransportWorkerManager& manager);

}  // namespace pm::bot
