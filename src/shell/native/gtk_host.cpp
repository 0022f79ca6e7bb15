/*
 * Builds the native windows, runs the GTK main loop and reports its events to the hooks. run
 * creates each window, calls setup, then blocks in gtk_main until the task posted by request_exit
 * quits it. Work for the main thread goes through run_on_main, which queues idle callbacks while
 * accepting_ is true. mutex_ guards the window list; quitting_ and exit_code_ change only inside a
 * task on the main thread.
 */
#include "shell/native/gtk_host.hpp"

#include <algorithm>

namespace pm::shell::native {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  // One-shot: once the source is removed, GLib calls free_task on the heap copy that run_on_main
  // made.
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::shared_ptr<Host> make_gtk_host(std::string& why_not) {
  if (!gtk_init_check(nullptr, nullptr)) {
    why_not = "GTK cannot open the display";
    return nullptr;
  }
  return std::make_shared<GtkHost>();
}

// The executable that carries this library offers the native window.
[[maybe_unused]] const bool registered = [] {
  set_native_host_factory(&make_gtk_host);
  return true;
}();

}  // namespace

GtkHost::GtkHost() = default;
GtkHost::~GtkHost() = default;

std::shared_ptr<Window> GtkHost::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Destroyed windows stay in the list, so a label matches only while its window is alive.
  for (auto& w : windows_)
    if (w->label() == label && w->alive()) return w;
  return nullptr;
}

std::vector<std::string> GtkHost::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (auto& w : windows_)
    if (w->alive()) labels.push_back(w->label());
  return labels;
}

bool GtkHost::run_on_main(std::function<void()> task) {
  if (!accepting_.load()) return false;
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_task, new std::function<void()>(std::move(task)), &free_task);
  return true;
}

bool GtkHost::request_exit(int code) {
  return run_on_main([this, code] {
    // Several exits can be queued before the loop ends; the first one's code wins.
    if (quitting_) return;
    quitting_ = true;
    exit_code_ = code;
    if (hooks_.on_event && app_) hooks_.on_event(*app_, RunEvent{RunEventKind::ExitRequested, code, {}});
    gtk_main_quit();
  });
}

ShortcutBackend* GtkHost::shortcuts() {
  if (!shortcuts_probed_) {
    // Remembered even when open() gives null, so the display is probed once.
    shortcuts_probed_ = true;
    shortcuts_ = X11Shortcuts::open();
  }
  return shortcuts_.get();
}

void GtkHost::window_destroyed(const std::string& label) {
  if (!accepting_.load()) return;  // the loop's own clean-up
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    // on_destroy clears window_ before calling here, so the closing window already counts as dead.
    last = std::none_of(windows_.begin(), windows_.end(), [](const auto& w) { return w->alive(); });
  }
  if (hooks_.on_event && app_) hooks_.on_event(*app_, RunEvent{RunEventKind::WindowDestroyed, 0, label});
  if (last) request_exit(0);
}

Result<int> GtkHost::run(App& app, const std::vector<WindowConfig>& windows, LoopHooks hooks) {
  app_ = &app;
  hooks_ = std::move(hooks);
  for (const auto& config : windows) {
    auto w = std::make_shared<NativeWindow>(*this, app, config);
    std::string error;
    if (!w->create(error)) {
      accepting_ = false;
      return Failure{error};
    }
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(w));
  }
  if (hooks_.setup) {
    auto ready = hooks_.setup(app);
    if (!ready.ok()) {
      accepting_ = false;
      return Failure{ready.error()};
    }
  }
  if (hooks_.on_event) hooks_.on_event(app, RunEvent{RunEventKind::Ready, 0, {}});
  gtk_main();
  // From here window_destroyed returns at once, so the clean-up below reports no events and queues
  // no exit.
  accepting_ = false;
  if (hooks_.on_event) hooks_.on_event(app, RunEvent{RunEventKind::Exit, exit_code_, {}});
  shortcuts_.reset();
  std::vector<std::shared_ptr<NativeWindow>> left;
  {
    std::lock_guard lock(mutex_);
    left = windows_;
  }
  for (auto& w : left)
    if (w->alive()) (void)w->destroy();
  // Lets GTK and WebKit finish the windows' destruction (bounded: the web view may keep timers).
  for (int i = 0; i < 200 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
  return exit_code_;
}

}  // namespace pm::shell::native
