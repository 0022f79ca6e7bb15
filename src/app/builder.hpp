#pragma once
// Assembling the desktop application: the configuration built on a large-stack thread, the
// application identifier, the builder with its plug-ins (initialised in registration order),
// managed states, command dispatcher and setup hook.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/plugins/host.hpp"

namespace pm::app {

// The compiled-in configuration of the application.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<shell::WindowConfig> windows;  // exactly one: "main"
  std::vector<std::string> deep_link_schemes;
};

// The configuration of this build.
AppContext build_app_context();

// Stack of the thread that builds the configuration.
inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
inline constexpr std::string_view kContextThreadError = "unable to create thread with 8MiB stack";

// Runs `build` on a new thread with an 8 MiB stack and waits for it. Fails with
// kContextThreadError when the thread cannot be created, or with the construction's error.
Result<AppContext> build_context_on_large_stack(std::function<AppContext()> build = build_app_context);

// The process-wide application identifier: written once (later writes are ignored), read by code
// that has no handle on the application.
void set_app_identifier(std::string_view identifier);
std::string_view app_identifier();

// Registers the nine managed states of the builder, in their order, with their initial values.
void register_builder_states(runtime::StateRegistry& states);

// What a plug-in does when the application is built: go on, or end this start here because
// another instance took it over.
enum class PluginInitOutcome { Continue, HandedOver };
using PluginInit = std::function<Result<PluginInitOutcome>(shell::App&)>;
using PluginRegistration = std::function<void(shell::PluginRegistry&, shell::App&)>;

class AppBuilder {
 public:
  // The shell's defaults: the "app", "event" and "window" plug-ins and the page's permission
  // table.
  explicit AppBuilder(const AppContext& context);

  shell::App& app() { return *app_; }
  const shell::AppHandle& handle() const { return app_; }

  // Registers a plug-in now; its `init` runs at build(), in registration order.
  AppBuilder& plugin(const PluginRegistration& registration, PluginInit init = {});
  AppBuilder& invoke_handler(shell::App::CommandHandler handler);
  AppBuilder& setup(std::function<Result<void>(shell::App&)> hook);

  // Initialises the plug-ins in order. HandedOver stops at once (later plug-ins do not
  // initialise); a failing plug-in fails the build with its error.
  Result<PluginInitOutcome> build();

  const std::function<Result<void>(shell::App&)>& setup_hook() const { return setup_; }

 private:
  shell::AppHandle app_;
  std::vector<PluginInit> inits_;
  std::function<Result<void>(shell::App&)> setup_;
};

// The nine plug-ins of the application, in their order: single-instance, deep-link,
// global-shortcut, shell, oauth, notification, updater, process, dialog. `argv` is this
// process's command line (the deep-link rule applies to it; a second start hands it over).
void register_application_plugins(AppBuilder& builder, const AppContext& context, std::vector<std::string> argv);

}  // namespace pm::app
