#include "app/builder.hpp"

#include <pthread.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include "app/identity.hpp"
#include "app/managed_states.hpp"
#include "system/report_crypto.hpp"
#include "app/single_instance.hpp"
#include "shell/plugins/resources.hpp"
#include "shell/plugins/builtin.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/dialog.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/global_shortcut.hpp"
#include "shell/plugins/notification.hpp"
#include "shell/plugins/oauth.hpp"
#include "shell/plugins/permissions.hpp"
#include "shell/plugins/shell.hpp"
#include "shell/plugins/updater.hpp"
#include "shell/plugins/window.hpp"

namespace pm::app {

AppContext build_app_context() {
  AppContext c;
  c.product_name = std::string(kProductName);
  c.version = std::string(kVersion);
  c.identifier = std::string(kAppIdentifier);
  shell::WindowConfig main;  // "main", index.html, "Pellmora", 1920×1080, min 1024×700, hidden
  main.title = c.product_name;
  c.windows.push_back(main);
  c.deep_link_schemes = {"pellmora"};
  return c;
}

Result<AppContext> build_context_on_large_stack(std::function<AppContext()> build) {
  struct Job {
    std::function<AppContext()> build;
    std::optional<AppContext> context;
    std::string error;
  } job{std::move(build), std::nullopt, {}};

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return Failure{std::string(kContextThreadError)};
  const bool sized = pthread_attr_setstacksize(&attr, kContextStackSize) == 0;
  pthread_t thread{};
  const int started = sized ? pthread_create(
                                  &thread, &attr,
                                  [](void* p) -> void* {
                                    auto* j = static_cast<Job*>(p);
                                    pthread_setname_np(pthread_self(), "app-context");
                                    try {
                                      j->context = j->build();
                                    } catch (const std::exception& e) {
                                      j->error = e.what();
                                    } catch (...) {
                                      j->error = "unknown error";
                                    }
                                    return nullptr;
                                  },
                                  &job)
                            : -1;
  pthread_attr_destroy(&attr);
  if (started != 0) return Failure{std::string(kContextThreadError)};
  pthread_join(thread, nullptr);
  if (!job.context) return Failure{"the generated context failed during its creation: " + job.error};
  return std::move(*job.context);
}

namespace {
std::once_flag g_identifier_once;
std::string g_identifier;
std::atomic<bool> g_identifier_set{false};
}  // namespace

void set_app_identifier(std::string_view identifier) {
  std::call_once(g_identifier_once, [identifier] {
    g_identifier = std::string(identifier);
    g_identifier_set.store(true, std::memory_order_release);
  });
}

std::string_view app_identifier() {
  return g_identifier_set.load(std::memory_order_acquire) ? std::string_view(g_identifier) : std::string_view();
}

void register_builder_states(runtime::StateRegistry& states) {
  states.manage(new_bot_process(get_bot_path()));
  states.manage(new_position_watcher_manager());
  states.manage(new_transport_worker_manager());
  states.emplace<UserContext>();
  states.emplace<RemoteFarewellState>();
  states.emplace<DofusWriterState>();
  states.emplace<KeepAwakeState>();
  states.emplace<ProxyRouteState>();
  states.emplace<DiscordPresenceState>();
  states.emplace<system::ReportKeys>(system::built_in_report_keys());
}

AppBuilder::AppBuilder(const AppContext& context) : app_(std::make_shared<shell::App>()) {
  auto& registry = app_->plugins();
  shell::install_permissions(registry);
  shell::register_app_plugin(registry, {context.product_name, context.version, context.identifier});
  shell::register_event_plugin(registry, *app_);
  shell::register_window_plugin(registry);
  shell::register_resources_plugin(registry, *app_);
}

AppBuilder& AppBuilder::plugin(const PluginRegistration& registration, PluginInit init) {
  registration(app_->plugins(), *app_);
  inits_.push_back(std::move(init));
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(shell::App::CommandHandler handler) {
  app_->set_command_handler(std::move(handler));
  return *this;
}

AppBuilder& AppBuilder::setup(std::function<Result<void>(shell::App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<PluginInitOutcome> AppBuilder::build() {
  for (auto& init : inits_) {
    if (!init) continue;
    auto outcome = init(*app_);
    if (!outcome.ok() || outcome.value() == PluginInitOutcome::HandedOver) return outcome;
  }
  return PluginInitOutcome::Continue;
}

void register_application_plugins(AppBuilder& builder, const AppContext& context, std::vector<std::string> argv) {
  builder.plugin([](shell::PluginRegistry& r, shell::App&) { shell::register_single_instance_plugin(r); },
                 [identifier = context.identifier, argv](shell::App& app) {
                   return claim_single_instance(app, identifier, argv);
                 });
  builder.plugin(
      [schemes = context.deep_link_schemes](shell::PluginRegistry& r, shell::App& app) {
        shell::register_deep_link_plugin(r, app, schemes);
      },
      [argv](shell::App& app) -> Result<PluginInitOutcome> {
        if (auto links = app.states().try_get<shell::DeepLinks>()) links->handle(app, argv);
        return PluginInitOutcome::Continue;
      });
  builder.plugin([](shell::PluginRegistry& r, shell::App& app) { shell::register_global_shortcut_plugin(r, app); });
  builder.plugin([](shell::PluginRegistry& r, shell::App&) { shell::register_shell_plugin(r); });
  builder.plugin([](shell::PluginRegistry& r, shell::App& app) { shell::register_oauth_plugin(r, app); });
  builder.plugin([](shell::PluginRegistry& r, shell::App& app) { shell::register_notification_plugin(r, app); });
  builder.plugin([](shell::PluginRegistry& r, shell::App& app) { shell::register_updater_plugin(r, app); });
  builder.plugin([](shell::PluginRegistry& r, shell::App&) { shell::register_process_plugin(r); });
  builder.plugin([](shell::PluginRegistry& r, shell::App&) { shell::register_dialog_plugin(r); });
}

}  // namespace pm::app
