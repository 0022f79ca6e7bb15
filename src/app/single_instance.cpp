/*
 * Makes one process the running instance and turns each later start it is told about into work on
 * the application's main thread. This start's arguments and folder go with the claim, so a process
 * that does not get a server has handed them over and stops at HandedOver.
 */
#include "app/single_instance.hpp"

#include <unistd.h>

#include "app/window_placement.hpp"
#include "data/app_dirs.hpp"
#include "shell/plugins/deep_link.hpp"

namespace pm::app {

Result<PluginInitOutcome> claim_single_instance(shell::App& app, const std::string& identifier,
                                                const std::vector<std::string>& argv,
                                                shell::InstanceOptions options) {
  options.identifier = identifier;
  if (!options.fallback_folder)
    if (auto root = data::default_data_root(identifier)) options.fallback_folder = *root / "instance";
  shell::SecondStart own{argv, {}};
  if (char* cwd = ::getcwd(nullptr, 0)) {
    own.cwd = cwd;
    std::free(cwd);
  }
  // The server ends up in the application's own states, so a shared pointer in its callback could
  // keep the application alive through itself.
  std::weak_ptr<shell::App> weak = app.shared_from_this();
  auto claim = shell::claim_instance(options, own, [weak](shell::SecondStart start) {
    auto app = weak.lock();
    if (!app) return;
    auto task = [app, start = std::move(start)] { on_second_instance(*app, start.argv, start.cwd); };
    auto host = shell::host_of(*app);
    // With no host, or one that refuses the task, it runs on the calling thread so the start is
    // not lost.
    if (!host || !host->run_on_main(task)) task();
  });
  if (!claim.ok()) return Failure{claim.error()};
  if (!claim.value().server) return PluginInitOutcome::HandedOver;
  app.states().manage(std::make_shared<RunningInstance>(RunningInstance{std::move(claim.value().server)}));
  return PluginInitOutcome::Continue;
}

void on_second_instance(shell::App& app, const std::vector<std::string>& argv, const std::string&) {
  if (auto links = app.states().try_get<shell::DeepLinks>()) links->handle(app, argv);
  focus_main_window(app);
}

}  // namespace pm::app
