#include "shell/plugins/host.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pm::shell {

void Host::request_restart() {
  {
    std::lock_guard lock(restart_mutex_);
    restart_ = true;
  }
  request_exit(0);
}

bool Host::restart_requested() const {
  std::lock_guard lock(restart_mutex_);
  return restart_;
}

std::shared_ptr<Host> host_of(const App& app) { return app.states().try_get<Host>(); }

namespace {
std::atomic<NativeHostFactory> g_native_factory{nullptr};
}
void set_native_host_factory(NativeHostFactory factory) { g_native_factory.store(factory); }
NativeHostFactory native_host_factory() { return g_native_factory.load(); }

// ---- MemoryWindow ----

MemoryWindow::MemoryWindow(WindowConfig config)
    : config_(std::move(config)),
      title_(config_.title),
      inner_{static_cast<std::uint32_t>(std::lround(config_.width)), static_cast<std::uint32_t>(std::lround(config_.height))},
      visible_(config_.visible) {}

namespace {
const Failure kDestroyed{"window destroyed"};
}

#define PM_LIVE()                          \
  std::lock_guard lock(mutex_);            \
  if (destroyed_) return Failure(kDestroyed)

Result<void> MemoryWindow::show() {
  PM_LIVE();
  visible_ = true;
  return {};
}
Result<void> MemoryWindow::hide() {
  PM_LIVE();
  visible_ = false;
  return {};
}
Result<void> MemoryWindow::set_focus() {
  PM_LIVE();
  focused_ = true;
  attention_.reset();
  return {};
}
Result<void> MemoryWindow::unminimize() {
  PM_LIVE();
  minimized_ = false;
  return {};
}
Result<void> MemoryWindow::request_user_attention(std::optional<Attention> kind) {
  PM_LIVE();
  attention_ = kind;
  return {};
}
Result<void> MemoryWindow::start_dragging() {
  PM_LIVE();
  return {};
}
Result<void> MemoryWindow::toggle_maximize() {
  PM_LIVE();
  maximized_ = !maximized_;
  return {};
}
Result<void> MemoryWindow::destroy() {
  PM_LIVE();
  destroyed_ = true;
  visible_ = false;
  return {};
}
Result<std::string> MemoryWindow::title() {
  PM_LIVE();
  return title_;
}
Result<void> MemoryWindow::set_title(const std::string& title) {
  PM_LIVE();
  title_ = title;
  return {};
}
Result<double> MemoryWindow::scale_factor() {
  PM_LIVE();
  return current_ ? current_->scale_factor : 1.0;
}
Result<PhysicalSize> MemoryWindow::inner_size() {
  PM_LIVE();
  return inner_;
}
Result<PhysicalSize> MemoryWindow::outer_size() {
  PM_LIVE();
  return PhysicalSize{inner_.width + frame_dx_, inner_.height + frame_dy_};
}
Result<PhysicalPosition> MemoryWindow::inner_position() {
  PM_LIVE();
  return PhysicalPosition{position_.x + static_cast<std::int32_t>(frame_dx_ / 2),
                          position_.y + static_cast<std::int32_t>(frame_dy_ - frame_dx_ / 2)};
}
Result<PhysicalPosition> MemoryWindow::outer_position() {
  PM_LIVE();
  return position_;
}
Result<void> MemoryWindow::set_inner_size(PhysicalSize size) {
  PM_LIVE();
  const double scale = current_ ? current_->scale_factor : 1.0;
  auto min_of = [scale](const std::optional<double>& v) {
    return v ? static_cast<std::uint32_t>(std::lround(*v * scale)) : 0u;
  };
  inner_ = {std::max(size.width, min_of(config_.min_width)), std::max(size.height, min_of(config_.min_height))};
  return {};
}
Result<void> MemoryWindow::set_outer_position(PhysicalPosition position) {
  PM_LIVE();
  position_ = position;
  return {};
}
Result<std::optional<Monitor>> MemoryWindow::current_monitor() {
  PM_LIVE();
  return current_;
}
Result<std::optional<Monitor>> MemoryWindow::primary_monitor() {
  PM_LIVE();
  return primary_;
}
Result<std::vector<Monitor>> MemoryWindow::available_monitors() {
  PM_LIVE();
  std::vector<Monitor> all;
  if (primary_) all.push_back(*primary_);
  if (current_ && (!primary_ || current_->name != primary_->name)) all.push_back(*current_);
  return all;
}
Result<PhysicalPosition> MemoryWindow::cursor_position() {
  PM_LIVE();
  return PhysicalPosition{};
}
Result<bool> MemoryWindow::flag(std::string_view name) {
  PM_LIVE();
  if (name == "is_visible") return visible_;
  if (name == "is_focused") return focused_;
  if (name == "is_minimized") return minimized_;
  if (name == "is_maximized") return maximized_;
  if (name == "is_fullscreen" || name == "is_always_on_top") return false;
  if (name == "is_decorated" || name == "is_enabled" || name == "is_maximizable" || name == "is_minimizable" ||
      name == "is_closable")
    return true;
  if (name == "is_resizable") return config_.resizable;
  return Failure{"unknown window query " + std::string(name)};
}

#undef PM_LIVE

void MemoryWindow::set_monitors(std::optional<Monitor> current, std::optional<Monitor> primary) {
  std::lock_guard lock(mutex_);
  current_ = std::move(current);
  primary_ = std::move(primary);
}
void MemoryWindow::set_frame(std::uint32_t dx, std::uint32_t dy) {
  std::lock_guard lock(mutex_);
  frame_dx_ = dx;
  frame_dy_ = dy;
}
void MemoryWindow::set_minimized(bool minimized) {
  std::lock_guard lock(mutex_);
  minimized_ = minimized;
  if (minimized) focused_ = false;
}
bool MemoryWindow::destroyed() const {
  std::lock_guard lock(mutex_);
  return destroyed_;
}
std::optional<Attention> MemoryWindow::attention() const {
  std::lock_guard lock(mutex_);
  return attention_;
}

// ---- QueueHost ----

std::shared_ptr<Window> QueueHost::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label && !w->destroyed()) return w;
  return nullptr;
}

std::vector<std::string> QueueHost::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  for (auto& w : windows_)
    if (!w->destroyed()) labels.push_back(w->label());
  return labels;
}

std::shared_ptr<MemoryWindow> QueueHost::add_window(WindowConfig config) {
  auto w = std::make_shared<MemoryWindow>(std::move(config));
  std::lock_guard lock(mutex_);
  windows_.push_back(w);
  return w;
}

bool QueueHost::run_on_main(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
  }
  wake_.notify_all();
  return true;
}

bool QueueHost::request_exit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (!exit_code_) exit_code_ = code;
  }
  wake_.notify_all();
  return true;
}

void QueueHost::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

Result<int> QueueHost::run(App& app, const std::vector<WindowConfig>& windows, LoopHooks hooks) {
  for (const auto& config : windows) add_window(config);
  if (hooks.setup) {
    auto ready = hooks.setup(app);
    if (!ready.ok()) {
      std::lock_guard lock(mutex_);
      closed_ = true;
      return Failure{ready.error()};
    }
  }
  auto notify = [&](const RunEvent& e) {
    if (hooks.on_event) hooks.on_event(app, e);
  };
  notify(RunEvent{RunEventKind::Ready, 0, {}});

  bool had_windows = !windows.empty();
  std::vector<std::string> live = window_labels();
  int code = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !tasks_.empty() || exit_code_.has_value(); });
      if (tasks_.empty()) {
        code = *exit_code_;
        break;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    // A destroyed window is announced; the last one gone ends the loop.
    auto now = window_labels();
    for (const auto& label : live)
      if (std::find(now.begin(), now.end(), label) == now.end()) notify(RunEvent{RunEventKind::WindowDestroyed, 0, label});
    live = std::move(now);
    if (had_windows && live.empty()) {
      had_windows = false;
      request_exit(0);
    }
  }
  notify(RunEvent{RunEventKind::ExitRequested, code, {}});
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    tasks_.clear();
  }
  notify(RunEvent{RunEventKind::Exit, code, {}});
  return code;
}

}  // namespace pm::shell
