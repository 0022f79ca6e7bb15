#pragma once
// The front end as plug-ins and the application see it: its windows, its main thread and its
// event loop. The native window (GTK + WebKitGTK) and the windowless loop of the browser bridge
// implement it; the running front end is managed in the App's state registry under `Host`.
//
// Window operations run on the main thread only; code on another thread hands them over with
// run_on_main().
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/app.hpp"

namespace pm::shell {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;  // the part of the screen left to windows
  PhysicalSize work_size;
  double scale_factor = 1.0;
};

// A declared window, in logical pixels.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = "Pellmora";
  double width = 1920;
  double height = 1080;
  std::optional<double> min_width = 1024;
  std::optional<double> min_height = 700;
  bool center = true;
  bool visible = false;
  bool resizable = true;
};

enum class Attention { Critical, Informational };

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> request_user_attention(std::optional<Attention> kind) = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> toggle_maximize() = 0;
  // Closes the window at once, without a close-requested event.
  virtual Result<void> destroy() = 0;

  virtual Result<std::string> title() = 0;
  virtual Result<void> set_title(const std::string& title) = 0;

  virtual Result<double> scale_factor() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;  // the content area
  virtual Result<PhysicalSize> outer_size() = 0;  // with the frame and title bar
  virtual Result<PhysicalPosition> inner_position() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  // Physical pixels; the configured minimum still holds.
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;

  // None when the platform knows no monitor for the window.
  virtual Result<std::optional<Monitor>> current_monitor() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<std::vector<Monitor>> available_monitors() = 0;
  virtual Result<PhysicalPosition> cursor_position() = 0;

  // The yes/no queries of the page ("is_visible", "is_focused", ...); an unknown name fails.
  virtual Result<bool> flag(std::string_view name) = 0;
};

// A key event of a system-wide shortcut.
enum class KeyState { Pressed, Released };

// System-wide keyboard shortcuts, when the platform offers them.
class ShortcutBackend {
 public:
  virtual ~ShortcutBackend() = default;
  using Handler = std::function<void(const std::string& accelerator, KeyState state)>;
  // Grabs the key combination written as `accelerator` (already checked by the plug-in).
  virtual Result<void> grab(const std::string& accelerator) = 0;
  virtual void ungrab(const std::string& accelerator) = 0;
  virtual void set_handler(Handler handler) = 0;
};

// What the loop tells the application, in the order it happens.
enum class RunEventKind { Ready, ExitRequested, WindowDestroyed, Exit };

struct RunEvent {
  RunEventKind kind;
  int exit_code = 0;    // ExitRequested, Exit
  std::string label;    // WindowDestroyed
};

// The hooks the loop calls on its own thread (the main thread).
struct LoopHooks {
  // Runs once after the declared windows exist; an error ends the start-up.
  std::function<Result<void>(App&)> setup;
  std::function<void(App&, const RunEvent&)> on_event;
};

class Host {
 public:
  virtual ~Host() = default;

  // The window of that label, or null. The handle may be kept; its operations run on the
  // main thread.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;

  // Queues `task` for the main thread; false once the loop accepts no more work.
  virtual bool run_on_main(std::function<void()> task) = 0;
  // Asks the loop to end with `code`; false once the loop accepts no more requests.
  virtual bool request_exit(int code) = 0;
  // Asks for a restart: the loop ends with 0 and the program starts again after clean-up.
  void request_restart();
  bool restart_requested() const;

  virtual ShortcutBackend* shortcuts() { return nullptr; }

  // Creates the declared windows, runs setup, then the loop until an exit; answers the exit
  // code, or the setup's error (the window creation's error included).
  virtual Result<int> run(App& app, const std::vector<WindowConfig>& windows, LoopHooks hooks) = 0;

 private:
  mutable std::mutex restart_mutex_;
  bool restart_ = false;
};

// The front end managed by `app`, or null (headless contexts).
std::shared_ptr<Host> host_of(const App& app);

// The native window front end, when the executable carries it: the native library sets the
// factory while the program starts. The factory answers null (and says why) when no window
// can be opened on this display.
using NativeHostFactory = std::shared_ptr<Host> (*)(std::string& why_not);
void set_native_host_factory(NativeHostFactory factory);
NativeHostFactory native_host_factory();

// A window kept in memory: what the windowless front end and the tests use. It has no monitor,
// and remembers every change.
class MemoryWindow final : public Window {
 public:
  explicit MemoryWindow(WindowConfig config);
  const std::string& label() const override { return config_.label; }

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> unminimize() override;
  Result<void> request_user_attention(std::optional<Attention> kind) override;
  Result<void> start_dragging() override;
  Result<void> toggle_maximize() override;
  Result<void> destroy() override;
  Result<std::string> title() override;
  Result<void> set_title(const std::string& title) override;
  Result<double> scale_factor() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalPosition> inner_position() override;
  Result<PhysicalPosition> outer_position() override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  Result<std::optional<Monitor>> current_monitor() override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::vector<Monitor>> available_monitors() override;
  Result<PhysicalPosition> cursor_position() override;
  Result<bool> flag(std::string_view name) override;

  // Test doubles: a monitor to report, and a frame around the content.
  void set_monitors(std::optional<Monitor> current, std::optional<Monitor> primary);
  void set_frame(std::uint32_t dx, std::uint32_t dy);
  void set_minimized(bool minimized);
  bool destroyed() const;
  std::optional<Attention> attention() const;

 private:
  mutable std::mutex mutex_;
  WindowConfig config_;
  std::string title_;
  PhysicalSize inner_;
  PhysicalPosition position_;
  std::uint32_t frame_dx_ = 0, frame_dy_ = 0;
  bool visible_, focused_ = false, minimized_ = false, maximized_ = false, destroyed_ = false;
  std::optional<Attention> attention_;
  std::optional<Monitor> current_, primary_;
};

// The windowless front end: a task queue drained on the thread that calls run(), with memory
// windows. Used behind the browser bridge and by tests.
class QueueHost final : public Host {
 public:
  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  bool run_on_main(std::function<void()> task) override;
  bool request_exit(int code) override;
  Result<int> run(App& app, const std::vector<WindowConfig>& windows, LoopHooks hooks) override;

  // Windows can also be added before run() (tests without a loop).
  std::shared_ptr<MemoryWindow> add_window(WindowConfig config);
  // Runs the queued tasks on the calling thread (tests without a loop).
  void drain();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::shared_ptr<MemoryWindow>> windows_;
  std::optional<int> exit_code_;
  bool closed_ = false;
};

}  // namespace pm::shell
