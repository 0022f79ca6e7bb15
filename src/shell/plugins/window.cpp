/*
 * Fills a table of named page commands that read or change a native window, and hands the table to
 * the plug-in registry. on_window wraps most commands: it moves the call to the main thread, looks
 * the window up by label and runs a small body on it. The bodies pass the window's Result through
 * map, done or optional_monitor, so a failed window call becomes the command's failure. Sizes and
 * positions coming from the page go through physical_pair and then to_u32 or to_i32 before they
 * reach the window.
 */
#include "shell/plugins/window.hpp"

#include <algorithm>
#include <cmath>

#include "shell/plugins/event.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {

// The choice is made per window label: a listener registered by another window's page does not
// hold this one back. Once the event is sent the function returns with the window still open, so
// closing is then up to the page.
void request_window_close(App& app, Window& window) {
  auto listeners = app.states().try_get<PageListeners>();
  if (listeners && listeners->has_listener(kCloseRequestedEvent, window.label())) {
    app.emit(kCloseRequestedEvent, json::Value{{"label", window.label()}});
    return;
  }
  (void)window.destroy();
}

// An empty monitor name is answered as null rather than as an empty string.
json::Value monitor_json(const Monitor& m) {
  return json::Value{{"name", m.name.empty() ? json::Value(nullptr) : json::Value(m.name)},
                     {"position", {{"x", m.position.x}, {"y", m.position.y}}},
                     {"size", {{"width", m.size.width}, {"height", m.size.height}}},
                     {"workArea",
                      {{"position", {{"x", m.work_position.x}, {"y", m.work_position.y}}},
                       {"size", {{"width", m.work_size.width}, {"height", m.work_size.height}}}}},
                     {"scaleFactor", m.scale_factor}};
}

namespace {

using plugin_support::args;

json::Value size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
json::Value position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

// Turns a successful value into JSON with `f`; a failure keeps its error text and `f` is not
// called.
template <class T, class F>
Result<json::Value> map(Result<T> r, F f) {
  if (!r.ok()) return Failure{r.error()};
  return f(r.value());
}

// For calls that yield no value: success is answered as null.
Result<json::Value> done(Result<void> r) {
  if (!r.ok()) return Failure{r.error()};
  return json::Value(nullptr);
}

// Keeps two cases apart: a failed query stays a failure, while a query that succeeds without
// finding a monitor answers null.
Result<json::Value> optional_monitor(Result<std::optional<Monitor>> r) {
  return map(std::move(r), [](const std::optional<Monitor>& m) { return m ? monitor_json(*m) : json::Value(nullptr); });
}

// Rounds to the nearest whole pixel and keeps the result in range: -5 gives 0, 799.5 gives 800.
std::uint32_t to_u32(double v) {
  // Written as a negated test so that NaN, for which every comparison is false, also ends here as
  // 0.
  if (!(v > 0)) return 0;
  // Larger values must be caught before the cast, which would otherwise drop the high bits.
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(std::llround(v));
}
// Signed counterpart of to_u32, since a window left of or above the origin has negative
// coordinates. Halves round away from zero: -10.5 gives -11.
std::int32_t to_i32(double v) {
  // NaN has no defined llround result, so it is answered before the rounding.
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::llround(v), -2147483648LL, 2147483647LL));
}

// {"Logical": {a, b}} or {"Physical": {a, b}}: the two numbers in physical pixels.
Result<std::pair<double, double>> physical_pair(const json::Value& a, Window& w, const char* first, const char* second) {
  auto value = a.find("value");
  // Exactly one member is required, because that member's key names the unit and two would be
  // ambiguous.
  if (value == a.end() || !value->is_object() || value->size() != 1)
    return Failure{"invalid value: expected {\"Logical\": …} or {\"Physical\": …}"};
  // The member through a named iterator: a binding to `*items().begin()` would outlive the
  // iterator it refers to.
  const auto member = value->begin();
  const std::string& kind = member.key();
  const json::Value& inner = member.value();
  // Both members are checked for presence and type here, so the reads at the end cannot meet a
  // missing or non-numeric member.
  if ((kind != "Logical" && kind != "Physical") || !inner.is_object() || !inner.contains(first) ||
      !inner.contains(second) || !inner[first].is_number() || !inner[second].is_number())
    return Failure{std::string("invalid value: expected {\"Logical\": {\"") + first + "\", \"" + second + "\"}}"};
  double scale = 1.0;
  // Only logical pixels need the window's scale: {"Logical": {"width": 800, "height": 600}} at
  // scale 1.5 gives 1200 and 900. Physical values keep the factor 1.0, and the window is not
  // asked.
  if (kind == "Logical") {
    auto s = w.scale_factor();
    if (!s.ok()) return Failure{s.error()};
    scale = s.value();
  }
  return std::pair{inner[first].get<double>() * scale, inner[second].get<double>() * scale};
}

using WindowBody = std::function<Result<json::Value>(Host&, Window&, const json::Value&)>;

// Runs `body` on the main thread with the window named by the call's label ("main" by default).
PluginCommand on_window(WindowBody body) {
  return [body = std::move(body)](Invocation inv) {
    // The arguments and the label are taken out before `inv` is moved away below; the inner lambda
    // holds its own copies because it runs on the main thread.
    const json::Value a = args(inv);
    const std::string label = plugin_support::string_arg(a, "label").value_or("main");
    plugin_support::on_main(std::move(inv), [body, a, label](Host& host) -> Result<json::Value> {
      // The lookup happens on the main thread when the body is about to run, so a window that is
      // gone by then gives an error and the body is skipped.
      auto w = host.window(label);
      if (!w) return Failure{"window not found"};
      return body(host, *w, a);
    });
  };
}

}  // namespace

void register_window_plugin(PluginRegistry& registry) {
  Plugin p{"window", {}};
  auto& c = p.commands;

  for (const char* flag : {"is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                           "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible",
                           "is_enabled", "is_always_on_top"}) {
    // Each command name is also the flag name passed to Window::flag, so the two must stay equal.
    // The lambda captures its own string.
    const std::string name = flag;
    c[name] = on_window([name](Host&, Window& w, const json::Value&) {
      return map(w.flag(name), [](bool b) { return json::Value(b); });
    });
  }
  c["scale_factor"] = on_window([](Host&, Window& w, const json::Value&) {
    return map(w.scale_factor(), [](double s) { return json::Value(s); });
  });
  c["inner_size"] = on_window([](Host&, Window& w, const json::Value&) { return map(w.inner_size(), size_json); });
  c["outer_size"] = on_window([](Host&, Window& w, const json::Value&) { return map(w.outer_size(), size_json); });
  c["inner_position"] =
      on_window([](Host&, Window& w, const json::Value&) { return map(w.inner_position(), position_json); });
  c["outer_position"] =
      on_window([](Host&, Window& w, const json::Value&) { return map(w.outer_position(), position_json); });
  c["title"] = on_window([](Host&, Window& w, const json::Value&) {
    return map(w.title(), [](const std::string& t) { return json::Value(t); });
  });
  // Answers null whatever the theme, yet still fails when the label names no window.
  c["theme"] = on_window([](Host&, Window&, const json::Value&) -> Result<json::Value> { return json::Value(nullptr); });
  c["current_monitor"] =
      on_window([](Host&, Window& w, const json::Value&) { return optional_monitor(w.current_monitor()); });
  c["primary_monitor"] =
      on_window([](Host&, Window& w, const json::Value&) { return optional_monitor(w.primary_monitor()); });
  c["available_monitors"] = on_window([](Host&, Window& w, const json::Value&) {
    return map(w.available_monitors(), [](const std::vector<Monitor>& all) {
      json::Value list = json::Value::array();
      for (const auto& m : all) list.push_back(monitor_json(m));
      return list;
    });
  });
  c["monitor_from_point"] = on_window([](Host&, Window& w, const json::Value& a) -> Result<json::Value> {
    const double x = a.value("x", 0.0), y = a.value("y", 0.0);
    auto all = w.available_monitors();
    if (!all.ok()) return Failure{all.error()};
    // Right and bottom edges are exclusive, so adjoining monitors do not both match: with one at x
    // 0 and width 1920, x = 1920 belongs to its neighbour. Adding the size as a double keeps
    // negative positions signed.
    for (const auto& m : all.value())
      if (x >= m.position.x && y >= m.position.y && x < m.position.x + double(m.size.width) &&
          y < m.position.y + double(m.size.height))
        return monitor_json(m);
    return json::Value(nullptr);
  });
  c["cursor_position"] =
      on_window([](Host&, Window& w, const json::Value&) { return map(w.cursor_position(), position_json); });
  c["get_all_windows"] = on_window([](Host& host, Window&, const json::Value&) -> Result<json::Value> {
    return json::Value(host.window_labels());
  });
  for (const char* mobile : {"activity_name", "scene_identifier"})
    c[mobile] = on_window([](Host&, Window&, const json::Value&) -> Result<json::Value> {
      return Failure{"not available on this platform"};
    });

  c["internal_toggle_maximize"] = on_window([](Host&, Window& w, const json::Value&) -> Result<json::Value> {
    auto resizable = w.flag("is_resizable");
    // A window known to be fixed in size is left alone and the call still succeeds. If the flag
    // cannot be read, the toggle goes ahead.
    if (resizable.ok() && !resizable.value()) return json::Value(nullptr);
    return done(w.toggle_maximize());
  });
  c["show"] = on_window([](Host&, Window& w, const json::Value&) { return done(w.show()); });
  c["set_focus"] = on_window([](Host&, Window& w, const json::Value&) { return done(w.set_focus()); });
  c["unminimize"] = on_window([](Host&, Window& w, const json::Value&) { return done(w.unminimize()); });
  c["start_dragging"] = on_window([](Host&, Window& w, const json::Value&) { return done(w.start_dragging()); });
  c["request_user_attention"] = on_window([](Host&, Window& w, const json::Value& a) -> Result<json::Value> {
    // Stays empty when the page sends no value, and the empty value is passed on to the window as
    // it is.
    std::optional<Attention> kind;
    if (auto v = plugin_support::string_arg(a, "value")) {
      if (*v == "Critical") kind = Attention::Critical;
      else if (*v == "Informational") kind = Attention::Informational;
      else return Failure{"unknown variant `" + *v + "`, expected `Critical` or `Informational`"};
    }
    return done(w.request_user_attention(kind));
  });
  c["set_title"] = on_window([](Host&, Window& w, const json::Value& a) -> Result<json::Value> {
    auto v = plugin_support::string_arg(a, "value");
    if (!v) return Failure{"invalid args `value` for command `set_title`: expected a string"};
    return done(w.set_title(*v));
  });
  c["set_size"] = on_window([](Host&, Window& w, const json::Value& a) -> Result<json::Value> {
    auto size = physical_pair(a, w, "width", "height");
    if (!size.ok()) return Failure{size.error()};
    // A negative width or height becomes 0 here instead of wrapping to a huge unsigned number.
    return done(w.set_inner_size({to_u32(size.value().first), to_u32(size.value().second)}));
  });
  c["set_position"] = on_window([](Host&, Window& w, const json::Value& a) -> Result<json::Value> {
    auto pos = physical_pair(a, w, "x", "y");
    if (!pos.ok()) return Failure{pos.error()};
    return done(w.set_outer_position({to_i32(pos.value().first), to_i32(pos.value().second)}));
  });
  // Written without on_window because request_window_close needs the App as well; the handle is
  // copied before `inv` is moved. The null answer means the request was handled, not that the
  // window is gone.
  c["close"] = [](Invocation inv) {
    const std::string label = plugin_support::string_arg(args(inv), "label").value_or("main");
    AppHandle app = inv.app;
    plugin_support::on_main(std::move(inv), [app, label](Host& host) -> Result<json::Value> {
      auto w = host.window(label);
      if (!w) return Failure{"window not found"};
      request_window_close(*app, *w);
      return json::Value(nullptr);
    });
  };
  c["destroy"] = on_window([](Host&, Window& w, const json::Value&) { return done(w.destroy()); });
  // Not granted to the page; present so that a refusal names the ACL, not a missing command.
  plugin_support::add_closed_commands(c, {"set_always_on_top", "maximize", "minimize", "hide", "set_fullscreen",
                                          "center", "set_resizable", "set_decorations", "set_min_size",
                                          "set_max_size"});
  // `c` refers into `p`, so every command has to be added before this move.
  registry.add(std::move(p));
}

}  // namespace pm::shell
