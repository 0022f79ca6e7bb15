/*
 * Ends the game client in stages and starts it again through a link opener. Processes are not
 * remembered between steps: each signal round and each count lists the process table anew.
 * GameControlEnv supplies the table, clock and delays, so the waits can run on a substitute clock.
 * close_dofus and launch_dofus add the refusal rule and the log lines to the routines that do the
 * work.
 */
#include "dofus/game_control.hpp"

#include <cstdlib>
#include <thread>

#include "core/log/log.hpp"
#include "core/proc/proc.hpp"
#include "dofus/game_process.hpp"

namespace pm::dofus {

namespace {

constexpr std::string_view kLogTarget = "app_lib::dofus::process_watcher";

const platform::ProcessTable& table_of(const GameControlEnv& env) {
  return env.processes ? *env.processes : platform::system_processes();
}

time::Clock& clock_of(const GameControlEnv& env) { return env.clock ? *env.clock : time::system_clock(); }

// Signals every game process of the current user in a fresh snapshot; false when there was none.
bool signal_game_processes(const platform::ProcessTable& table, platform::ProcessSignal signal) {
  bool any = false;
  for (const auto& p : table.list())
    if (is_dofus_process(p)) {
      any = true;
      table.send_signal(p, signal);
    }
  return any;
}

// Polls until no game process is left (true) or `limit` has passed (false).
bool wait_until_gone(const GameControlEnv& env, std::chrono::milliseconds limit) {
  auto& clock = clock_of(env);
  const auto start = clock.now();
  // The count comes before the sleep, so a client already gone costs no delay. With a limit of
  // 1000 ms and a poll of 300 ms, counts fall at about 0, 300, 600 and 900; nothing is counted
  // after the last sleep, which is why the callers count once more.
  while (clock.now() - start < limit) {
    if (count_dofus_processes(table_of(env)) == 0) return true;
    clock.sleep_for(env.timings.dofus_close_poll);
  }
  return false;
}

std::string link_opener() {
  const char* chosen = std::getenv("PM_DOFUS_LAUNCHER");
  if (chosen && *chosen == '/') return chosen;  // absolute paths only, never a PATH lookup
  // An unset, empty or relative value falls back to the build setting.
  return PELLMORA_LINK_OPENER;
}

}  // namespace

bool terminate_dofus_and_wait(std::chrono::milliseconds timeout, const GameControlEnv& env) {
  const auto& table = table_of(env);
  if (!signal_game_processes(table, platform::ProcessSignal::Terminate)) return true;
  if (wait_until_gone(env, timeout)) return true;
  if (count_dofus_processes(table) == 0) return true;
  // Works on a new listing, so only processes still present now receive the forced end.
  signal_game_processes(table, platform::ProcessSignal::Kill);
  if (wait_until_gone(env, env.timings.dofus_kill_grace)) return true;
  return count_dofus_processes(table) == 0;
}

std::optional<LauncherCommand> launcher_command(std::string_view platform) {
  if (platform != "linux") return std::nullopt;
  return LauncherCommand{link_opener(), {PELLMORA_DOFUS_LAUNCH_LINK}};
}

bool relaunch_dofus_via_launcher(const GameControlEnv& env) {
  if (count_dofus_processes(table_of(env)) > 0) return false;
  auto command = launcher_command("linux");
  if (!command) return false;
  proc::Command launcher(command->program);
  launcher.args(command->args).std_in(proc::Stdio::Null).std_out(proc::Stdio::Null).std_err(proc::Stdio::Null);
  launcher.leave_application();
  try {
    // Shared ownership keeps the child alive for the detached thread after this function returns.
    // Waiting on it there prevents a zombie without blocking the caller.
    auto child = std::make_shared<proc::Child>(proc::spawn(launcher));
    std::thread([child] {
      // An exception leaving a thread's function would end the whole application.
      try {
        child->wait();
      } catch (...) {
      }
    }).detach();
    // True says that the opener was started, not that the game is running.
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool close_dofus(bool run_active, const GameControlEnv& env) {
  if (run_active) {
    log::warn(kLogTarget, "⚠️ Fermeture de Dofus refusée : une session tourne");
    return false;
  }
  if (terminate_dofus_and_wait(env.timings.dofus_close_timeout, env)) {
    log::info(kLogTarget, "✅ Dofus fermé par Pellmora");
    return true;
  }
  log::warn(kLogTarget, "⚠️ Dofus toujours actif après la demande de fermeture");
  return false;
}

bool launch_dofus(const GameControlEnv& env) {
  if (relaunch_dofus_via_launcher(env)) {
    log::info(kLogTarget, "✅ Dofus relancé par le launcher");
    return true;
  }
  log::warn(kLogTarget, "⚠️ Relance de Dofus impossible");
  return false;
}

}  // namespace pm::dofus
