// The bot's standard output: arbitrary bytes read line by line by the run's output reader, with
// the application's events-only host over an application handle that records what reaches the
// page.
//
// Beyond not crashing: every event has a name and a payload that writes as JSON, log lines are
// UTF-8, and the store work the lines queue is finished before the run's host is let go.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bot/host.hpp"
#include "bot/ipc.hpp"
#include "bot/process.hpp"
#include "bot/run_state.hpp"
#include "core/json/write.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"
#include "shell/app.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::json::Value;

// The application handle a run's host reports to, recording what reaches the page.
struct RecordingApp {
  pm::shell::AppHandle app = std::make_shared<pm::shell::App>();
  std::atomic<std::size_t> events{0};

  RecordingApp() {
    app->add_event_sink([this](const pm::shell::Event& e) {
      pm::fuzz::require(!e.name.empty(), "an event has a name");
      (void)pm::json::to_compact(e.payload);
      if (e.name == "bot:log")
        pm::fuzz::require(pm::text::is_valid_utf8(e.payload.value("line", std::string())), "a log line is UTF-8");
      ++events;
    });
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked([](const pm::fuzz::SeedSink& put) {
    const char* lines[] = {
        "plain text\n",
        "@@IPC@@{\"type\":\"alive\"}\n",
        "@@IPC@@{\"type\":\"harvest\",\"n\":1}\r\n@@IPC@@ {\"type\":\"position\",\"mapId\":5} \n",
        "@@IPC@@{\"type\":\"session_started\",\"sessionId\":\"s1\"}\n",
        "@@IPC@@{\"type\":\"dofus_client_attached\",\"pid\":4242,\"install\":\"launcher\"}\n",
        "@@IPC@@{\"type\":\"character_snapshot\",\"character\":{\"characterId\":7,\"name\":\"Eni\"}}\n",
        "@@IPC@@{\"type\":\"account_roster\",\"account\":\"acc\",\"readAt\":3,\"servers\":[{\"id\":3,\"characters\":[{\"name\":\"Eni\"}]}]}\n",
        "@@IPC@@{\"type\":\"game_route\",\"steps\":[1,2,3]}\n@@IPC@@{\"type\":\"exiting\"}\n",
        "\xE2\x82\xAC\xFF\xFE\n@@IPC@@{\"type\":\"heartbeat\"}",
    };
    int n = 0;
    for (const char* l : lines) put("lines-" + std::to_string(n++), l);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto root = pm::fuzz::scratch() / "root";
  stdfs::create_directories(root);
  static RecordingApp recording;
  auto host = pm::bot::events_only_host(recording.app);
  {
    pm::bot::BotProcess bot("", pm::bot::Supervision{});
    auto& core = *bot.core();
    core.write_state(pm::bot::BotState::Running);
    core.run.generation = 1;
    core.run.live = pm::bot::LiveRun{};
    core.run.live.launch_record =
        pm::bot::LaunchRecord{"2026-01-01T00:00:00.000000", root / "bot-process.json", "user-1", std::nullopt};
    const pm::bot::OutputContext ctx{bot.core(), host, 1, root};
    auto fd = pm::fuzz::memory_stream(std::string_view(reinterpret_cast<const char*>(data), size));
    pm::bot::read_bot_stdout(ctx, fd);
    // The lines' store work runs on the run's queue and reports through the host: it must be
    // done before the host and the data root of this input go away.
    core.queue->drain();
  }
  stdfs::remove_all(root);
  return 0;
}
