// Whether HDR is on for the monitor that shows the game. One probe at a time; a probe that
// takes longer than its wait is answered with every field null and finishes on its own.
#include <atomic>
#include <future>

#include "app/command_table.hpp"
#include "platform/process_table.hpp"
#include "commands/families.hpp"
#include "core/runtime/runtime.hpp"
#include "core/time/timings.hpp"
#include "dofus/game_process.hpp"
#include "platform/x11_windows.hpp"
#include "system/hdr_state.hpp"

namespace pm::commands {
namespace {

std::atomic<bool> g_probing{false};

// Clears the flag when the probe ends, whichever way.
struct ProbeFlag {
  ~ProbeFlag() { g_probing.store(false, std::memory_order_release); }
};

std::vector<std::uint32_t> game_pids() {
  std::vector<std::uint32_t> out;
  for (const auto& p : platform::system_processes().list())
    if (dofus::is_dofus_process(p)) out.push_back(p.pid);
  return out;
}

}  // namespace

void register_hdr_commands(app::CommandTable& table) {
  table.async("check_hdr_state", [](app::Call& c) {
    std::shared_ptr<const system::ColourSource> source = std::make_shared<system::LinuxColourSource>();
    auto wait = time::Timings::defaults().hdr_probe_wait;
    if (auto app = c.app()) {
      if (auto s = app->states().try_get<system::ColourSourceState>()) source = s->source;
      if (auto t = app->states().try_get<time::Timings>()) wait = t->hdr_probe_wait;
    }
    if (g_probing.exchange(true, std::memory_order_acq_rel)) return system::to_json(system::HdrState{});
    auto flag = std::make_shared<ProbeFlag>();
    auto done = std::make_shared<std::promise<system::HdrState>>();
    auto answer = done->get_future();
    try {
      (void)runtime::runtime().spawn_blocking([flag, done, source] {
        try {
          done->set_value(system::read_hdr_state(platform::x11_display_snapshot(), game_pids(), *source));
        } catch (...) {
          done->set_exception(std::current_exception());
        }
      });
    } catch (const std::exception&) {
      return system::to_json(system::HdrState{});
    }
    flag.reset();  // the probe holds the flag from here on
    if (answer.wait_for(wait) != std::future_status::ready) return system::to_json(system::HdrState{});
    try {
      return system::to_json(answer.get());
    } catch (const std::exception&) {
      return system::to_json(system::HdrState{});
    }
  });
}

}  // namespace pm::commands
