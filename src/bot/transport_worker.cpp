#include "bot/transport_worker.hpp"
#include "bot/unreadable_pair.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "core/text/utf8.hpp"

namespace pm::bot {

using time::SteadyTime;
using Reply = TransportWorkerReply;

namespace {

// The last bytes the worker wrote on standard error.
struct StderrRing {
  static constexpr std::size_t kKeep = 8192;
  std::mutex mutex;
  std::condition_variable finished;
  std::string bytes;
  bool done = false;  // the capture reached the end of the pipe
};

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xE) return 3;
  return 4;
}

// The length of the Unicode white space at the start of `s` (ASCII and the common others).
std::size_t leading_space(std::string_view s) {
  static const std::u32string_view kSpaces =
      U"\u0085\u00A0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F\u205F\u3000";
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
      continue;
    }
    if (c < 0x80) break;
    const std::size_t n = utf8_length(c);
    if (i + n > s.size()) break;
    char32_t cp = n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    if (kSpaces.find(cp) == std::u32string_view::npos) break;
    i += n;
  }
  return i;
}

std::optional<std::uint64_t> unsigned_member(const json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// The first `count` characters of a UTF-8 text.
std::string first_chars(std::string_view s, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < count && i < s.size(); ++k) i += utf8_length(static_cast<unsigned char>(s[i]));
  return std::string(s.substr(0, std::min(i, s.size())));
}

// "30" for whole seconds, "0.25" otherwise (scaled timings).
std::string seconds_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000);
  return fmt::format("{}", static_cast<double>(d.count()) / 1000.0);
}

}  // namespace

// ---- line protocol ----

TransportWorkerReply parse_worker_reply(std::string_view line, const UnreadablePairReport& report) {
  Reply out;
  const std::string_view rest = line.substr(leading_space(line));
  if (rest.empty() || rest.front() != '{') return out;
  auto parsed = json::try_parse(rest);
  if (!parsed || !parsed->is_object()) return out;
  const json::Value& v = *parsed;
  const auto id = unsigned_member(v, "id");
  if (auto it = v.find("ready"); it != v.end() && it->is_boolean() && it->get<bool>()) {
    out.kind = Reply::Kind::Ready;
    if (auto fp = v.find("empreinte"); fp != v.end() && fp->is_string()) out.fingerprint = fp->get<std::string>();
    return out;
  }
  if (v.contains("done")) {
    out.kind = Reply::Kind::Final;
    out.id = id;
    if (auto e = v.find("error"); e != v.end() && e->is_string()) out.error = e->get<std::string>();
    if (auto c = v.find("cancelled"); c != v.end() && c->is_boolean()) out.cancelled = c->get<bool>();
    if (auto p = unsigned_member(v, "positions")) out.positions = static_cast<std::uint32_t>(*p);
    out.answer = std::move(*parsed);
    return out;
  }
  if (v.contains("pair") && v.contains("connection")) {
    const std::uint64_t pair = unsigned_member(v, "pair").value_or(0);
    try {
      out.connection = json::read<records::TransportConnection>(v["connection"]);
    } catch (const std::exception& e) {
      if (report) report(pair, e.what());
      // Still a pair of this request: the batch that waits for it must not answer complete.
      out.kind = Reply::Kind::Pair;
      out.id = id;
      out.pair = pair;
      out.unreadable = true;
      return out;
    }
    out.kind = Reply::Kind::Pair;
    out.id = id;
    out.pair = pair;
  }
  return out;
}

std::string worker_request_line(json::Value request, std::string_view kind, std::uint64_t id) {
  if (!request.is_object()) request = json::Value::object();
  request["op"] = std::string(kind);
  request["id"] = id;
  return json::to_compact(request);
}

std::string worker_cancel_line(std::uint64_t id) { return fmt::format(R"({{"op":"cancel","id":{}}})", id); }

// ---- the record ----

struct WorkerRecord {
  explicit WorkerRecord(HelperSupervision s) : sup(std::move(s)) {}

  struct InFlight {
    runtime::Sender<WorkerEvent> sender;
    std::string kind;
    std::uint64_t id = 0;
  };
  struct Queued {
    runtime::Sender<WorkerEvent> sender;
    std::string kind;
    std::string line;
    std::uint64_t id = 0;
  };

  const HelperSupervision sup;
  std::mutex mutex;
  HelperChild helper;
  std::optional<InFlight> in_flight;
  std::deque<Queued> queue;
  std::optional<SteadyTime> stop_requested_at, last_activity, started_at;
  std::shared_ptr<StderrRing> stderr_tail = std::make_shared<StderrRing>();
  std::uint64_t generation = 0;
  bool ready = false;
  bool disabled = false;
  bool stop_requested = false;
  bool closed = false;
  std::uint8_t failures = 0;

  SteadyTime now() const { return sup.clock_ref().now(); }
  const time::Timings& t() const { return sup.timings; }
};

namespace {

using Lock = std::unique_lock<std::mutex>;

bool write_worker_line(WorkerRecord& r, std::string_view line) {
  if (!r.helper.stdin_fd) return false;
  try {
    std::string bytes(line);
    bytes.push_back('\n');
    proc::write_all(r.helper.stdin_fd, bytes);
    return true;
  } catch (...) {
    return false;
  }
}

void dump_worker_stderr_tail(WorkerRecord& r) {
  std::string tail;
  {
    std::lock_guard lock(r.stderr_tail->mutex);
    tail = r.stderr_tail->bytes;
  }
  if (!tail.empty()) print_helper_line("[transport-worker] fin de stderr Python :\n" + text::to_utf8_lossy(tail));
}

void tear_down_worker(WorkerRecord& r) {
  r.ready = false;
  r.in_flight.reset();  // waiters see disconnected
  r.queue.clear();
  ++r.generation;
  r.helper.kill(r.t().helper_kill_wait, r.sup);
}

// The third failure in a row disables the worker (the count stays at 2).
void count_failure(WorkerRecord& r, bool announce) {
  if (r.failures + 1 >= 3) {
    if (announce) print_helper_line("[transport-worker] indisponible pour la session après 3 sorties inattendues");
    r.disabled = true;
    return;
  }
  ++r.failures;
}

void dispatch_next_request(WorkerRecord& r) {
  while (!r.in_flight && !r.queue.empty()) {
    WorkerRecord::Queued next = std::move(r.queue.front());
    r.queue.pop_front();
    if (write_worker_line(r, next.line)) {
      next.sender.send(RequestWritten{std::chrono::steady_clock::now()});
      r.in_flight = WorkerRecord::InFlight{std::move(next.sender), std::move(next.kind), next.id};
      return;
    }
  }
}

void capture_worker_stderr(std::shared_ptr<StderrRing> ring, proc::Fd fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(ring->mutex);
    ring->bytes.append(buffer, static_cast<std::size_t>(n));
    if (ring->bytes.size() > StderrRing::kKeep) ring->bytes.erase(0, ring->bytes.size() - StderrRing::kKeep);
  }
  std::lock_guard lock(ring->mutex);
  ring->done = true;
  ring->finished.notify_all();
}

// An exited worker's last words may still be in the pipe: lets the capture reach its end first.
void drain_worker_stderr(WorkerRecord& r) {
  std::unique_lock lock(r.stderr_tail->mutex);
  r.stderr_tail->finished.wait_for(lock, r.t().transport_worker_stderr_drain, [&] { return r.stderr_tail->done; });
}

void read_worker_replies(std::shared_ptr<WorkerRecord> rec, proc::Fd fd, std::uint64_t generation) {
  WorkerRecord& r = *rec;
  read_bounded_lines(
      fd, kMaxWorkerReplyLine,
      [&](std::string_view line) {
        if (!text::is_valid_utf8(line)) return LineVerdict::Stop;
        Lock lock(r.mutex);
        if (r.generation != generation || r.closed) return LineVerdict::Stop;
        Reply reply = parse_worker_reply(line, unreadable_pair_report());
        switch (reply.kind) {
          case Reply::Kind::Ready:
            print_helper_line(fmt::format("[transport-worker] prêt (empreinte {})", first_chars(reply.fingerprint, 8)));
            r.ready = true;
            r.failures = 0;
            dispatch_next_request(r);
            break;
          case Reply::Kind::Final:
            if (r.in_flight && reply.id && *reply.id == r.in_flight->id) {
              WorkerRecord::InFlight done = std::move(*r.in_flight);
              r.in_flight.reset();
              done.sender.send(std::move(reply));
              r.last_activity = r.now();
              dispatch_next_request(r);
            }
            break;
          case Reply::Kind::Pair:
            if (r.in_flight && reply.id && *reply.id == r.in_flight->id) r.in_flight->sender.send(std::move(reply));
            break;
          case Reply::Kind::Ignored:
            break;
        }
        return LineVerdict::Continue;
      },
      [&] {
        Lock lock(r.mutex);
        if (r.generation == generation && !r.closed) {
          print_helper_line("[transport-worker] réponse de plus de 64 Mio — ouvrier tué");
          dump_worker_stderr_tail(r);
          tear_down_worker(r);
          count_failure(r, true);
        }
        return LineVerdict::Stop;
      });
}

void supervise_transport_worker(std::shared_ptr<WorkerRecord> rec, std::uint64_t generation) {
  WorkerRecord& r = *rec;
  const auto& t = r.t();
  for (;;) {
    r.sup.clock_ref().sleep_for(t.transport_worker_poll);
    Lock lock(r.mutex);
    if (r.generation != generation || r.closed || !r.helper.child) return;
    std::optional<proc::ExitStatus> status;
    try {
      status = r.helper.child->try_wait();
    } catch (...) {
      tear_down_worker(r);
      return;
    }
    if (status) {
      print_helper_line(fmt::format("[transport-worker] sortie {} (arrêt demandé: {})", exit_status_text(*status),
                                    r.stop_requested ? "true" : "false"));
      const bool unexpected = !r.stop_requested;
      if (unexpected) {
        drain_worker_stderr(r);
        dump_worker_stderr_tail(r);
      }
      tear_down_worker(r);
      if (unexpected) count_failure(r, true);
      return;
    }
    const SteadyTime now = r.now();
    if (r.ready) {
      if (r.last_activity && !r.in_flight && now - *r.last_activity >= t.transport_worker_idle) {
        if (!r.stop_requested) {
          print_helper_line(
              fmt::format("[transport-worker] inactif depuis {} s — arrêt", seconds_text(t.transport_worker_idle)));
          r.stop_requested = true;
          r.stop_requested_at = now;
          (void)write_worker_line(r, kWorkerStopLine);
        } else if (r.stop_requested_at && now - *r.stop_requested_at >= t.transport_worker_stop_kill) {
          print_helper_line(fmt::format("[transport-worker] pas de sortie {} s après stop — tué",
                                        seconds_text(t.transport_worker_stop_kill)));
          tear_down_worker(r);
          return;
        }
      }
    } else if (r.started_at && now - *r.started_at >= t.transport_worker_ready) {
      print_helper_line(
          fmt::format("[transport-worker] pas de ready sous {} s — tué", seconds_text(t.transport_worker_ready)));
      dump_worker_stderr_tail(r);
      tear_down_worker(r);
      count_failure(r, false);
      return;
    }
  }
}

}  // namespace

// ---- the manager ----

TransportWorkerManager::TransportWorkerManager(HelperSupervision supervision)
    : record_(std::make_shared<WorkerRecord>(std::move(supervision))) {}

TransportWorkerManager::~TransportWorkerManager() { shutdown_transport_worker(*this); }

const time::Timings& TransportWorkerManager::timings() const { return record_->sup.timings; }

namespace {
std::mutex unreadable_pair_mutex;
UnreadablePairReport& installed_unreadable_pair_report() {
  static UnreadablePairReport report;
  return report;
}
}  // namespace

void set_unreadable_pair_report(UnreadablePairReport report) {
  std::lock_guard lock(unreadable_pair_mutex);
  installed_unreadable_pair_report() = std::move(report);
}

UnreadablePairReport unreadable_pair_report() {
  std::lock_guard lock(unreadable_pair_mutex);
  return installed_unreadable_pair_report();
}

std::shared_ptr<TransportWorkerManager> new_transport_worker_manager(HelperSupervision supervision) {
  return std::make_shared<TransportWorkerManager>(std::move(supervision));
}

void spawn_transport_worker(TransportWorkerManager& manager, const runtime::AppCoreHandle& app) {
  const std::shared_ptr<WorkerRecord>& rec = manager.record();
  WorkerRecord& r = *rec;
  {
    std::lock_guard lock(r.mutex);
    if (r.closed || r.disabled || r.helper.child) return;
  }
  if (!r.sup.command) return;
  std::optional<proc::Command> command = r.sup.command(app);
  if (!command) return;
  command->arg("--transport-worker");
  command->std_in(proc::Stdio::Pipe).std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Pipe);

  Lock lock(r.mutex);
  if (r.closed || r.disabled || r.helper.child) return;
  std::optional<proc::Child> child;
  try {
    child.emplace(proc::spawn(*command));
  } catch (const std::exception& e) {
    print_helper_line(fmt::format("[transport-worker] lancement impossible: {}", e.what()));
    return;
  }
  proc::Fd out = std::move(child->stdout_pipe());
  proc::Fd err = std::move(child->stderr_pipe());
  const std::uint64_t generation = ++r.generation;
  r.ready = false;
  r.stop_requested = false;
  r.stop_requested_at.reset();
  r.stderr_tail = std::make_shared<StderrRing>();
  r.started_at = r.last_activity = r.now();
  r.helper.adopt(std::move(*child));

  auto out_fd = std::make_shared<proc::Fd>(std::move(out));
  auto err_fd = std::make_shared<proc::Fd>(std::move(err));
  const bool started =
      r.sup.start("transport-stderr", [ring = r.stderr_tail, err_fd] { capture_worker_stderr(ring, std::move(*err_fd)); }) &&
      r.sup.start("transport-reader", [rec, out_fd, generation] { read_worker_replies(rec, std::move(*out_fd), generation); }) &&
      r.sup.start("transport-supervisor", [rec, generation] { supervise_transport_worker(rec, generation); });
  if (!started) {
    print_helper_line("[transport-worker] lancement impossible: fil de service non démarré");
    tear_down_worker(r);
  }
}

Result<WorkerReceiver> transport_worker_request(TransportWorkerManager& manager, const runtime::AppCoreHandle& app,
                                                std::string_view kind, json::Value request) {
  spawn_transport_worker(manager, app);
  const std::uint64_t id = manager.take_request_id();
  std::string line = worker_request_line(std::move(request), kind, id);
  auto [sender, receiver] = runtime::make_channel<WorkerEvent>();

  WorkerRecord& r = *manager.record();
  Lock lock(r.mutex);
  if (r.closed || r.disabled || !r.helper.child || r.stop_requested) return fail(std::string(kWorkerUnavailable));
  r.last_activity = r.now();
  const bool same_kind_in_flight = r.in_flight && r.in_flight->kind == kind;
  const bool write_now = r.ready && (!r.in_flight || same_kind_in_flight);
  if (write_now) {
    if (same_kind_in_flight) {
      WorkerRecord::InFlight old = std::move(*r.in_flight);
      r.in_flight.reset();
      (void)write_worker_line(r, worker_cancel_line(old.id));
      old.sender.send(Reply::replaced());
    }
    if (!write_worker_line(r, line)) return fail(std::string(kWorkerWriteFailed));
    sender.send(RequestWritten{std::chrono::steady_clock::now()});
    r.in_flight = WorkerRecord::InFlight{std::move(sender), std::string(kind), id};
    return WorkerReceiver{id, std::move(receiver)};
  }
  for (auto it = r.queue.begin(); it != r.queue.end(); ++it) {
    if (it->kind != kind) continue;
    it->sender.send(Reply::replaced());
    r.queue.erase(it);
    break;
  }
  r.queue.push_back(WorkerRecord::Queued{std::move(sender), std::string(kind), std::move(line), id});
  return WorkerReceiver{id, std::move(receiver)};
}

WorkerOutcome await_worker_reply(WorkerReceiver& receiver, std::chrono::milliseconds timeout) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  for (;;) {
    auto event = deadline ? receiver.events.recv_until(*deadline) : receiver.events.recv();
    if (auto* status = std::get_if<runtime::RecvStatus>(&event)) {
      if (*status == runtime::RecvStatus::TimedOut) return WorkerTimedOut{};
      return WorkerDisconnected{};
    }
    WorkerEvent& e = std::get<WorkerEvent>(event);
    if (auto* written = std::get_if<RequestWritten>(&e)) {
      deadline = written->at + timeout;
      continue;
    }
    Reply& reply = std::get<Reply>(e);
    if (reply.kind != Reply::Kind::Final) continue;
    if (reply.error) return *reply.error;
    if (reply.cancelled) return std::string(kRequestReplaced);
    return std::move(reply.answer);
  }
}

void kill_worker_after_deadline(TransportWorkerManager& manager, std::uint64_t request_id, std::uint64_t seconds) {
  WorkerRecord& r = *manager.record();
  Lock lock(r.mutex);
  if (!r.in_flight || r.in_flight->id != request_id) return;  // not this request's worker any more
  print_helper_line(fmt::format("[transport-worker] échéance de {} s dépassée — ouvrier tué", seconds));
  dump_worker_stderr_tail(r);
  tear_down_worker(r);
  count_failure(r, false);
}

void shutdown_transport_worker(TransportWorkerManager& manager) {
  WorkerRecord& r = *manager.record();
  Lock lock(r.mutex);
  r.stop_requested = true;
  r.closed = true;
  (void)write_worker_line(r, kWorkerStopLine);
  const SteadyTime start = r.now();
  while (r.helper.child && r.now() - start < r.t().transport_worker_stop) {
    try {
      if (r.helper.child->try_wait()) break;
    } catch (...) {
    }
    r.sup.clock_ref().sleep_for(r.t().transport_worker_stop_poll);
  }
  tear_down_worker(r);
}

}  // namespace pm::bot
