#pragma once
// The native front end: GTK 3 windows holding a WebKitGTK web view, the GTK main loop on the
// main thread, and X11 key grabs for the global shortcuts. Internal to the native library.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/invocation_pool.hpp"
#include "shell/plugins/host.hpp"

namespace pm::shell::native {

class GtkHost;

// One declared window with its web view, its page bridge and its custom schemes.
class NativeWindow final : public Window, public std::enable_shared_from_this<NativeWindow> {
 public:
  NativeWindow(GtkHost& host, App& app, WindowConfig config);
  ~NativeWindow() override;

  // Builds the GTK objects (hidden) and starts loading the page; false with `error` on failure.
  bool create(std::string& error);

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

  bool alive() const { return window_ != nullptr; }

 private:
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);

  void handle_message(const std::string& text);
  void evaluate(const std::string& script);
  bool local_page() const;
  GdkWindow* gdk_window() const;
  int scale() const;

  GtkHost& host_;
  App& app_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::size_t event_sink_ = 0;
};

// System-wide shortcuts as passive key grabs on the X11 root window.
class X11Shortcuts final : public ShortcutBackend {
 public:
  // Null when the default display is not an X11 one.
  static std::unique_ptr<X11Shortcuts> open();
  ~X11Shortcuts() override;
  Result<void> grab(const std::string& accelerator) override;
  void ungrab(const std::string& accelerator) override;
  void set_handler(Handler handler) override;

 private:
  struct Grab {
    std::string accelerator;
    unsigned keycode;
    unsigned modifiers;
  };
  X11Shortcuts() = default;
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer self);
  std::vector<Grab> grabs_;
  std::vector<std::string> pressed_;  // shortcuts whose key is down
  Handler handler_;
  bool filtering_ = false;
};

class GtkHost final : public Host, public std::enable_shared_from_this<GtkHost> {
 public:
  GtkHost();
  ~GtkHost() override;

  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::string> window_labels() override;
  bool run_on_main(std::function<void()> task) override;
  bool request_exit(int code) override;
  ShortcutBackend* shortcuts() override;
  Result<int> run(App& app, const std::vector<WindowConfig>& windows, LoopHooks hooks) override;

  // A window's GTK objects are gone.
  void window_destroyed(const std::string& label);
  // The threads the page's invocations run on (never the GTK main thread).
  InvocationPool& invocations() { return invocations_; }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<NativeWindow>> windows_;
  std::atomic<bool> accepting_{true};
  bool quitting_ = false;
  int exit_code_ = 0;
  App* app_ = nullptr;
  LoopHooks hooks_;
  std::unique_ptr<X11Shortcuts> shortcuts_;
  bool shortcuts_probed_ = false;
  InvocationPool invocations_{[](Invocation inv) {
    const AppHandle app = inv.app;
    if (app) app->invoke(std::move(inv));
  }};
};

}  // namespace pm::shell::native
