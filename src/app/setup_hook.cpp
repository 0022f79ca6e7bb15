#include "app/setup_hook.hpp"

#include "app/builder.hpp"
#include "app/context.hpp"
#include "app/deep_link.hpp"
#include "app/run_event_hook.hpp"
#include "app/setup_steps.hpp"
#include "app/window_placement.hpp"

namespace pm::app {

std::filesystem::path app_log_file(const std::filesystem::path& data_root) {
  return data_root / "logs" / "Pellmora.log";
}

Result<void> app_setup(shell::App& app) {
  SetupOptions options;
  options.log_file = app_log_file(default_data_root());
  if (auto r = run_setup_steps(app, options); !r.ok()) return r;

  // The window, deep-link and interrupt steps, for as long as the step list leaves them
  // empty; each runs once per application, so a second call changes nothing.
  place_main_window(app);
  listen_deep_links(app);
  (void)install_interrupt_handler(app.shared_from_this());
  return {};
}

}  // namespace pm::app
