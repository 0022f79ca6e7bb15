// The bot's standard output: a stream of "@@IPC@@" lines (heartbeats, statistics, positions,
// sticky run states) and log text, through the run's real reader and parser with its replay
// buffer, against reading the same pipe line by line and parsing each message with nlohmann.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "app/context.hpp"
#include "bot/host.hpp"
#include "bot/ipc.hpp"
#include "bot/process.hpp"
#include "core/proc/fd.hpp"
#include "pairs.hpp"

namespace pm::bench {
namespace {

// The same generated lines are pushed through a real pipe into two readers. through_pipe makes the
// pipe, starts the writing thread and calls the reader, which must read until end of file. One
// reader is read_bot_stdout, working on a core set up as a running bot; the other splits lines by
// hand, parses the marked ones and counts those with a type.
constexpr int kLines = 100'000;

std::string output_stream() {
  std::string s;
  for (int i = 0; i < kLines; ++i) {
    // Four of every five lines carry a message, so 100,000 lines hold 80,000 messages and 20,000
    // log lines.
    switch (i % 5) {
      case 0: s += R"(@@IPC@@{"type":"alive","session_id":"s-20261219-1"})"; break;
      case 1:
        s += R"(@@IPC@@{"type":"stats","kamas":)" + std::to_string(120000 + i) +
             R"(,"xp":99812,"fights":12,"maps":340,"harvested":{"ash":12,"wheat":40}})";
        break;
      case 2:
        // Only every fifth i gets here, so i % 40 takes eight values (2, 7, ... 37) and the map
        // ids repeat.
        s += R"(@@IPC@@{"type":"position","map_id":)" + std::to_string(191104002 + i % 40) +
             R"(,"coords":[4,-18],"world":1})";
        break;
      case 3: s += R"(@@IPC@@{"type":"hunt_state","step":)" + std::to_string(i % 9) + R"(,"clues":3})"; break;
      default: s += "[12:04:55] INFO Récolte de Frêne sur la carte (4,-18), 12 ressources restantes"; break;
    }
    s += '\n';
  }
  return s;
}

// The bytes go through a real pipe, written by another thread as a bot would.
template <class Reader>
void through_pipe(benchmark::State& state, Reader reader) {
  const std::string bytes = output_stream();
  for (auto _ : state) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    // The stream is larger than the pipe, so writing it from the reading thread would block for
    // good. Closing the write end is what gives the reader its end of file.
    std::thread writer([&] {
      std::string_view rest = bytes;
      while (!rest.empty()) {
        const ssize_t n = ::write(fds[1], rest.data(), rest.size());
        if (n <= 0) break;
        // write may accept only part of the bytes; the loop goes on with the rest.
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(fds[1]);
    });
    proc::Fd fd(fds[0]);
    reader(fd);
    // The writer refers to this iteration's locals, so it must finish before they go.
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

[[maybe_unused]] const bool registered = [] {
  register_pair(
      "intake:ipc_lines_100k",
      [](benchmark::State& state) {
        auto app = app::build_headless_app({.data_root = std::filesystem::temp_directory_path() / "pellmora-bench-root"});
        bot::BotProcess bot;
        auto& core = *bot.core();
        core.write_state(bot::BotState::Running);
        // The same 3 is handed to ctx below; keep the two equal. The core is prepared once, and
        // every iteration feeds it.
        core.run.generation = 3;
        core.run.live = bot::LiveRun{};
        const bot::OutputContext ctx{bot.core(), bot::events_only_host(app), 3,
                                     std::filesystem::temp_directory_path()};
        through_pipe(state, [&](const proc::Fd& fd) { bot::read_bot_stdout(ctx, fd); });
      },
      [](benchmark::State& state) {
        through_pipe(state, [](const proc::Fd& fd) {
          char buffer[8192];
          std::string pending;
          long messages = 0;
          auto line = [&](std::string_view l) {
            if (l.starts_with("@@IPC@@")) {
              // Skips the seven characters of the marker.
              const json::Value v = json::Value::parse(l.substr(7));
              if (v.is_object() && v.contains("type")) ++messages;
            }
          };
          for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            std::string_view chunk(buffer, static_cast<std::size_t>(n));
            for (std::size_t nl; (nl = chunk.find('\n')) != std::string_view::npos; chunk.remove_prefix(nl + 1)) {
              // pending holds the start of a line cut by the previous read: "ab" and then "c\n"
              // give "abc". Text after the last newline would never be parsed, but the generated
              // stream ends with one.
              pending.append(chunk.substr(0, nl));
              line(pending);
              pending.clear();
            }
            pending.append(chunk);
          }
          benchmark::DoNotOptimize(messages);
        });
      },
      /*real_time=*/true);
  return true;
}();

}  // namespace
}  // namespace pm::bench
