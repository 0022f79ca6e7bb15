#include "bot/streams.hpp"

#include <unistd.h>

#include <cerrno>

#include "core/log/log.hpp"
#include "core/proc/proc.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"

namespace pm::bot {

void emit_bot_log(BotHost& host, std::string_view line, std::string_view stream) {
  json::Value payload(json::Value::value_t::object);
  payload["line"] = std::string(line);
  payload["stream"] = std::string(stream);
  host.emit_event("bot:log", std::move(payload));
}

void emit_bot_state_changed(BotHost& host, BotState state) {
  host.emit_event("bot:state-changed", json::Value(std::string(state_text(state))));
}

void run_stdout_reader(const OutputContext& ctx, proc::Fd fd) {
  try {
    read_bot_stdout(ctx, fd);
  } catch (...) {
    log::error(kProcessLogTarget, "❌ Le lecteur de la sortie du bot est tombé en panique");
  }
  RunState& run = ctx.core->run;
  const SteadyTime now = ctx.core->clock().now();
  std::lock_guard lock(run.live_mutex);
  if (run.current(ctx.generation)) {
    run.live.stdout_done = true;
    if (!run.live.stdout_closed_at) run.live.stdout_closed_at = now;
  }
}

void keep_stderr_line(LiveRun& live, SteadyTime at, std::string_view line) {
  if (live.stderr_released) return;
  std::string kept(text::first_bytes(line, kRecentStderrLineBytes));
  if (kept.size() < line.size()) kept.append(kCutLineMark);
  auto& ring = live.recent_stderr;
  std::size_t total = kept.size();
  for (const auto& l : ring) total += l.text.size();
  while (!ring.empty() && (ring.size() >= kRecentStderrLines || total > kRecentStderrBytes)) {
    total -= ring.front().text.size();
    ring.pop_front();
  }
  ring.push_back(StderrLine{at, std::move(kept)});
}

void release_recent_stderr(LiveRun& live) {
  std::deque<StderrLine>().swap(live.recent_stderr);
  live.stderr_released = true;
}

void run_stderr_reader(std::shared_ptr<BotProcess::Core> core, std::shared_ptr<BotHost> host,
                       std::uint64_t generation, proc::Fd fd) {
  RunState& run = core->run;
  try {
    for_each_line(
        fd,
        [&](std::string_view line) {
          {
            const SteadyTime now = core->clock().now();
            std::lock_guard lock(run.live_mutex);
            if (run.current(generation)) keep_stderr_line(run.live, now, line);
          }
          emit_bot_log(*host, line, "stderr");
        },
        [](std::size_t bytes) { warn_overlong_line("sortie d'erreur", bytes); });
  } catch (...) {
    log::error(kProcessLogTarget, "❌ Le lecteur de l'erreur du bot est tombé en panique");
  }
  std::lock_guard lock(run.live_mutex);
  if (run.current(generation)) run.live.stderr_done = true;
}

namespace {

// Hands each piece read from `fd` to `take` until the end of the stream; a read error ends the
// reading, and what came before it counts.
template <class Take>
void read_pieces(const proc::Fd& fd, Take&& take) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    take(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace

std::string read_stream_to_text(proc::Fd fd) {
  if (!fd) return {};
  std::string bytes;
  read_pieces(fd, [&bytes](std::string_view piece) { bytes.append(piece); });
  return text::is_valid_utf8(bytes) ? bytes : std::string();
}

std::string read_stream_tail_to_text(proc::Fd fd, std::size_t keep) {
  if (!fd) return {};
  std::string tail;
  read_pieces(fd, [&tail, keep](std::string_view piece) {
    tail.append(piece);
    if (tail.size() > 2 * keep) tail.erase(0, tail.size() - keep);
  });
  if (tail.size() > keep) tail.erase(0, tail.size() - keep);
  std::size_t start = 0;  // the cut may fall inside a character
  while (start < tail.size() && start < 3 && (static_cast<unsigned char>(tail[start]) & 0xC0) == 0x80) ++start;
  tail.erase(0, start);
  return text::is_valid_utf8(tail) ? tail : std::string();
}

}  // namespace pm::bot
