/*
 * Implements one GTK window with its web view and carries the traffic between the page and the
 * application. A page message enters through on_script_message, handle_message routes its command
 * to the host's invocation threads, and the answer comes back as a script evaluated on the main
 * thread. Application events take that same last step through the sink installed by create. Two
 * scheme handlers serve the embedded UI and the local files. GTK's "destroy" signal clears window_
 * and view_; from then on window operations fail with kGone and evaluate does nothing.
 */
#include <cstdlib>
#include <libsoup/soup.h>

#include <cmath>

#include "app/context.hpp"
#include "core/json/value.hpp"
#include "core/log/log.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/native/gtk_host.hpp"
#include "shell/test_hooks.hpp"
#include "shell/native/page_interface.hpp"
#include "shell/page_message.hpp"
#include "shell/plugins/event.hpp"
#include "shell/plugins/window.hpp"

namespace pm::shell::native {
namespace {

const Failure kGone{"the window no longer exists"};

std::string app_origin() { return std::string(contract::kNativeAppScheme) + "://localhost"; }

// One web context for the application: its data (local storage) under the data root, and
// the two schemes of the embedded UI and the local files, both secure.
WebKitWebContext* shared_context(NativeWindow* first) {
  // Lives as long as the process and is shared by the windows, which is why create registers the
  // scheme handlers only once.
  static WebKitWebContext* context = nullptr;
  if (context) return context;
  const auto base = pm::app::default_data_root() / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
  context = webkit_web_context_new_with_website_data_manager(data);
  // The context holds its own reference to the data manager, so the local one is dropped.
  g_object_unref(data);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (std::string_view scheme : {contract::kNativeAppScheme, contract::kNativeAssetScheme}) {
    const std::string s(scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security, s.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, s.c_str());
  }
  (void)first;
  return context;
}

// GDK reports geometry in logical units, and Monitor holds physical pixels, so everything is
// multiplied by the scale: a 1920x1080 geometry at scale 2 becomes 3840x2160. The position is
// scaled the same way.
Monitor to_monitor(GdkMonitor* m) {
  Monitor out;
  const int scale = gdk_monitor_get_scale_factor(m);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(m, &geometry);
  gdk_monitor_get_workarea(m, &work);
  if (const char* model = gdk_monitor_get_model(m)) out.name = model;
  out.position = {geometry.x * scale, geometry.y * scale};
  out.size = {static_cast<std::uint32_t>(geometry.width * scale), static_cast<std::uint32_t>(geometry.height * scale)};
  out.work_position = {work.x * scale, work.y * scale};
  out.work_size = {static_cast<std::uint32_t>(work.width * scale), static_cast<std::uint32_t>(work.height * scale)};
  out.scale_factor = scale;
  return out;
}

void finish(WebKitURISchemeRequest* request, const AssetResponse& r) {
  // g_bytes_new copies the body, so WebKit can read the stream after the caller's AssetResponse is
  // gone.
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!r.content_type.empty()) {
    // The MIME type alone for the response, the whole value (charset included) in its headers:
    // once headers are set they decide, and "nosniff" refuses a script without its type.
    const std::string mime = r.content_type.substr(0, r.content_type.find(';'));
    // For "text/html; charset=utf-8" the type passed here is "text/html"; without a semicolon find
    // returns npos and the whole value is kept.
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  }
  for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!r.content_encoding.empty()) soup_message_headers_append(headers, "Content-Encoding", r.content_encoding.c_str());
  // The response takes ownership of the headers here, so they are not released below, unlike the
  // three objects that are.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The first page load of the process, logged once: the end of a cold start.
void log_first_load(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  static bool logged = false;
  // The flag is static, so it is shared by the windows: the first one to finish loading is logged
  // and later loads are ignored.
  if (event != WEBKIT_LOAD_FINISHED || logged) return;
  logged = true;
  const char* uri = webkit_web_view_get_uri(view);
  log::info("app_lib", "🪟 Première page chargée : {}", uri ? uri : "");
}

}  // namespace

NativeWindow::NativeWindow(GtkHost& host, App& app, WindowConfig config)
    : host_(host), app_(app), config_(std::move(config)) {}

NativeWindow::~NativeWindow() {
  // Normally on_destroy has already removed the sink and set the id to 0; this covers an object
  // that goes away without that signal.
  if (event_sink_) app_.remove_event_sink(event_sink_);
}

// Needs an object already owned by a shared_ptr: the event sink captures weak_from_this(), which
// would otherwise be empty and drop each event without a trace.
bool NativeWindow::create(std::string& error) {
  WebKitWebContext* context = shared_context(this);
  static bool schemes = false;
  // The context is shared, so a second window must not register the same schemes again.
  if (!schemes) {
    schemes = true;
    webkit_web_context_register_uri_scheme(context, std::string(contract::kNativeAppScheme).c_str(),
                                           &NativeWindow::on_app_scheme, this, nullptr);
    webkit_web_context_register_uri_scheme(context, std::string(contract::kNativeAssetScheme).c_str(),
                                           &NativeWindow::on_asset_scheme, this, nullptr);
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) {
    error = "cannot create the window \"" + config_.label + "\"";
    return false;
  }
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(config_.width)),
                              static_cast<int>(std::lround(config_.height)));
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.resizable);
  // One minimum is enough to set the hint; the missing one is passed as 0 and puts no floor on
  // that dimension.
  if (config_.min_width || config_.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(config_.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(config_.min_height.value_or(0)));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config_.center) gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  // The scripts and the message handler go into this manager before the view exists, so the first
  // document already finds them.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string script = page_interface_script(config_.label);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  if (const auto extra = test_page_script()) {  // non-release builds only
    WebKitUserScript* test_script = webkit_user_script_new(extra->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, test_script);
    webkit_user_script_unref(test_script);
  }
  const std::string handler(contract::kScriptMessageName);
  // The signal's detail is the handler name, so only messages posted to that handler arrive.
  // Connecting before registering leaves no gap in which a message could be lost.
  g_signal_connect(content, ("script-message-received::" + handler).c_str(), G_CALLBACK(&NativeWindow::on_script_message),
                   this);
  webkit_user_content_manager_register_script_message_handler(content, handler.c_str());

  // The context and the content manager can only be given while the view is constructed, hence
  // g_object_new with properties instead of setters afterwards.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // PM_WEBVIEW_CONSOLE=1 copies the page's console to standard error (developers).
  if (const char* console = std::getenv("PM_WEBVIEW_CONSOLE"); console && std::string_view(console) == "1")
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&NativeWindow::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&log_first_load), nullptr);
  // A new document (a reload) starts without listeners: those of the old one are forgotten, or
  // a close request would wait for a page that is gone.
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     // Committed is the moment the new document replaces the old one; a navigation
                     // that fails before it keeps the current page's listeners.
                     if (event != WEBKIT_LOAD_COMMITTED) return;
                     if (auto listeners = static_cast<NativeWindow*>(self)->app_.states().try_get<PageListeners>())
                       listeners->clear();
                   }),
                   this);

  // The container takes over the view's floating reference, so the view goes with the window and
  // on_destroy can clear both pointers together.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // Only the view is shown here, so show() has just the window left to show.
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&NativeWindow::on_destroy), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&NativeWindow::on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&NativeWindow::on_focus_in), this);
  // Realised but not mapped: the window has a monitor and sizes before it is shown.
  gtk_widget_realize(window_);

  // Every event of the application reaches the page once its bridge is there; one emitted
  // while the page still loads (a watcher's first report) is left to the page's own first query.
  std::weak_ptr<NativeWindow> weak = weak_from_this();
  GtkHost* host = &host_;
  // The sink holds a weak pointer, not this: a script may still be queued on the main loop when
  // the window is gone, and the lock then fails and the script is dropped.
  event_sink_ = app_.add_event_sink([weak, host](const Event& event) {
    const std::string fn = std::string("window.") + std::string(contract::kEventFunction);
    // The typeof test skips the call in a document that has not defined the function. The dump is
    // compact, and the replace handler substitutes invalid UTF-8 where the default would throw. An
    // event "tick" with payload 3 is passed as {"event":"tick","payload":3}.
    const std::string script = "if (typeof " + fn + " === 'function') " + fn + "(" +
                               json::Value{{"event", event.name}, {"payload", event.payload}}.dump(
                                   -1, ' ', false, json::Value::error_handler_t::replace) +
                               ")";
    host->run_on_main([weak, script] {
      if (auto w = weak.lock()) w->evaluate(script);
    });
  });

  // Loading starts last, once the scripts, signal handlers and event sink are in place.
  const std::string url = app_origin() + "/" + config_.url;
  webkit_web_view_load_uri(view_, url.c_str());
  return true;
}

void NativeWindow::evaluate(const std::string& script) {
  // Queued scripts can run after on_destroy has cleared view_ while the object itself still lives
  // in the host's list.
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Tells route_page_message whether the message comes from the embedded UI. The slash after the
// origin matters: without it, a host name that merely begins with "localhost" would match too.
// With no view or no address yet, the answer is false.
bool NativeWindow::local_page() const {
  const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  return uri && std::string_view(uri).starts_with(app_origin() + "/");
}

void NativeWindow::handle_message(const std::string& text) {
  std::weak_ptr<NativeWindow> weak = weak_from_this();
  GtkHost* host = &host_;
  // Makes the responder for one call id. Answer 7, successful, with the JSON [1], becomes a call
  // of the answer function with (7, true, [1]). The JSON is inserted as it is, without quoting, so
  // it must already be a complete value. The responder may be called from an invocation thread;
  // only the posted task touches the web view.
  const auto responder_for = [weak, host](std::int64_t id) {
    return Responder([weak, host, id](Answer answer) {
      const std::string script = std::string("window.") + std::string(contract::kAnswerFunction) + "(" +
                                 std::to_string(id) + ", " + (answer.ok ? "true" : "false") + ", " + answer.json + ")";
      host->run_on_main([weak, script] {
        if (auto w = weak.lock()) w->evaluate(script);
      });
    });
  };
  // Commands run on the front end's invocation threads: the main loop goes on with the
  // window's events meanwhile, and window operations come back to it through run_on_main.
  route_page_message(text, local_page(), responder_for, [this](std::string command, Payload payload, Responder responder) {
    // shared_from_this gives the invocation its own hold on the App, so the App cannot go away
    // while the command waits or runs.
    host_.invocations().post(Invocation{std::move(command), std::move(payload), std::move(responder), app_.shared_from_this()});
  });
}

void NativeWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // A message that is not a string is dropped without an answer.
  if (!jsc_value_is_string(value)) return;
  // jsc_value_to_string returns newly allocated memory, which is copied into the string and then
  // freed.
  gchar* text = jsc_value_to_string(value);
  const std::string message(text ? text : "");
  g_free(text);
  static_cast<NativeWindow*>(self)->handle_message(message);
}

gboolean NativeWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) {
  // FALSE leaves other decisions, such as those about responses, to WebKit's default. The cast
  // below is valid only for the two types let through here.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes an empty string, which matches neither allowed form and is therefore
  // refused.
  const std::string_view target = uri ? uri : "";
  // The window shows the embedded UI only; no new windows.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      !(target.starts_with(app_origin() + "/") || target == "about:blank")) {
    // Ignoring the decision cancels the navigation, and TRUE tells WebKit that it has been
    // settled, so the default handler does not run.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void NativeWindow::on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish(request, serve_embedded(path ? path : "/"));
}

void NativeWindow::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string_view path = raw ? raw : "";
  // The address's path begins with a slash that separates it from the host; exactly one is
  // removed, so "/a" is passed on as "a" and "//a" as "/a".
  if (path.starts_with('/')) path.remove_prefix(1);
  auto scopes = static_cast<NativeWindow*>(self)->app_.states().try_get<AssetScopes>();
  // Stands in when the application manages no AssetScopes, so serve_scoped_file always receives a
  // scope object to decide with.
  static const AssetScopes none;
  finish(request, serve_scoped_file(scopes ? *scopes : none, path));
}

// The order matters: window_ is cleared first because window_destroyed counts the windows still
// alive to detect the last one. The sink is removed here so that a dead window no longer receives
// events, and its id is zeroed so the destructor does not remove it twice.
void NativeWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<NativeWindow*>(self);
  me->window_ = nullptr;
  me->view_ = nullptr;
  if (me->event_sink_) {
    me->app_.remove_event_sink(me->event_sink_);
    me->event_sink_ = 0;
  }
  me->host_.window_destroyed(me->config_.label);
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<NativeWindow*>(self);
  request_window_close(me->app_, *me);
  return TRUE;  // the close request decides; GTK does not destroy by itself
}

gboolean NativeWindow::on_focus_in(GtkWidget* widget, GdkEvent*, gpointer) {
  // Receiving the focus ends the attention request made by request_user_attention. Returning FALSE
  // lets GTK go on with its own focus handling.
  gtk_window_set_urgency_hint(GTK_WINDOW(widget), FALSE);
  return FALSE;
}

// Null after destruction and also before the widget is realised, so callers check it separately
// from window_.
GdkWindow* NativeWindow::gdk_window() const { return window_ ? gtk_widget_get_window(window_) : nullptr; }
// Never below 1, which lets set_inner_size and set_outer_position divide by it.
int NativeWindow::scale() const { return window_ ? std::max(1, gtk_widget_get_scale_factor(window_)) : 1; }

// Opens each window operation: it returns kGone once the window is destroyed and otherwise
// declares gw. It must come before any GTK call, since window_ may be null. Methods that do not
// need gw cast it to void to avoid an unused-variable warning.
#define PM_WINDOW()      \
  if (!window_) return Failure(kGone); \
  GtkWindow* gw = GTK_WINDOW(window_)

Result<void> NativeWindow::show() {
  PM_WINDOW();
  gtk_widget_show(window_);
  (void)gw;
  return {};
}
Result<void> NativeWindow::hide() {
  PM_WINDOW();
  (void)gw;
  gtk_widget_hide(window_);
  return {};
}
Result<void> NativeWindow::set_focus() {
  PM_WINDOW();
  gtk_window_present(gw);
  return {};
}
Result<void> NativeWindow::unminimize() {
  PM_WINDOW();
  gtk_window_deiconify(gw);
  return {};
}
Result<void> NativeWindow::request_user_attention(std::optional<Attention> kind) {
  PM_WINDOW();
  // The kind of attention makes no difference here: any value sets the hint, and an empty optional
  // clears it.
  gtk_window_set_urgency_hint(gw, kind.has_value());
  return {};
}
Result<void> NativeWindow::start_dragging() {
  PM_WINDOW();
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Failure{"no pointer device"};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The request comes from the page without a GDK event, so the primary button and
  // GDK_CURRENT_TIME are given explicitly. The pointer position is already in the root coordinates
  // the call expects and is not scaled.
  gtk_window_begin_move_drag(gw, 1, x, y, GDK_CURRENT_TIME);
  return {};
}
Result<void> NativeWindow::toggle_maximize() {
  PM_WINDOW();
  if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
  else gtk_window_maximize(gw);
  return {};
}
// gtk_widget_destroy emits the signal before it returns, so on_destroy has run by then and a
// second call gets kGone.
Result<void> NativeWindow::destroy() {
  PM_WINDOW();
  (void)gw;
  gtk_widget_destroy(window_);  // "destroy" clears window_
  return {};
}
Result<std::string> NativeWindow::title() {
  PM_WINDOW();
  const char* t = gtk_window_get_title(gw);
  return std::string(t ? t : "");
}
Result<void> NativeWindow::set_title(const std::string& title) {
  PM_WINDOW();
  gtk_window_set_title(gw, title.c_str());
  return {};
}
Result<double> NativeWindow::scale_factor() {
  PM_WINDOW();
  (void)gw;
  return static_cast<double>(scale());
}
Result<PhysicalSize> NativeWindow::inner_size() {
  PM_WINDOW();
  int w = 0, h = 0;
  gtk_window_get_size(gw, &w, &h);
  const int s = scale();
  // An 800x600 window at scale 2 gives 1600x1200. Clamping at 0 comes before the cast, because a
  // negative value would turn into a huge unsigned one.
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * s)), static_cast<std::uint32_t>(std::max(0, h * s))};
}
Result<PhysicalSize> NativeWindow::outer_size() {
  PM_WINDOW();
  GdkWindow* gdk = gdk_window();
  // Frame extents include the window manager's decorations, which exist only once the window is
  // mapped; until then the inner size is the best answer.
  if (!gdk || !gtk_widget_get_mapped(window_)) return inner_size();
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  const int s = scale();
  (void)gw;
  return PhysicalSize{static_cast<std::uint32_t>(std::max(0, frame.width * s)),
                      static_cast<std::uint32_t>(std::max(0, frame.height * s))};
}
Result<PhysicalPosition> NativeWindow::inner_position() {
  PM_WINDOW();
  GdkWindow* gdk = gdk_window();
  // outer_position never calls back into this method, so the fallback cannot recurse.
  if (!gdk) return outer_position();
  int x = 0, y = 0;
  // The origin is that of the content area in root coordinates, without the title bar or borders
  // that the frame extents include.
  gdk_window_get_origin(gdk, &x, &y);
  const int s = scale();
  (void)gw;
  return PhysicalPosition{x * s, y * s};
}
Result<PhysicalPosition> NativeWindow::outer_position() {
  PM_WINDOW();
  int x = 0, y = 0;
  GdkWindow* gdk = gdk_window();
  if (gdk && gtk_widget_get_mapped(window_)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    // An unmapped window has no frame on screen to measure, so GTK's own record of the position is
    // used.
    gtk_window_get_position(gw, &x, &y);
  }
  const int s = scale();
  return PhysicalPosition{x * s, y * s};
}
Result<void> NativeWindow::set_inner_size(PhysicalSize size) {
  PM_WINDOW();
  const int s = scale();
  // Integer division rounds down to whole logical units: a width of 1601 at scale 2 asks for 800,
  // which inner_size reports as 1600. GTK requires sizes above zero, hence the minimum of 1.
  gtk_window_resize(gw, std::max(1, static_cast<int>(size.width) / s), std::max(1, static_cast<int>(size.height) / s));
  return {};
}
Result<void> NativeWindow::set_outer_position(PhysicalPosition position) {
  PM_WINDOW();
  const int s = scale();
  // Drops the centring that create may have asked for, so that it does not compete with the
  // explicit position.
  gtk_window_set_position(gw, GTK_WIN_POS_NONE);
  // Division truncates toward zero: -3 at scale 2 becomes -1, which reads back as -2.
  gtk_window_move(gw, position.x / s, position.y / s);
  return {};
}
Result<std::optional<Monitor>> NativeWindow::current_monitor() {
  PM_WINDOW();
  (void)gw;
  GdkWindow* gdk = gdk_window();
  GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), gdk) : nullptr;
  // Not finding a monitor is a successful result holding an empty optional; only a destroyed
  // window is a failure.
  if (!m) return std::optional<Monitor>{};
  return std::optional<Monitor>(to_monitor(m));
}
Result<std::optional<Monitor>> NativeWindow::primary_monitor() {
  PM_WINDOW();
  (void)gw;
  GdkMonitor* m = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
  // A display need not have a primary monitor, so this too is an empty success.
  if (!m) return std::optional<Monitor>{};
  return std::optional<Monitor>(to_monitor(m));
}
Result<std::vector<Monitor>> NativeWindow::available_monitors() {
  PM_WINDOW();
  (void)gw;
  GdkDisplay* d = gtk_widget_get_display(window_);
  std::vector<Monitor> all;
  // An index GDK has no monitor for is skipped, so the list may be shorter than the count and
  // holds no blank entries.
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i)
    if (GdkMonitor* m = gdk_display_get_monitor(d, i)) all.push_back(to_monitor(m));
  return all;
}
Result<PhysicalPosition> NativeWindow::cursor_position() {
  PM_WINDOW();
  (void)gw;
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window_));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return Failure{"no pointer device"};
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer's logical position is multiplied by this window's scale, even when the pointer is
  // over another monitor.
  const int s = scale();
  return PhysicalPosition{x * s, y * s};
}
Result<bool> NativeWindow::flag(std::string_view name) {
  PM_WINDOW();
  GdkWindow* gdk = gdk_window();
  // Without a GDK window the state is 0, so the queries that test its bits answer false instead of
  // failing.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  if (name == "is_visible") return bool(gtk_widget_get_visible(window_));
  if (name == "is_focused") return bool(gtk_window_is_active(gw));
  if (name == "is_minimized") return (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (name == "is_maximized") return bool(gtk_window_is_maximized(gw));
  if (name == "is_fullscreen") return (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (name == "is_always_on_top") return (state & GDK_WINDOW_STATE_ABOVE) != 0;
  if (name == "is_decorated") return bool(gtk_window_get_decorated(gw));
  // GTK 3 has no separate setting for maximizing, so both names report whether the window is
  // resizable.
  if (name == "is_resizable" || name == "is_maximizable") return bool(gtk_window_get_resizable(gw));
  if (name == "is_minimizable") return true;
  if (name == "is_closable") return bool(gtk_window_get_deletable(gw));
  if (name == "is_enabled") return bool(gtk_widget_get_sensitive(window_));
  // An unknown name is a failure and not false, so a misspelt query cannot pass for a real answer.
  return Failure{"unknown window query " + std::string(name)};
}

#undef PM_WINDOW

}  // namespace pm::shell::native
