#include "app/entry.hpp"

#include "shell/plugins/updater.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/builder.hpp"
#include "app/crash_reporting.hpp"
#include "app/dispatcher.hpp"
#include "app/run_event_hook.hpp"
#include "app/setup_hook.hpp"
#include "app/single_instance.hpp"
#include "core/net/service_origin.hpp"
#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "core/net/http_client.hpp"
#include "shell/loopback_bridge.hpp"

namespace pm::app {

bool is_pre_run_flag(int argc, const char* const* argv) {
  if (argc < 2 || !argv[1]) return false;
  return std::strcmp(argv[1], "--check-screen-recording") == 0 ||
         std::strcmp(argv[1], "--request-screen-recording") == 0;
}

void check_pre_run_flags(int argc, char** argv) {
  if (is_pre_run_flag(argc, argv)) ::_exit(kPreRunFlagExit);
}

namespace {

constexpr int kStartupFailure = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(kStartupFailure);
}

bool env_is(const char* name, std::string_view value) {
  const char* v = std::getenv(name);
  return v && value == v;
}
bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The native window where a display exists (and the browser bridge is not asked for), else the
// windowless loop behind the browser bridge.
std::shared_ptr<shell::Host> choose_front_end(bool& browser) {
  browser = true;
  if (env_is("PM_LOOPBACK_UI", "1") || !(env_set("DISPLAY") || env_set("WAYLAND_DISPLAY")))
    return std::make_shared<shell::QueueHost>();
  auto factory = shell::native_host_factory();
  if (!factory) return std::make_shared<shell::QueueHost>();
  std::string why_not;
  if (auto host = factory(why_not)) {
    browser = false;
    return host;
  }
  log::warn("app_lib", "⚠️ Fenêtre native indisponible ({}) : interface servie au navigateur", why_not);
  return std::make_shared<shell::QueueHost>();
}

// The address of the browser interface carries the run's token: it goes to standard output (the
// terminal that started the application) and to a file only this user can read, next to the
// instance socket; the log shows the address without it.
void announce_interface(const shell::LoopbackBridge& bridge, const shell::App& app) {
  std::fprintf(stdout, "🌐 Interface : %s\n", bridge.open_url().c_str());
  std::fflush(stdout);
  log::info("app_lib", "🌐 Interface : {}/", bridge.origin());
  auto instance = app.states().try_get<RunningInstance>();
  if (!instance || !instance->server) return;
  const auto file = instance->server->socket_path().parent_path() / "interface-url";
  try {
    fs::write_file_atomically(file, bridge.open_url() + "\n");
    ::chmod(file.c_str(), 0600);
  } catch (const std::exception& e) {
    log::warn("app_lib", "⚠️ Adresse de l'interface non enregistrée : {}", e.what());
  }
}

// Everything between crash reporting's start and its end; answers the loop's exit code.
int run_application(const std::vector<std::string>& args, bool& restart) {
  auto context = build_context_on_large_stack();
  if (!context.ok()) fatal(context.error());
  set_app_identifier(context.value().identifier);
  log::add_stdout_sink();
  // Non-release builds only: the development service's origin, host pins and CA.
  http::apply_test_override_from_environment();
  net::apply_service_origin_from_environment();

  AppBuilder builder(context.value());
  register_application_plugins(builder, context.value(), args);
  auto& states = builder.app().states();
  states.manage(std::make_shared<AppContext>(context.value()));
  register_builder_states(states);
  builder.invoke_handler([](shell::Invocation inv) { return invoke_handler(std::move(inv)); });
  builder.setup(app_setup);

  auto built = builder.build();
  if (!built.ok()) fatal("building the application failed: " + built.error());
  if (built.value() == PluginInitOutcome::HandedOver) end_process(0);

  const shell::AppHandle app = builder.handle();
  bool browser = false;
  auto host = choose_front_end(browser);
  states.manage<shell::Host>(host);

  std::unique_ptr<shell::LoopbackBridge> bridge;
  shell::LoopHooks hooks;
  hooks.setup = [&](shell::App& a) -> Result<void> {
    auto ready = builder.setup_hook()(a);
    if (!ready.ok() || !browser) return ready;
    // The page is served once everything it may call exists.
    try {
      bridge = std::make_unique<shell::LoopbackBridge>(app);
      bridge->start();
      announce_interface(*bridge, a);
    } catch (const std::exception& e) {
      return Failure{std::string("the browser bridge cannot start: ") + e.what()};
    }
    return {};
  };
  hooks.on_event = [](shell::App& a, const shell::RunEvent& e) { on_run_event(a, e); };

  auto code = host->run(*app, context.value().windows, std::move(hooks));

  // The shell's own clean-up.
  if (bridge) bridge->stop();
  if (auto instance = states.try_get<RunningInstance>(); instance && instance->server) instance->server->stop();
  if (!code.ok()) fatal("Failed to setup app: " + code.error());
  restart = host->restart_requested();
  return code.value();
}

}  // namespace

void end_process(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

int run_app(int argc, char** argv) {
  // Everything the application creates (data root, logs, settings, sockets) is the user's alone.
  ::umask(077);
  const std::vector<std::string> args(argv, argv + argc);
  bool restart = false;
  int code = 0;
  {
    auto crash_reporting = start_crash_reporting();
    route_game_file_reports();
    code = run_application(args, restart);
  }
  if (restart) {
    std::fflush(nullptr);
    // The installed file, not /proc/self/exe: after an update that link still names the old,
    // replaced program.
    const auto installed = shell::updater::default_install_path();
    const std::string path = installed ? installed->string() : std::string("/proc/self/exe");
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "restart failed: %s\n", std::strerror(errno));
  }
  end_process(code);
}

}  // namespace pm::app
