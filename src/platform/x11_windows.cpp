#include "platform/x11_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace pm::platform {
namespace {

// One connection to the display for one look. A window that vanishes between the listing and the
// reads raises BadWindow, and Xlib's default handler would end the process: errors are swallowed
// meanwhile, one look at a time since the handler is the process's.
class XSession {
 public:
  XSession() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    lock_ = std::unique_lock(handler_mutex());
    previous_ = XSetErrorHandler(ignore_errors);
  }
  ~XSession() {
    if (!display_) return;
    XSync(display_, False);
    XSetErrorHandler(previous_);
    XCloseDisplay(display_);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  Display* display() const { return display_; }

 private:
  static std::mutex& handler_mutex() {
    static std::mutex m;
    return m;
  }
  static int ignore_errors(Display*, XErrorEvent*) { return 0; }

  Display* display_;
  std::unique_lock<std::mutex> lock_;
  XErrorHandler previous_ = nullptr;
};

// The items of a window's property when it is of `type` and `format` (8 or 32 bits; format 32
// values arrive as longs), at most `length` 32-bit units of them; none otherwise.
template <class Item>
std::optional<std::vector<Item>> property_items(Display* d, Window w, Atom property, Atom type, int format, long length) {
  Atom actual = None;
  int actual_format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, length, False, type, &actual, &actual_format, &n, &after, &data) != Success)
    return std::nullopt;
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  if (!data || actual != type || actual_format != format) return std::nullopt;
  const auto* items = reinterpret_cast<const Item*>(data);
  return std::vector<Item>(items, items + n);
}

std::vector<unsigned long> long_property(Display* d, Window w, Atom property, Atom type) {
  return property_items<unsigned long>(d, w, property, type, 32, 1 << 16).value_or(std::vector<unsigned long>{});
}

std::optional<std::string> text_property(Display* d, Window w, Atom property, Atom type) {
  auto bytes = property_items<char>(d, w, property, type, 8, 1 << 16);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The root's children, bottom first.
std::vector<Window> root_children(Display* d) {
  Window root_back = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &n) && children) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

std::optional<std::uint32_t> window_pid(Display* d, Window w) {
  auto pid = long_property(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL);
  if (pid.empty()) return std::nullopt;
  return static_cast<std::uint32_t>(pid[0]);
}

}  // namespace

std::vector<std::string> x11_window_titles(std::uint32_t pid) {
  std::vector<std::string> titles;
  XSession session;
  Display* d = session.display();
  if (!d) return titles;
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (Window w : root_children(d)) {
    if (window_pid(d, w) != pid) continue;
    auto title = text_property(d, w, net_wm_name, utf8);
    if (!title) title = text_property(d, w, XA_WM_NAME, XA_STRING);
    if (title) titles.push_back(std::move(*title));
  }
  return titles;
}

DisplaySnapshot x11_display_snapshot() {
  DisplaySnapshot out;
  XSession session;
  Display* d = session.display();
  if (!d) return out;
  const Window root = DefaultRootWindow(d);

  std::vector<unsigned long> order =
      long_property(d, root, XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False), XA_WINDOW);  // bottom first
  if (order.empty()) {
    const auto children = root_children(d);
    order.assign(children.begin(), children.end());
  }
  std::reverse(order.begin(), order.end());
  for (unsigned long id : order) {
    TopWindow w;
    w.id = id;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, id, &attrs)) {
      w.viewable = attrs.map_state == IsViewable;
      int x = 0, y = 0;
      Window child = 0;
      if (XTranslateCoordinates(d, id, root, 0, 0, &x, &y, &child)) w.rect = ScreenRect{x, y, x + attrs.width, y + attrs.height};
    }
    w.pid = window_pid(d, id);
    out.windows.push_back(w);
  }

  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(d, &event_base, &error_base) && XRRQueryVersion(d, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (XRRMonitorInfo* monitors = XRRGetMonitors(d, root, False, &n)) {
      for (int i = 0; i < n; ++i) {
        const auto& m = monitors[i];
        char* name = m.name != None ? XGetAtomName(d, m.name) : nullptr;
        out.monitors.push_back({name ? name : "", {m.x, m.y, m.x + m.width, m.y + m.height}, m.primary != 0});
        if (name) XFree(name);
      }
      XRRFreeMonitors(monitors);
    }
  }
  return out;
}

}  // namespace pm::platform
