/*
 * Runs the shut-down steps when the loop reports its exit, and turns console signals into an
 * ordinary exit request. A signal handler writes one byte to a pipe; a detached thread reads it
 * and calls on_ctrl_c, which asks the host to end the loop. The steps are not run from there: they
 * wait for the exit event to reach on_run_event.
 */
#include "app/run_event_hook.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

#include "bot/game_window.hpp"
#include "cloud/remote_farewell.hpp"
#include "bot/process.hpp"
#include "core/log/log.hpp"

namespace pm::app {

const ShutdownSteps& default_shutdown_steps() {
  // The subsystems that own these states put their operations here as they arrive; until
  // then there is no live run, worker, lid marker or relay address to act on.
  static const ShutdownSteps steps{
      .close_live_session =
          [](BotProcess& bot, SessionsDb& db) {
            // A failed close is only logged, so the steps after it still run.
            if (auto closed = bot::close_live_session(bot, db.path); !closed)
              log::warn("app_lib", "⚠️ Session vivante non close à la fermeture : {}", closed.error());
          },
      .release_game_window_on_exit = [](BotProcess& bot) { bot::release_game_window_on_exit(bot, bot::system_windows()); },
      .release_inputs_on_exit = [](BotProcess& bot, const std::filesystem::path& root) { bot::release_inputs_on_exit(bot, root); },
      .shutdown_transport_worker = [](TransportWorkerManager& worker) { bot::shutdown_transport_worker(worker); },
      .set_lid_override = [](KeepAwakeState& state, bool on) { (void)system::set_lid_override(state, on); },
      .send_remote_farewell = [](RemoteFarewellState& state) { cloud::send_remote_farewell(state); },
  };
  return steps;
}

void on_run_event(shell::App& app, const shell::RunEvent& event, const ShutdownSteps& steps) {
  if (event.kind != shell::RunEventKind::Exit) return;
  auto& states = app.states();
  auto bot = states.try_get<BotProcess>();
  // Closing the session needs both states, while the releases below can run without the database.
  // An empty step is skipped, since calling an empty std::function throws.
  if (auto sessions = states.try_get<SessionsDb>(); bot && sessions && steps.close_live_session)
    steps.close_live_session(*bot, *sessions);
  if (bot) {
    if (steps.release_game_window_on_exit) steps.release_game_window_on_exit(*bot);
    if (auto paths = states.try_get<data::DataPaths>(); paths && steps.release_inputs_on_exit)
      steps.release_inputs_on_exit(*bot, paths->root);
  }
  if (auto worker = states.try_get<TransportWorkerManager>(); worker && steps.shutdown_transport_worker)
    steps.shutdown_transport_worker(*worker);
  if (auto keep_awake = states.try_get<KeepAwakeState>(); keep_awake && steps.set_lid_override)
    steps.set_lid_override(*keep_awake, false);
  if (auto farewell = states.try_get<RemoteFarewellState>(); farewell && steps.send_remote_farewell)
    steps.send_remote_farewell(*farewell);
}

void on_ctrl_c(shell::App& app) {
  auto host = shell::host_of(app);
  if (host && host->request_exit(0)) return;
  log::error("app_lib", "❌ Demande de sortie non transmise : la boucle d'événements est terminée");
  // _exit does not flush stdio, so buffered output would be lost without this.
  std::fflush(nullptr);
  ::_exit(0);
}

namespace {

std::atomic<int> g_interrupt_pipe{-1};

// Restricted to what is safe inside a signal handler: on_ctrl_c logs and may allocate, so it runs
// on the reading thread instead. errno is restored because write may change it under the
// interrupted code.
extern "C" void on_interrupt_signal(int) {
  const int saved = errno;
  const int fd = g_interrupt_pipe.load();
  if (fd >= 0) {
    const char c = 1;
    (void)!::write(fd, &c, 1);
  }
  errno = saved;
}

}  // namespace

bool install_interrupt_handler(const shell::AppHandle& app) {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return true;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // Published before the handlers are installed, so the first signal already finds the pipe. The
  // write end is non-blocking: with a full pipe the byte is dropped, but earlier ones still wake
  // the reader.
  g_interrupt_pipe.store(fds[1]);
  struct sigaction sa{};
  sa.sa_handler = on_interrupt_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    if (::sigaction(sig, &sa, nullptr) != 0) return false;
  // The detached thread holds a weak reference, so it does not keep the application alive.
  std::weak_ptr<shell::App> weak = app;
  std::thread([weak, fd = fds[0]] {
    for (;;) {
      char c;
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (auto app = weak.lock()) on_ctrl_c(*app);
    }
  }).detach();
  return true;
}

}  // namespace pm::app
